// Why an IMAP session became unusable, shared by the backup run and the
// restore: both stop using a session on these four and decide from the value
// whether to pause and reconnect or to give up. Plain values, any thread.
#pragma once

#include <optional>
#include <string_view>

namespace tolm::imap {
class SourceError;
}

namespace tolm::retry {

// Unreachable: a session was lost and then no new one could be opened (the
// server refused, reset or never answered the connection); only the backup's
// reconnect loop says so, from `reconnection_interruption`.
enum class Interruption { Connection, Throttled, Quota, LoginRejected, Unreachable };

// "connection lost", "server throttling", "server quota exceeded",
// "login rejected on reconnection", "server unreachable": the `why` of
// events and the message of account-level error rows.
std::string_view interruption_text(Interruption interruption);

// The variant name for events ("Connection", "Throttled", ...).
std::string_view interruption_name(Interruption interruption);

// Connection, UidValidityChanged, Unsupported and Command map to Connection;
// Throttled, Quota and LoginRejected to themselves. Used where a session is
// given up whatever the error was (the reconnect loop).
Interruption interruption_of(const imap::SourceError& error);

// Why a reconnection failed: as `interruption_of`, except that a failure to
// get a working connection at all is Unreachable rather than a dropped one.
Interruption reconnection_interruption(const imap::SourceError& error);

// The interruption of an error that ends the session (Connection, Throttled,
// Quota, LoginRejected), none for the answers to one request
// (UidValidityChanged, Unsupported, Command), which the caller books where
// they occur.
std::optional<Interruption> session_loss(const imap::SourceError& error);

}  // namespace tolm::retry
