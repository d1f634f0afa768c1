// Accounts and server folders as the engine reads them from the index.
#pragma once

#include "core/schedule/schedule.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tolm::index {

struct Account {
  std::int64_t id = 0;
  std::string label;
  std::string provider;   // "imap", "gmail", "outlook", "m365"; "mbox" for imports
  std::string auth_kind;  // "password", "app_password", "oauth_own", "oauth_byo"
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  std::string username;
  std::string keyring_ref;  // where the secret is kept; never the secret
  schedule::Schedule schedule;
  bool enabled = true;
  std::optional<std::string> slug;
  std::string security;  // "tls" or "plain_loopback"
  std::optional<std::string> stopped_at;
  std::optional<std::string> delete_started_at;
  // The prefix of the server's personal namespace ("INBOX." on Courier-IMAP),
  // "" when it has none; absent until a backup read it.
  std::optional<std::string> personal_prefix;
  friend bool operator==(const Account&, const Account&) = default;
};

struct NewAccount {
  std::string label;
  std::string provider;
  std::string auth_kind;
  std::string username;
  std::string keyring_ref;
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  schedule::Schedule schedule;
};

struct Folder {
  std::int64_t id = 0;
  std::int64_t account_id = 0;
  std::string remote_name;  // decoded, not modified UTF-7
  std::optional<std::string> special_use;
  std::optional<std::uint32_t> uidvalidity;
  std::uint32_t last_uid = 0;
  std::optional<std::uint64_t> highest_modseq;
  bool included = true;
  std::optional<std::string> slug;
  std::optional<std::string> flags_full_at;
  // The hierarchy delimiter the server listed the folder with, "" when it
  // named none (a flat name); absent when never recorded.
  std::optional<std::string> delimiter;
  friend bool operator==(const Folder&, const Folder&) = default;
};

// The latest run of an account and kind.
struct LastRun {
  std::int64_t id = 0;
  std::string status;  // "running" or a RunStatus word
  std::string started_at;
  std::optional<std::string> finished_at;
  std::uint64_t new_messages = 0;
  std::uint64_t bytes_down = 0;
  friend bool operator==(const LastRun&, const LastRun&) = default;
};

// What removing an account did: an account with saved mail is only stopped.
struct AccountRemoval {
  enum class Outcome { Stopped, Removed };
  Outcome outcome = Outcome::Removed;
  std::uint64_t stored_messages = 0;  // when stopped
  friend bool operator==(const AccountRemoval&, const AccountRemoval&) = default;
};

}  // namespace tolm::index
