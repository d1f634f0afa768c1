// The framing of one archive record: the "From MAILER-DAEMON <date>"
// separator, the X-Tolm-* block, the message with mboxrd ">From " quoting
// and the LF terminator. Quoting is reversible line by line, so a record
// decodes to the exact bytes received (CRLF or LF, with or without a final
// newline).
//
// Any thread may call these; they keep no state.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/store/headers.h"

namespace tolm::store::mboxrd {

// Where write_body sends its bytes.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual std::error_code write(std::string_view bytes) = 0;
};

// Collects everything in memory.
class StringSink final : public ByteSink {
 public:
  std::error_code write(std::string_view bytes) override {
    text += bytes;
    return {};
  }
  std::string text;
};

struct Prefix {
  std::string bytes;             // separator line and header block
  std::size_t dropped_flags = 0;  // flags that are not IMAP atoms, left out
};

// The separator line and header block for `message`. The message is only
// scanned for its first LF, which decides the block's line end.
Prefix prefix(std::chrono::sys_seconds internal_date, const RecordHeader& header, std::string_view message);

// Writes the quoted message and the terminator in one pass without copying
// the message. Returns the number of bytes written.
std::expected<std::uint64_t, std::error_code> write_body(ByteSink& out, std::string_view message);

// A whole record in memory (prefix, quoted body, terminator).
std::string record(std::chrono::sys_seconds internal_date, const RecordHeader& header, std::string_view message);

// "From MAILER-DAEMON Tue Mar  5 09:07:03 2024\n"
std::string separator_line(std::chrono::sys_seconds internal_date);

// Reads the date of a separator line's rest ("Tue Mar  5 09:07:03 2024"),
// taking runs of blanks as one.
std::optional<std::chrono::sys_seconds> parse_separator_date(std::string_view text);

enum class DecodeFailure { NoFromSeparator, BadHeaderBlock, SizeMismatch };

// The fixed reason the store reports for each failure.
std::string_view reason(DecodeFailure failure) noexcept;

struct Decoded {
  Sha256 sha256{};  // as the block declares it; the caller checks it
  std::uint64_t size = 0;
};

// `record` holds exactly one record; on success it is cut down to the
// message as received. On failure its content is unspecified.
std::expected<Decoded, DecodeFailure> decode_in_place(std::string& record);

}  // namespace tolm::store::mboxrd
