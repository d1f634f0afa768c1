// Messages and their server locations as they go into and come out of the
// index. One message row per account and SHA-256 of the fetched bytes; a
// location per (folder, UIDVALIDITY, UID) where it is or was on the server.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolm::index {

using Sha256 = std::array<std::uint8_t, 32>;

// A fetched message whose record was just appended to the archive.
struct NewMessage {
  Sha256 sha256{};
  std::optional<std::string> message_id;
  std::chrono::sys_seconds internal_date{};
  std::uint64_t size = 0;
  std::string mbox_path;  // relative to the store root
  std::uint64_t mbox_offset = 0;
  std::uint64_t mbox_length = 0;
  std::optional<std::string> subject;
  std::optional<std::string> from_addr;
  std::optional<std::string> to_addrs;
  std::optional<bool> has_attachments;
  std::optional<std::uint32_t> attachment_kinds;
  std::optional<std::string> body_text;         // for the full-text row
  std::optional<std::string> attachment_names;  // for the attachment-name row
  // Where it is on the server.
  std::uint32_t uid = 0;
  std::vector<std::string> flags;
  std::optional<std::vector<std::string>> gmail_labels;
};

// A fetched message whose bytes the account already has: only a location.
struct KnownMessage {
  Sha256 sha256{};
  std::uint32_t uid = 0;
  std::vector<std::string> flags;
  std::optional<std::vector<std::string>> gmail_labels;
};

// One committed unit of a folder.
struct Batch {
  std::int64_t folder_id = 0;
  std::uint32_t uidvalidity = 0;
  std::uint32_t last_uid = 0;  // the highest UID the caller has dealt with
  std::optional<std::uint64_t> highest_modseq;
  std::vector<NewMessage> new_messages;
  std::vector<KnownMessage> known_messages;
  // The run that saves the batch: the rows it inserts count in that run's
  // new_messages at once, so a run whose process dies keeps what it saved.
  std::optional<std::int64_t> run_id;
};

struct CommitCounts {
  std::uint64_t inserted = 0;
  std::uint64_t duplicates = 0;
  std::uint64_t locations = 0;
  friend bool operator==(const CommitCounts&, const CommitCounts&) = default;
};

// An archive record found by store recovery that the index lacks. Its
// location fields come from the record's header block; UID 0 writes none.
struct AdoptedMessage {
  NewMessage message;
  std::int64_t folder_id = 0;
  std::optional<std::uint32_t> uidvalidity;
};

struct AdoptCounts {
  std::uint64_t adopted = 0;
  std::uint64_t duplicates = 0;
  std::uint64_t locations = 0;
  friend bool operator==(const AdoptCounts&, const AdoptCounts&) = default;
};

// Where a message lies in the archive.
struct StoredMessage {
  std::int64_t id = 0;
  Sha256 sha256{};
  std::string mbox_path;
  std::uint64_t mbox_offset = 0;
  std::uint64_t mbox_length = 0;
  std::uint64_t size = 0;
  std::optional<std::string> message_id;
  std::optional<std::string> deleted_on_server_at;
  friend bool operator==(const StoredMessage&, const StoredMessage&) = default;
};

// One location of a message.
struct Location {
  std::int64_t folder_id = 0;
  std::uint32_t uidvalidity = 0;
  std::uint32_t uid = 0;
  std::vector<std::string> flags;
  std::optional<std::string> gmail_labels;  // the stored JSON text
  std::optional<std::string> gone_at;
  friend bool operator==(const Location&, const Location&) = default;
};

struct FlagChange {
  std::uint32_t uid = 0;
  std::vector<std::string> flags;
};

struct LabelChange {
  std::uint32_t uid = 0;
  std::vector<std::string> gmail_labels;
};

// A live location left under an older UIDVALIDITY.
struct StaleLocation {
  std::uint32_t uidvalidity = 0;
  std::uint32_t uid = 0;
  bool live_under_current = false;  // the message is live in this folder under the current UIDVALIDITY
  friend bool operator==(const StaleLocation&, const StaleLocation&) = default;
};

}  // namespace tolm::index

namespace tolm::index {

// Gmail labels as stored: a JSON array of strings without white space;
// '"' and '\' escaped, control characters as \u00XX, everything else as is.
std::string labels_json(const std::vector<std::string>& labels);

}  // namespace tolm::index
