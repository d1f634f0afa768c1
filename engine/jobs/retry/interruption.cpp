// Interruption texts and the mapping from mail-source errors.
#include "jobs/retry/interruption.h"

#include "sources/imap/imap_error.h"

namespace tolm::retry {

// The returned views point at string literals, so they stay valid for the whole run of the
// program.
std::string_view interruption_text(Interruption interruption) {
  switch (interruption) {
    case Interruption::Connection:
      return "connection lost";
    case Interruption::Throttled:
      return "server throttling";
    case Interruption::Quota:
      return "server quota exceeded";
    case Interruption::LoginRejected:
      return "login rejected on reconnection";
    case Interruption::Unreachable:
      return "server unreachable";
  }
  // Each enumerator returns inside the switch, so only a value outside the enum gets here.
  return "connection lost";
}

std::string_view interruption_name(Interruption interruption) {
  switch (interruption) {
    case Interruption::Connection:
      return "Connection";
    case Interruption::Throttled:
      return "Throttled";
    case Interruption::Quota:
      return "Quota";
    case Interruption::LoginRejected:
      return "LoginRejected";
    case Interruption::Unreachable:
      return "Unreachable";
  }
  return "Connection";
}

Interruption interruption_of(const imap::SourceError& error) {
  switch (error.kind()) {
    case imap::SourceError::Kind::Throttled:
      return Interruption::Throttled;
    case imap::SourceError::Kind::Quota:
      return Interruption::Quota;
    case imap::SourceError::Kind::LoginRejected:
      return Interruption::LoginRejected;
    // Four kinds share this result, so it cannot tell a dropped connection from a refused command;
    // session_loss keeps them apart.
    case imap::SourceError::Kind::Connection:
    case imap::SourceError::Kind::UidValidityChanged:
    case imap::SourceError::Kind::Unsupported:
    case imap::SourceError::Kind::Command:
      return Interruption::Connection;
  }
  return Interruption::Connection;
}

Interruption reconnection_interruption(const imap::SourceError& error) {
  const Interruption why = interruption_of(error);
  // The test is on the error's kind, not on why: interruption_of also turns UidValidityChanged,
  // Unsupported and Command into Connection, and those three must not become Unreachable.
  return error.kind() == imap::SourceError::Kind::Connection ? Interruption::Unreachable : why;
}

std::optional<Interruption> session_loss(const imap::SourceError& error) {
  switch (error.kind()) {
    case imap::SourceError::Kind::Connection:
    case imap::SourceError::Kind::Throttled:
    case imap::SourceError::Kind::Quota:
    case imap::SourceError::Kind::LoginRejected:
      // For these four kinds interruption_of returns the value of the same name, so a Throttled
      // error comes back as Throttled.
      return interruption_of(error);
    case imap::SourceError::Kind::UidValidityChanged:
    case imap::SourceError::Kind::Unsupported:
    case imap::SourceError::Kind::Command:
      // An empty result means the error does not end the session, so the caller has to handle it
      // itself.
      return std::nullopt;
  }
  // An unlisted kind counts as no loss here, while interruption_of falls back to Connection.
  return std::nullopt;
}

}  // namespace tolm::retry
