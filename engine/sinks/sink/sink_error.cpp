// Display and debugging texts of SinkError.
#include "sinks/sink/sink_error.h"

#include <fmt/format.h>

namespace tolm::sinks {

// Builds the errors of the destinations and turns them into text. The constructor is private, so
// other code gets an error from one of these factories, which sets the kind and the fields that
// kind uses; the other fields keep their defaults, so equality compares them without surprises.
// One string serves both as the text of some kinds and as the server's code of others. The two
// renderers switch on the kind to choose which fields to print.
SinkError SinkError::unavailable(std::string_view text) { return {SinkErrorKind::Unavailable, std::string(text)}; }
// The cause takes part in equality but is printed by neither message() nor debug(); callers read
// it through network_cause().
SinkError SinkError::network(std::string_view text, NetworkCause cause) {
  SinkError e{SinkErrorKind::Network, std::string(text)};
  e.cause_ = cause;
  return e;
}
SinkError SinkError::not_found() { return {SinkErrorKind::NotFound}; }
SinkError SinkError::no_such_bucket() { return {SinkErrorKind::NoSuchBucket}; }
SinkError SinkError::auth(std::string_view code) { return {SinkErrorKind::Auth, std::string(code)}; }
SinkError SinkError::access_denied() { return {SinkErrorKind::AccessDenied}; }
SinkError SinkError::wrong_region(std::string_view code) { return {SinkErrorKind::WrongRegion, std::string(code)}; }
// The code goes into the same string that text() returns; only the status has a field of its own.
SinkError SinkError::rejected(std::uint16_t status, std::string_view code) {
  SinkError e{SinkErrorKind::Rejected, std::string(code)};
  e.status_ = status;
  return e;
}
SinkError SinkError::invalid_config(std::string_view text) { return {SinkErrorKind::InvalidConfig, std::string(text)}; }
SinkError SinkError::invalid_key() { return {SinkErrorKind::InvalidKey}; }
// Both numbers are kept apart from the text, so too_large(6, 5) reads "object of 6 bytes exceeds
// the destination limit of 5".
SinkError SinkError::too_large(std::uint64_t size, std::uint64_t max) {
  SinkError e{SinkErrorKind::TooLarge};
  e.size_ = size;
  e.max_ = max;
  return e;
}
SinkError SinkError::changed_during_upload() { return {SinkErrorKind::ChangedDuringUpload}; }
SinkError SinkError::write_test_mismatch() { return {SinkErrorKind::WriteTestMismatch}; }
SinkError SinkError::protocol(std::string_view text) { return {SinkErrorKind::Protocol, std::string(text)}; }
// The text stays empty on purpose of rendering: message() and debug() then take their words from
// the error code.
SinkError SinkError::io(std::error_code error) {
  SinkError e{SinkErrorKind::Io};
  e.io_ = error;
  return e;
}
// Sets a generic I/O code as well, so io_error() is never the "no error" value here, while the
// given text is what gets printed.
SinkError SinkError::io_other(std::string_view text) {
  SinkError e{SinkErrorKind::Io, std::string(text)};
  e.io_ = std::make_error_code(std::errc::io_error);
  return e;
}
SinkError SinkError::cancelled() { return {SinkErrorKind::Cancelled}; }

std::string SinkError::message() const {
  switch (kind_) {
    case SinkErrorKind::Unavailable: return fmt::format("destination unavailable: {}", text_);
    case SinkErrorKind::Network: return fmt::format("network error: {}", text_);
    case SinkErrorKind::NotFound: return "object not found";
    case SinkErrorKind::NoSuchBucket: return "bucket not found";
    case SinkErrorKind::Auth: return fmt::format("authentication failed ({})", text_);
    case SinkErrorKind::AccessDenied: return "access denied";
    case SinkErrorKind::WrongRegion: return fmt::format("wrong region or endpoint ({})", text_);
    case SinkErrorKind::Rejected:
      return fmt::format("destination rejected the request: HTTP {} {}", status_, text_);
    case SinkErrorKind::InvalidConfig: return fmt::format("invalid configuration: {}", text_);
    case SinkErrorKind::InvalidKey: return "invalid object key";
    case SinkErrorKind::TooLarge:
      return fmt::format("object of {} bytes exceeds the destination limit of {}", size_, max_);
    case SinkErrorKind::ChangedDuringUpload: return "file changed during upload";
    case SinkErrorKind::WriteTestMismatch: return "write test failed: read back different content";
    case SinkErrorKind::Protocol: return fmt::format("unexpected response from destination: {}", text_);
    // A fixed text from io_other() wins; an empty one falls back to the words of the error code.
    case SinkErrorKind::Io: return fmt::format("I/O error: {}", text_.empty() ? io_.message() : text_);
    case SinkErrorKind::Cancelled: return "operation cancelled";
  }
  // Each enumerator returns above, so only a value outside the enumeration gets here.
  return "unknown destination error";
}

std::string_view kind_name(SinkErrorKind kind) noexcept {
  switch (kind) {
    case SinkErrorKind::Unavailable: return "Unavailable";
    case SinkErrorKind::Network: return "Network";
    case SinkErrorKind::NotFound: return "NotFound";
    case SinkErrorKind::NoSuchBucket: return "NoSuchBucket";
    case SinkErrorKind::Auth: return "Auth";
    case SinkErrorKind::AccessDenied: return "AccessDenied";
    case SinkErrorKind::WrongRegion: return "WrongRegion";
    case SinkErrorKind::Rejected: return "Rejected";
    case SinkErrorKind::InvalidConfig: return "InvalidConfig";
    case SinkErrorKind::InvalidKey: return "InvalidKey";
    case SinkErrorKind::TooLarge: return "TooLarge";
    case SinkErrorKind::ChangedDuringUpload: return "ChangedDuringUpload";
    case SinkErrorKind::WriteTestMismatch: return "WriteTestMismatch";
    case SinkErrorKind::Protocol: return "Protocol";
    case SinkErrorKind::Io: return "Io";
    case SinkErrorKind::Cancelled: return "Cancelled";
  }
  return "Unknown";
}

// Prints the fields under the name their kind gives them: the shared string appears bare in
// parentheses for text kinds and as "code" for server codes.
std::string SinkError::debug() const {
  auto name = kind_name(kind_);
  switch (kind_) {
    case SinkErrorKind::Unavailable:
    case SinkErrorKind::Network:
    case SinkErrorKind::InvalidConfig:
    case SinkErrorKind::Protocol: return fmt::format("{}(\"{}\")", name, text_);
    case SinkErrorKind::Auth:
    case SinkErrorKind::WrongRegion: return fmt::format("{} {{ code: \"{}\" }}", name, text_);
    // Doubled braces are fmt's escape for one literal brace, so status 503 with code SlowDown
    // gives Rejected { status: 503, code: "SlowDown" }.
    case SinkErrorKind::Rejected: return fmt::format("Rejected {{ status: {}, code: \"{}\" }}", status_, text_);
    case SinkErrorKind::TooLarge: return fmt::format("TooLarge {{ size: {}, max: {} }}", size_, max_);
    case SinkErrorKind::Io: return fmt::format("Io({})", text_.empty() ? io_.message() : text_);
    // Kinds without fields are just their name; a new kind that carries data needs its own case,
    // or its fields go unprinted.
    default: return std::string(name);
  }
}

}  // namespace tolm::sinks
