// The records the mail-source interfaces hand out and take in: folders, their
// status, fetched messages, flag changes, and messages to append. Plain
// values, owned by the caller once returned.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sources/imap/uid_set.h"

namespace tolm::imap {

enum class SpecialUse { All, Archive, Drafts, Flagged, Important, Junk, Sent, Trash, None };

// "all", "archive", ... "trash"; "none" for None.
std::string_view special_use_name(SpecialUse use);

struct RemoteFolder {
  std::string name;  // UTF-8, decoded from modified UTF-7: what users see
  std::string raw;   // exactly as the server sent it: what commands send
  std::optional<std::string> delimiter;
  SpecialUse special_use = SpecialUse::None;
  bool selectable = true;
  friend bool operator==(const RemoteFolder&, const RemoteFolder&) = default;
};

// The personal namespace of an account (RFC 2342): the prefix its own new
// folders take ("INBOX." on servers that keep every folder below INBOX) and
// the hierarchy delimiter below it. An empty prefix is the top level.
struct Namespace {
  std::string prefix;  // UTF-8, decoded from modified UTF-7
  std::optional<std::string> delimiter;
  friend bool operator==(const Namespace&, const Namespace&) = default;
};

struct FolderStatus {
  std::uint32_t uidvalidity = 0;
  std::uint32_t messages = 0;
  std::optional<std::uint32_t> uid_next;
  std::optional<std::uint64_t> highest_modseq;
  friend bool operator==(const FolderStatus&, const FolderStatus&) = default;
};

// The largest message a session takes from a server (1 GiB): its body comes
// as one literal, which the protocol layer refuses beyond this size.
inline constexpr std::uint64_t kMaxMessageBytes = 1ull << 30;

struct FetchedMessage {
  std::uint32_t uid = 0;
  std::vector<std::string> flags;
  std::chrono::sys_seconds internal_date;  // UTC
  std::optional<std::uint32_t> size;
  std::string raw;  // BODY[], byte for byte
  std::optional<std::vector<std::string>> gmail_labels;
  std::optional<std::uint64_t> gmail_msgid;
};

struct FlagUpdate {
  std::uint32_t uid = 0;
  std::vector<std::string> flags;
  std::optional<std::vector<std::string>> labels;  // Gmail sessions only
  friend bool operator==(const FlagUpdate&, const FlagUpdate&) = default;
};

struct ChangesSince {
  std::optional<std::uint64_t> highest_modseq;
  UidRanges vanished;
  std::vector<std::pair<std::uint32_t, std::vector<std::string>>> flag_changes;
};

// A message to append; borrows the caller's bytes and flags for the call.
struct AppendMessage {
  std::string_view raw;
  std::span<const std::string> flags;
  std::chrono::sys_seconds internal_date;
};

struct AppendedUid {
  std::uint32_t uid_validity = 0;
  std::uint32_t uid = 0;
  friend bool operator==(const AppendedUid&, const AppendedUid&) = default;
};

struct ExistingMessage {
  std::uint32_t uid = 0;
  std::optional<std::uint32_t> size;
  // The instant in UTC and the zone offset (minutes) the server wrote.
  std::optional<std::pair<std::chrono::sys_seconds, int>> internal_date;
  std::string header;  // the Message-ID header section as sent; may be empty
};

}  // namespace tolm::imap
