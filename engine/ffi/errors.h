// The error envelope that reply exports hand out on failure, the
// process-wide last error that status-only exports report through, and the
// conversions of other modules' errors into the engine's error record.
//
// Any thread may call these; the last error sits behind its own mutex.
#pragma once

#include "sources/imap/imap_error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/error/ffi_error.h"

namespace tolm::index {
class IndexError;
}
namespace tolm::sinks {
class SinkError;
}

namespace tolm::ffi {

// {"error":{"code":…,"message":…,"reason":…}} written compactly; "reason"
// is left out when absent.
std::string envelope_json(const FfiError& error);

// The most recent failure of any export, with the export's name.
struct LastError {
  std::string function;
  std::uint32_t code = 0;
  std::string message;
  std::optional<std::string> reason;
};

void set_last_error(std::string_view function, const FfiError& error);
std::optional<LastError> last_error();

// Index errors: the writer lock held elsewhere is "busy", a missing row
// "not found", an invalid schedule an invalid argument, the rest storage.
FfiError from_index_error(const index::IndexError& error);
// The reason word of an index failure that the windows tell apart: a full
// disk, a damaged index file, an index file that cannot be opened or written,
// an index file gone from beside the archive.
std::optional<std::string> index_failure_reason(const index::IndexError& error);

// Destination errors keep their own text; the code and reason say whether
// the destination is unreachable (6), misconfigured (1) or refused (9).
FfiError from_sink_error(const sinks::SinkError& error);

// IMAP errors: a refused login is code 5 (with the Gmail app-password hint
// when `gmail`), sign-in failures 5 or 6 by their kind, everything else a
// network failure (6) whose reason tells time-out, TLS, throttling and so on.
FfiError from_imap_error(const imap::ImapError& error, bool gmail);

// The short description of the kind of an operating-system failure
// ("permission denied", "entity not found"), for messages that name the
// kind rather than the system's own sentence.
std::string io_kind_text(const std::error_code& error);

}  // namespace tolm::ffi
