// Error envelope, last error and error conversions.
#include "ffi/errors.h"

#include <cerrno>
#include <mutex>

#include <nlohmann/json.hpp>

#include "core/index/index_error.h"
#include "sinks/sink/sink_error.h"

namespace tolm::ffi {

namespace {

// Converts the failures of the index, destination and IMAP modules into the one FfiError form,
// writes that form as JSON and remembers the latest failure for the process. Each conversion
// chooses a code by the error's kind and, where the cause can be told apart, adds a reason word;
// kinds without a case of their own fall to a general default. Sign-in failures are partly
// recognised by how their message begins, so the wording of those messages is part of the
// contract. The remembered error is the only shared state.
struct LastErrorSlot {
  std::mutex mutex;
  std::optional<LastError> value;
};

// Never destroyed, so a failure reported while the process exits still finds a valid mutex and
// value.
LastErrorSlot& slot() {
  static LastErrorSlot* instance = new LastErrorSlot();  // lives until the process ends
  return *instance;
}

}  // namespace

// The ordered form keeps the keys as inserted. A refused login gives
// {"error":{"code":5,"message":"…","reason":"login_rejected"}}; without a reason the key is absent
// rather than null.
std::string envelope_json(const FfiError& error) {
  nlohmann::ordered_json form;
  form["code"] = error.code;
  form["message"] = error.message;
  if (error.reason) form["reason"] = *error.reason;
  nlohmann::ordered_json outer;
  outer["error"] = std::move(form);
  // Messages may carry bytes from servers or file names that are not valid UTF-8. The replace
  // handler substitutes them; the default one would throw, and the exports call this on a noexcept
  // path.
  return outer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void set_last_error(std::string_view function, const FfiError& error) {
  // The strings are copied before the lock is taken, which keeps that work out of the critical
  // section.
  LastError copy{std::string(function), error.code, error.message, error.reason};
  LastErrorSlot& s = slot();
  std::lock_guard lock(s.mutex);
  s.value = std::move(copy);
}

std::optional<LastError> last_error() {
  LastErrorSlot& s = slot();
  std::lock_guard lock(s.mutex);
  // The copy is made under the lock, so a concurrent set_last_error cannot mix two failures in it.
  return s.value;
}

FfiError from_index_error(const index::IndexError& error) {
  using Kind = index::IndexError::Kind;
  switch (error.kind()) {
    // The index's own detail is dropped in favour of the fixed busy text, and no reason is
    // attached.
    case Kind::Locked: return FfiError(ErrorCode::Busy, kBusyMessage);
    case Kind::NotFound: return FfiError(ErrorCode::NotFound, "not found: " + error.detail());
    case Kind::Schedule: return FfiError(ErrorCode::InvalidArgument, error.detail());
    default:
      return FfiError(ErrorCode::Storage, "index: " + error.message(), index_failure_reason(error));
  }
}

// The order of the tests is the precedence: an error that is both out of space and unavailable is
// reported as a full disk. With no match the storage error simply has no reason.
std::optional<std::string> index_failure_reason(const index::IndexError& error) {
  if (error.no_space()) return kDiskFullReason;
  if (error.damaged()) return kIndexDamagedReason;
  if (error.missing()) return kIndexMissingReason;
  if (error.unavailable()) return kIndexUnavailableReason;
  return std::nullopt;
}

FfiError from_sink_error(const sinks::SinkError& error) {
  using Kind = sinks::SinkErrorKind;
  std::string text = error.message();
  switch (error.kind()) {
    case Kind::Unavailable: return FfiError(ErrorCode::Network, text, "unavailable");
    case Kind::Network:
      // Only two causes have a reason of their own; a plain connection failure leaves the inner
      // switch and becomes "unreachable" below.
      switch (error.network_cause()) {
        case sinks::SinkError::NetworkCause::secureConnection: return FfiError(ErrorCode::Network, text, "endpoint_tls");
        case sinks::SinkError::NetworkCause::notHttp: return FfiError(ErrorCode::Network, text, "not_storage");
        case sinks::SinkError::NetworkCause::connection: break;
      }
      return FfiError(ErrorCode::Network, text, "unreachable");
    case Kind::InvalidConfig: return FfiError(ErrorCode::InvalidArgument, text);
    case Kind::NoSuchBucket: return FfiError(ErrorCode::Destination, text, "no_such_bucket");
    case Kind::Auth: return FfiError(ErrorCode::Destination, text, "bad_keys");
    case Kind::AccessDenied: return FfiError(ErrorCode::Destination, text, "access_denied");
    case Kind::WrongRegion: return FfiError(ErrorCode::Destination, text, "wrong_region");
    default: return FfiError(ErrorCode::Destination, text);
  }
}

namespace {

// Sign-in failures carried by an IMAP error, told apart by the sign-in
// error's display text.
FfiError from_token_error(const imap::TokenError& token) {
  using Kind = imap::TokenError::Kind;
  const std::string& text = token.message;
  // The kind is tested before any text, so these three count as network failures whatever their
  // message says.
  if (token.kind == Kind::Unavailable || token.kind == Kind::Network || token.kind == Kind::Timeout) {
    return FfiError(ErrorCode::Network, text, "oauth_unavailable");
  }
  // Matching the beginning lets a message carry further detail at its end. Rewording one of these
  // openings at its source would drop that failure to the "oauth_client" default.
  auto begins = [&](std::string_view prefix) { return std::string_view(text).starts_with(prefix); };
  if (begins("the sign-in for this account is no longer valid")) {
    return FfiError(ErrorCode::Authentication, text, "oauth_reauth");
  }
  if (begins("this organisation requires an administrator to approve the app")) {
    return FfiError(ErrorCode::Authentication,
                    text + ": ask an administrator to approve Tolm, or use your organisation's own app registration",
                    "oauth_consent");
  }
  if (begins("the sign-in was cancelled or access was denied")) {
    return FfiError(ErrorCode::Authentication, text, "oauth_denied");
  }
  if (begins("the sign-in answer does not belong to this request")) {
    return FfiError(ErrorCode::Authentication, text + ": sign in again", "oauth_expired");
  }
  // Gives the same result as the test by kind above, for errors that arrive with another kind but
  // one of these messages.
  if (begins("the Microsoft sign-in service is temporarily unavailable") ||
      begins("network error talking to the sign-in service") ||
      begins("timed out waiting for the sign-in in the browser")) {
    return FfiError(ErrorCode::Network, text, "oauth_unavailable");
  }
  return FfiError(ErrorCode::Authentication, text, "oauth_client");
}

// The reason of an I/O failure: time-outs by the ETIMEDOUT constant (or the
// timed-out kind), failures of the TLS layer as "tls", the rest unreachable.
const char* io_reason(const imap::IoFailure& io) {
  // Time-outs are tested first, so a failure that is both a time-out and a TLS failure is reported
  // as "timeout".
  if (io.timed_out()) return "timeout";
  if (io.tls()) return "tls";
  return "unreachable";
}

}  // namespace

FfiError from_imap_error(const imap::ImapError& error, bool gmail) {
  using Kind = imap::ImapError::Kind;
  // Used by the network cases only; login, sign-in and argument failures do not claim that the
  // connection failed.
  std::string connect = "cannot connect to the server: " + error.message();
  switch (error.kind()) {
    case Kind::PlainNotAllowed:
      return FfiError(ErrorCode::InvalidArgument, error.message());
    case Kind::LoginRejected:
      // The flag changes the message and the reason but not the code, which is 5 either way.
      if (gmail) {
        return FfiError(ErrorCode::Authentication,
                        "Gmail rejected the login: it needs an app password, not your normal password "
                        "(https://myaccount.google.com/apppasswords)",
                        "gmail_app_password");
      }
      return FfiError(ErrorCode::Authentication, "the server rejected the user name or password", "login_rejected");
    case Kind::OAuth:
      // The nested sign-in error decides when present and may turn the result into a network
      // failure; without one the outcome is a general sign-in failure.
      if (const auto* token = error.token_error()) return from_token_error(*token);
      return FfiError(ErrorCode::Authentication, error.message(), "oauth_client");
    case Kind::Io:
      // Relies on an error of kind Io carrying its failure record, which is dereferenced directly.
      return FfiError(ErrorCode::Network, connect, io_reason(*error.io_failure()));
    case Kind::Tls:
      // Certificates are valid only between two dates, so a wrong local clock can make a good one
      // fail; that suspicion gets its own reason.
      return FfiError(ErrorCode::Network, connect, error.clock_suspect() ? kClockReason : "tls");
    case Kind::InvalidServerName:
      return FfiError(ErrorCode::Network, connect, "tls");
    case Kind::Timeout:
      return FfiError(ErrorCode::Network, connect, "timeout");
    case Kind::Throttled:
    case Kind::QuotaExceeded:
      return FfiError(ErrorCode::Network, connect, "throttled");
    case Kind::Greeting:
      return FfiError(ErrorCode::Network, connect, error.not_imap_greeting() ? "not_imap" : "server_refused");
    default:
      return FfiError(ErrorCode::Network, connect, "unreachable");
  }
}

// Only the number is compared, not the error category, so the code must carry an errno value.
// Numbers not listed give "other error".
std::string io_kind_text(const std::error_code& ec) {
  switch (ec.value()) {
    case ENOENT: return "entity not found";
    case EACCES:
    case EPERM: return "permission denied";
    case EEXIST: return "entity already exists";
    case ENOSPC:
    case EDQUOT: return "no storage space";
    case EISDIR: return "is a directory";
    case ENOTDIR: return "not a directory";
    case EROFS: return "read-only filesystem or storage medium";
    case EFBIG: return "file too large";
    case ENAMETOOLONG: return "invalid filename";
    case EXDEV: return "cross-device link or rename";
    case EBUSY: return "resource busy";
    case EINTR: return "operation interrupted";
    case EINVAL: return "invalid input parameter";
    default: return "other error";
  }
}

}  // namespace tolm::ffi
