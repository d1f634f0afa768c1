// Error envelope, last error and error conversions.
#include "ffi/errors.h"

#include <mutex>

#include <nlohmann/json.hpp>

#include "core/index/index_error.h"
#include "sinks/sink/sink_error.h"

namespace tolm::ffi {

namespace {

struct LastErrorSlot {
  std::mutex mutex;
  std::optional<LastError> value;
};

LastErrorSlot& slot() {
  static LastErrorSlot* instance = new LastErrorSlot();  // lives until the process ends
  return *instance;
}

}  // namespace

std::string envelope_json(const FfiError& error) {
  nlohmann::ordered_json form;
  form["code"] = error.code;
  form["message"] = error.message;
  if (error.reason) form["reason"] = *error.reason;
  nlohmann::ordered_json outer;
  outer["error"] = std::move(form);
  return outer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void set_last_error(std::string_view function, const FfiError& error) {
  LastError copy{std::string(function), error.code, error.message, error.reason};
  LastErrorSlot& s = slot();
  std::lock_guard lock(s.mutex);
  s.value = std::move(copy);
}

std::optional<LastError> last_error() {
  LastErrorSlot& s = slot();
  std::lock_guard lock(s.mutex);
  return s.value;
}

FfiError from_index_error(const index::IndexError& error) {
  using Kind = index::IndexError::Kind;
  switch (error.kind()) {
    case Kind::Locked: return FfiError(ErrorCode::Busy, kBusyMessage);
    case Kind::NotFound: return FfiError(ErrorCode::NotFound, "not found: " + error.detail());
    case Kind::Schedule: return FfiError(ErrorCode::InvalidArgument, error.detail());
    default: return FfiError(ErrorCode::Storage, "index: " + error.message());
  }
}

FfiError from_sink_error(const sinks::SinkError& error) {
  using Kind = sinks::SinkErrorKind;
  std::string text = error.message();
  switch (error.kind()) {
    case Kind::Unavailable: return FfiError(ErrorCode::Network, text, "unavailable");
    case Kind::Network: return FfiError(ErrorCode::Network, text, "unreachable");
    case Kind::InvalidConfig: return FfiError(ErrorCode::InvalidArgument, text);
    case Kind::NoSuchBucket: return FfiError(ErrorCode::Destination, text, "no_such_bucket");
    case Kind::Auth: return FfiError(ErrorCode::Destination, text, "bad_keys");
    case Kind::AccessDenied: return FfiError(ErrorCode::Destination, text, "access_denied");
    case Kind::WrongRegion: return FfiError(ErrorCode::Destination, text, "wrong_region");
    default: return FfiError(ErrorCode::Destination, text);
  }
}

}  // namespace tolm::ffi
