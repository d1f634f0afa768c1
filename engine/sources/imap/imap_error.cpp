/*
 * Builds the failure values of an IMAP session and turns them from one layer's form into the next.
 * A std::error_code becomes an IoFailure or a ProtocolError, from_io_error, from_protocol_error
 * and login_error raise these to an ImapError, and SourceError::from sorts that into the class the
 * engines act on. On the way up, refusals are checked for throttling and quota before they count
 * as plain refusals. Payloads are kept only where a later text or caller needs them; the other
 * texts are rebuilt from the kind alone.
 */
#include "sources/imap/imap_error.h"

#include <fmt/format.h>

#include <asio/ssl/error.hpp>

namespace tolm::imap {
namespace {

class IdleCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "tolm.imap.idle"; }
  std::string message(int) const override { return "no data for too long"; }
  // Comparing an error_code with std::errc::timed_out goes through this mapping, whatever the
  // code's value. It is what makes IoFailure::timed_out() and from_io_error treat the idle guard's
  // failure as a timeout.
  std::error_condition default_error_condition(int) const noexcept override {
    return std::make_error_condition(std::errc::timed_out);
  }
};

// The switch has no default, so a compiler can warn when a new Kind lacks a name here. The return
// after it only serves values outside the enumeration.
const char* kind_name(ImapError::Kind kind) {
  switch (kind) {
    case ImapError::Kind::Io: return "Io";
    case ImapError::Kind::Tls: return "Tls";
    case ImapError::Kind::InvalidServerName: return "InvalidServerName";
    case ImapError::Kind::Timeout: return "Timeout";
    case ImapError::Kind::PlainNotAllowed: return "PlainNotAllowed";
    case ImapError::Kind::LoginRejected: return "LoginRejected";
    case ImapError::Kind::Throttled: return "Throttled";
    case ImapError::Kind::QuotaExceeded: return "QuotaExceeded";
    case ImapError::Kind::Greeting: return "Greeting";
    case ImapError::Kind::Unsupported: return "Unsupported";
    case ImapError::Kind::UidValidityChanged: return "UidValidityChanged";
    case ImapError::Kind::Protocol: return "Protocol";
    case ImapError::Kind::Utf7: return "Utf7";
    case ImapError::Kind::Refused: return "Refused";
    case ImapError::Kind::Imap: return "Imap";
    case ImapError::Kind::OAuth: return "OAuth";
  }
  return "Unknown";
}

}  // namespace

const std::error_category& idle_category() {
  // Error categories are compared by address, so there must be one single instance. A second one
  // would make equal idle codes compare unequal.
  static const IdleCategory category;
  return category;
}

// The value has to be non-zero, because an error_code of 0 tests as "no error".
std::error_code no_data_for_too_long() { return {1, idle_category()}; }

// The text is taken from the category now and stored, so that later layers can show it without
// asking the code again.
IoFailure io_failure(std::error_code code) { return IoFailure{code, code.message()}; }

// There are two sources of TLS errors: the OpenSSL library itself, and asio's TLS stream, which
// has its own category for failures such as a truncated stream.
bool IoFailure::tls() const {
  return code.category() == asio::error::get_ssl_category() || code.category() == asio::ssl::error::get_stream_category();
}

ProtocolError ProtocolError::from_io(std::error_code code) {
  ProtocolError error;
  error.kind = Kind::Io;
  error.io = io_failure(code);
  return error;
}

// Relies on ConnectionLost being the default of ProtocolError::kind. If that default changes, the
// kind has to be set here.
ProtocolError ProtocolError::connection_lost() { return ProtocolError{}; }

ProtocolError ProtocolError::parse(std::string what) {
  ProtocolError error;
  error.kind = Kind::Parse;
  error.text = std::move(what);
  return error;
}

ProtocolError ProtocolError::validate(std::string what) {
  ProtocolError error;
  error.kind = Kind::Validate;
  error.text = std::move(what);
  return error;
}

// Restores the bracketed form of a server answer: code "TRYCREATE" with no arguments and text "No
// such mailbox" gives "[TRYCREATE] No such mailbox". Without a code the text stands alone, and may
// be empty. classify_server_text reads this string, so a hint in either the code or the text can
// be recognised.
std::string ProtocolError::probe() const {
  if (!code) return text;
  std::string out = "[" + *code;
  if (!code_args.empty()) out += " " + code_args;
  out += "]";
  if (!text.empty()) out += " " + text;
  return out;
}

std::string ProtocolError::message() const {
  switch (kind) {
    case Kind::Io: return "io: " + io.message;
    case Kind::Bad: return "bad response: " + probe();
    case Kind::No: return "no response: " + probe();
    case Kind::ConnectionLost: return "connection lost";
    case Kind::Parse: return "parse: " + text;
    case Kind::Validate: return "validate: " + text;
    case Kind::Append: return "could not append mail to mailbox";
  }
  return "unknown";
}

ImapError ImapError::io(IoFailure failure) {
  ImapError error(Kind::Io);
  error.io_ = std::move(failure);
  return error;
}

ImapError ImapError::tls(std::string message) {
  ImapError error(Kind::Tls);
  error.text_ = std::move(message);
  return error;
}

namespace {
// One constant serves both the maker and the test of this error, because clock_suspect()
// recognises it by its text and no flag is stored.
constexpr std::string_view kNotYetValid =
    "the server's certificate is not valid yet: this computer's clock may be wrong";
}  // namespace

ImapError ImapError::certificate_not_yet_valid() { return tls(std::string(kNotYetValid)); }

bool ImapError::clock_suspect() const { return kind_ == Kind::Tls && text_ == kNotYetValid; }

// Not for Refused, Imap or OAuth: message() dereferences the payload of those kinds without a
// check, and here it would be empty.
ImapError ImapError::simple(Kind kind) { return ImapError(kind); }

ImapError ImapError::unsupported(std::string what) {
  ImapError error(Kind::Unsupported);
  error.text_ = std::move(what);
  return error;
}

ImapError ImapError::uid_validity_changed(std::uint32_t expected, std::uint32_t actual) {
  ImapError error(Kind::UidValidityChanged);
  error.expected_ = expected;
  error.actual_ = actual;
  return error;
}

ImapError ImapError::protocol(std::string text) {
  ImapError error(Kind::Protocol);
  error.text_ = std::move(text);
  return error;
}

ImapError ImapError::utf7(std::size_t position) {
  ImapError error(Kind::Utf7);
  error.position_ = position;
  return error;
}

ImapError ImapError::refused(Refusal refusal) {
  ImapError error(Kind::Refused);
  error.refusal_ = std::move(refusal);
  return error;
}

ImapError ImapError::imap(ProtocolError protocol) {
  ImapError error(Kind::Imap);
  error.protocol_ = std::move(protocol);
  return error;
}

ImapError ImapError::oauth(TokenError token) {
  ImapError error(Kind::OAuth);
  error.token_ = std::move(token);
  return error;
}

// Whatever is not Throttled becomes QuotaExceeded, so a further ServerCondition would need a case
// of its own here.
ImapError ImapError::from_condition(ServerCondition condition) {
  return ImapError(condition == ServerCondition::Throttled ? Kind::Throttled : Kind::QuotaExceeded);
}

// The non-empty text is what sets this error apart from a server that refuses: not_imap_greeting()
// tests for it, and message() falls back to "the server refused the connection" when it is empty.
ImapError ImapError::not_imap() {
  ImapError error = simple(Kind::Greeting);
  error.text_ = "the server does not answer as an IMAP server";
  return error;
}

std::string ImapError::message() const {
  switch (kind_) {
    case Kind::Io: return "network error: " + io_.message;
    case Kind::Tls: return "TLS error: " + text_;
    case Kind::InvalidServerName: return "invalid server name for TLS";
    case Kind::Timeout: return "connection timed out";
    case Kind::PlainNotAllowed: return "plain IMAP is only allowed to loopback addresses";
    case Kind::LoginRejected: return "login rejected by the server";
    case Kind::Throttled: return "the server is throttling this account";
    case Kind::QuotaExceeded: return "the server's quota for this account is used up";
    case Kind::Greeting: return text_.empty() ? "the server refused the connection" : text_;
    case Kind::Unsupported: return "server does not support " + text_;
    case Kind::UidValidityChanged:
      return fmt::format("UIDVALIDITY changed (expected {}, server has {})", expected_, actual_);
    case Kind::Protocol: return "unexpected server response: " + text_;
    case Kind::Utf7: return fmt::format("invalid modified UTF-7 mailbox name at byte {}", position_);
    case Kind::Refused: return "refused by the server: " + refusal_->display();
    case Kind::Imap: return "IMAP error: " + protocol_->message();
    case Kind::OAuth: return token_->message;
  }
  return "unknown";
}

// Kinds whose message is a fixed sentence give only their name, and those with a payload add it in
// brackets. Greeting is among the former, so a not_imap() error shows as plain "Greeting" here.
std::string ImapError::debug() const {
  switch (kind_) {
    case Kind::UidValidityChanged:
      // Doubled braces are fmt's escape for literal ones; 7 and 9 give "UidValidityChanged {
      // expected: 7, actual: 9 }".
      return fmt::format("UidValidityChanged {{ expected: {}, actual: {} }}", expected_, actual_);
    case Kind::Refused: return "Refused(" + refusal_->debug() + ")";
    case Kind::Io:
    case Kind::Tls:
    case Kind::Unsupported:
    case Kind::Protocol:
    case Kind::Utf7:
    case Kind::Imap:
    case Kind::OAuth: return std::string(kind_name(kind_)) + "(" + message() + ")";
    default: return kind_name(kind_);
  }
}

// For an error of the protocol layer the inner kind decides. A parse or validation failure does
// not count as fatal by itself, nor does a refused command.
bool ImapError::session_fatal() const {
  switch (kind_) {
    case Kind::Io:
    case Kind::Timeout:
    case Kind::Throttled:
    case Kind::QuotaExceeded: return true;
    case Kind::Imap:
      return protocol_->kind == ProtocolError::Kind::Io || protocol_->kind == ProtocolError::Kind::ConnectionLost;
    default: return false;
  }
}

// The comparison is with the portable condition, so a timeout of the operating system and the idle
// guard's own code both end as Timeout.
ImapError from_io_error(std::error_code code) {
  if (code == std::errc::timed_out) return ImapError::simple(ImapError::Kind::Timeout);
  return ImapError::io(io_failure(code));
}

ImapError from_protocol_error(ProtocolError error) {
  if (error.kind == ProtocolError::Kind::Io && error.io.timed_out()) {
    return ImapError::simple(ImapError::Kind::Timeout);
  }
  if (error.kind == ProtocolError::Kind::No || error.kind == ProtocolError::Kind::Bad) {
    // Checked before the answer is treated as a refusal, so that a NO which really reports
    // throttling or a full quota reaches the engines as that condition and not as a failed
    // command.
    if (auto condition = classify_server_text(error.probe())) return ImapError::from_condition(*condition);
    // The views point into `error`, which lives until the function returns. An empty text is
    // passed as absent, not as an empty string.
    std::optional<std::string_view> code;
    if (error.code) code = *error.code;
    std::optional<std::string_view> text;
    if (!error.text.empty()) text = error.text;
    return ImapError::refused(Refusal::from_parts(error.kind == ProtocolError::Kind::Bad, code, text));
  }
  return ImapError::imap(std::move(error));
}

// Unlike in from_protocol_error, a timed-out I/O error stays inside an Imap error.
// SourceError::from then reduces it to its IoFailure, and the short answer reads "connection
// lost", not "timeout".
ImapError login_error(ProtocolError error) {
  if (error.kind == ProtocolError::Kind::No || error.kind == ProtocolError::Kind::Bad) {
    if (auto condition = classify_server_text(error.probe())) return ImapError::from_condition(*condition);
    return ImapError::simple(ImapError::Kind::LoginRejected);
  }
  return ImapError::imap(std::move(error));
}

SourceError SourceError::connection(Underlying underlying) {
  return SourceError(Kind::Connection, std::move(underlying));
}

SourceError SourceError::from(ImapError error) {
  using K = ImapError::Kind;
  switch (error.kind()) {
    case K::Io:
    case K::Tls:
    case K::InvalidServerName:
    case K::Timeout:
    case K::PlainNotAllowed:
    case K::Greeting: return SourceError(Kind::Connection, std::move(error));
    // For this kind and the next two the class says everything, so nothing is kept underneath and
    // message() rebuilds the same sentence from the kind.
    case K::LoginRejected: return SourceError(Kind::LoginRejected, std::monostate{});
    case K::Throttled: return SourceError(Kind::Throttled, std::monostate{});
    case K::QuotaExceeded: return SourceError(Kind::Quota, std::monostate{});
    case K::Unsupported: {
      SourceError out(Kind::Unsupported, std::monostate{});
      out.unsupported_ = error.text();
      return out;
    }
    case K::UidValidityChanged: {
      SourceError out(Kind::UidValidityChanged, std::monostate{});
      out.expected_ = error.expected_uid_validity();
      out.actual_ = error.actual_uid_validity();
      return out;
    }
    case K::Protocol:
    case K::Utf7: return SourceError(Kind::Command, std::move(error));
    // Stores the Refusal itself instead of the ImapError around it; SourceError::refusal() and
    // answer() look for exactly this alternative.
    case K::Refused: return SourceError(Kind::Command, *error.refusal());
    case K::Imap: {
      // A reference into `error`, so it must not be used once `error` has been moved into a
      // result.
      const ProtocolError& protocol = *error.protocol_error();
      if (protocol.kind == ProtocolError::Kind::Io) return SourceError(Kind::Connection, protocol.io);
      // An answer that could not be parsed is classed with a lost connection; Bad, No, Validate
      // and Append count as failures of the command.
      if (protocol.kind == ProtocolError::Kind::ConnectionLost || protocol.kind == ProtocolError::Kind::Parse) {
        return SourceError(Kind::Connection, std::move(error));
      }
      return SourceError(Kind::Command, std::move(error));
    }
    case K::OAuth: {
      const TokenError& token = *error.token_error();
      // Only a rejected token means that the login is at fault. Other token errors are classed as
      // connection trouble and keep the TokenError for its message.
      if (token.kind == TokenError::Kind::Rejected) return SourceError(Kind::LoginRejected, std::monostate{});
      return SourceError(Kind::Connection, token);
    }
  }
  return SourceError(Kind::Command, std::move(error));
}

std::string SourceError::answer() const {
  switch (kind_) {
    case Kind::Connection: {
      // Only an ImapError of kind Timeout yields "timeout". A bare IoFailure, a TokenError or a
      // string underneath gives "connection lost".
      if (const auto* imap = std::get_if<ImapError>(&underlying_); imap && imap->kind() == ImapError::Kind::Timeout) {
        return "timeout";
      }
      return "connection lost";
    }
    case Kind::UidValidityChanged: return "uidvalidity changed";
    case Kind::Unsupported: return "unsupported by server";
    case Kind::Command: {
      if (const auto* refusal = std::get_if<Refusal>(&underlying_)) return refusal->display();
      return "command failed";
    }
    case Kind::Throttled: return "throttled";
    case Kind::Quota: return "quota";
    case Kind::LoginRejected: return "login rejected";
  }
  return "command failed";
}

const Refusal* SourceError::refusal() const {
  if (kind_ != Kind::Command) return nullptr;
  return std::get_if<Refusal>(&underlying_);
}

std::string SourceError::message() const {
  switch (kind_) {
    case Kind::Connection:
    case Kind::Command: {
      // At most one of these alternatives is held. With none of them, the short answer stands in
      // for the message.
      if (const auto* imap = std::get_if<ImapError>(&underlying_)) return imap->message();
      if (const auto* io = std::get_if<IoFailure>(&underlying_)) return "network error: " + io->message;
      if (const auto* token = std::get_if<TokenError>(&underlying_)) return token->message;
      if (const auto* refusal = std::get_if<Refusal>(&underlying_)) return "refused by the server: " + refusal->display();
      if (const auto* text = std::get_if<std::string>(&underlying_)) return *text;
      return answer();
    }
    case Kind::UidValidityChanged:
      // Goes through a temporary ImapError so that both error types share one wording.
      return ImapError::uid_validity_changed(expected_, actual_).message();
    case Kind::Unsupported: return ImapError::unsupported(unsupported_).message();
    case Kind::Throttled: return ImapError::simple(ImapError::Kind::Throttled).message();
    case Kind::Quota: return ImapError::simple(ImapError::Kind::QuotaExceeded).message();
    case Kind::LoginRejected: return ImapError::simple(ImapError::Kind::LoginRejected).message();
  }
  return answer();
}

// The sentence is held as a plain string: message() shows it, while answer() reports "connection
// lost".
SourceError unanswered() { return SourceError::connection(std::string("session lost before the answer")); }

}  // namespace tolm::imap
