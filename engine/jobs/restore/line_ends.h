// Line ends of a message as IMAP wants them in an APPEND literal: CRLF.
// Archived copies keep their bytes as they were received or imported (an
// ordinary mbox file has bare LF, and mbox framing may leave a bare LF at the
// end), and some servers refuse bare newlines ("NO Message contains bare
// newlines"); the restore sends the normalised form and says so in its report.
//
// Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolm::restore {

// The message with every LF that no CR precedes written as CRLF; nothing
// when every line already ends in CRLF (the bytes then go out as they are).
// A CR alone is left as it is: it ends no line in a message we archive.
std::optional<std::string> with_crlf_line_ends(std::string_view message);

}  // namespace tolm::restore
