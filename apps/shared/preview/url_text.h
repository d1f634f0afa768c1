// Percent-escapes in URL text, as the preview's link and inline-image
// addresses use them: strict decoding (a bad escape or a byte run that is not
// UTF-8 is a failure, never passed through) and encoding of everything but
// letters and digits.
//
// Pure functions; any thread.
#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace tolm {

// The text with every "%XX" escape turned back into its byte and the bytes
// read as UTF-8. Nothing when a "%" is not followed by two hexadecimal digits
// or the bytes are not UTF-8.
std::optional<QString> percentDecoded(QStringView text);

// The text with every character that is not a letter or a digit (any
// script's letters and digits count) written as the percent escapes of its
// UTF-8 bytes, in upper-case hexadecimal. Nothing when the text holds a lone
// surrogate, which has no UTF-8 form.
std::optional<QString> percentEncodedExceptLettersAndDigits(QStringView text);

} // namespace tolm
