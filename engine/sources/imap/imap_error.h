// The errors of the mail-source side. ImapError carries every failure of an
// IMAP session and its commands, with fixed English display texts;
// SourceError sorts those into the classes the backup and restore engines act
// on (reconnect, back off, stop) and gives each a short answer for restore
// reports. Plain values, usable from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

#include "sources/imap/refusal.h"
#include "sources/imap/token_source.h"

namespace tolm::imap {

// The idle guard's "no data for too long" failure; it compares equal to
// std::errc::timed_out, like every other timed-out I/O error.
const std::error_category& idle_category();
std::error_code no_data_for_too_long();

// An I/O failure with the text to show for it.
struct IoFailure {
  std::error_code code;
  std::string message;
  bool timed_out() const { return code == std::errc::timed_out; }
  // A failure of the TLS layer (the handshake, the certificate or its name,
  // a record that is not TLS): an error of OpenSSL or of the TLS stream.
  bool tls() const;
  friend bool operator==(const IoFailure&, const IoFailure&) = default;
};

IoFailure io_failure(std::error_code code);

// An error of the IMAP protocol layer (framing, parsing, tagged answers).
struct ProtocolError {
  enum class Kind { Io, Bad, No, ConnectionLost, Parse, Validate, Append };
  Kind kind = Kind::ConnectionLost;
  IoFailure io;              // Io
  std::string text;          // Bad / No: the answer's text; Parse / Validate: what went wrong
  std::optional<std::string> code;  // Bad / No: response code name ("TRYCREATE")
  std::string code_args;     // Bad / No: its arguments

  static ProtocolError from_io(std::error_code code);
  static ProtocolError connection_lost();
  static ProtocolError parse(std::string what);
  static ProtocolError validate(std::string what);

  // The response code with its arguments and the text, as one probe text.
  std::string probe() const;
  // "io: …", "bad response: …", "no response: …", "connection lost", ...
  std::string message() const;
};

class ImapError {
 public:
  enum class Kind {
    Io,
    Tls,
    InvalidServerName,
    Timeout,
    PlainNotAllowed,
    LoginRejected,
    Throttled,
    QuotaExceeded,
    Greeting,
    Unsupported,
    UidValidityChanged,
    Protocol,
    Utf7,
    Refused,
    Imap,
    OAuth,
  };

  static ImapError io(IoFailure failure);
  static ImapError tls(std::string message);
  // A Tls error: the server's certificate is not valid yet by this
  // computer's clock (OpenSSL's X509_V_ERR_CERT_NOT_YET_VALID), which most
  // often means that the clock is wrong, not the certificate.
  static ImapError certificate_not_yet_valid();
  static ImapError simple(Kind kind);  // the variants without payload
  // A Greeting error: what answered is not an IMAP server (no greeting at
  // all, or bytes that are none), as opposed to a server that refuses.
  static ImapError not_imap();
  static ImapError unsupported(std::string what);
  static ImapError uid_validity_changed(std::uint32_t expected, std::uint32_t actual);
  static ImapError protocol(std::string text);
  static ImapError utf7(std::size_t position);
  static ImapError refused(Refusal refusal);
  static ImapError imap(ProtocolError error);
  static ImapError oauth(TokenError error);
  static ImapError from_condition(ServerCondition condition);

  Kind kind() const { return kind_; }
  std::string message() const;
  // Variant name and payload, for diagnostics.
  std::string debug() const;

  const IoFailure* io_failure() const { return kind_ == Kind::Io ? &io_ : nullptr; }
  const Refusal* refusal() const { return refusal_ ? &*refusal_ : nullptr; }
  const ProtocolError* protocol_error() const { return protocol_ ? &*protocol_ : nullptr; }
  const TokenError* token_error() const { return token_ ? &*token_ : nullptr; }
  const std::string& text() const { return text_; }
  // A Greeting error made by not_imap().
  bool not_imap_greeting() const { return kind_ == Kind::Greeting && !text_.empty(); }
  // A Tls error made by certificate_not_yet_valid().
  bool clock_suspect() const;
  std::uint32_t expected_uid_validity() const { return expected_; }
  std::uint32_t actual_uid_validity() const { return actual_; }
  std::size_t position() const { return position_; }

  // Network errors, time-outs, throttling, exhausted quota, and the protocol
  // layer's I/O and lost-connection errors: the stream is in an unknown state.
  bool session_fatal() const;

 private:
  explicit ImapError(Kind kind) : kind_(kind) {}
  Kind kind_;
  IoFailure io_;
  std::string text_;
  std::uint32_t expected_ = 0;
  std::uint32_t actual_ = 0;
  std::size_t position_ = 0;
  std::optional<Refusal> refusal_;
  std::optional<ProtocolError> protocol_;
  std::optional<TokenError> token_;
};

// I/O error → Timeout (timed-out kind) or Io.
ImapError from_io_error(std::error_code code);
// Protocol-layer error → ImapError (timed-out I/O → Timeout; NO/BAD →
// throttling/quota or Refused; everything else → Imap).
ImapError from_protocol_error(ProtocolError error);
// The answer to LOGIN or AUTHENTICATE: NO/BAD → throttling/quota or
// LoginRejected; everything else → Imap.
ImapError login_error(ProtocolError error);

class SourceError {
 public:
  enum class Kind { Connection, UidValidityChanged, Unsupported, Command, Throttled, Quota, LoginRejected };
  // What a SourceError holds underneath.
  using Underlying = std::variant<std::monostate, ImapError, IoFailure, TokenError, Refusal, std::string>;

  static SourceError from(ImapError error);
  static SourceError connection(Underlying underlying);

  Kind kind() const { return kind_; }
  const Underlying& underlying() const { return underlying_; }
  // The short reason written into restore reports ("timeout", "quota", ...).
  std::string answer() const;
  // Present exactly when a command was refused with a NO or BAD.
  const Refusal* refusal() const;
  std::string message() const;
  std::uint32_t expected_uid_validity() const { return expected_; }
  std::uint32_t actual_uid_validity() const { return actual_; }

 private:
  SourceError(Kind kind, Underlying underlying) : kind_(kind), underlying_(std::move(underlying)) {}
  Kind kind_;
  Underlying underlying_;
  std::uint32_t expected_ = 0;
  std::uint32_t actual_ = 0;
  std::string unsupported_;
};

// The error for a message whose answer never came.
SourceError unanswered();

}  // namespace tolm::imap
