// What a source folder offers to a restore, one row per message.
#pragma once

#include "core/index/message.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolm::index {

struct RestoreCandidate {
  StoredMessage message;
  std::int64_t folder_id = 0;  // the source folder asked for
  std::chrono::sys_seconds internal_date{};
  std::vector<std::string> flags;
  std::uint32_t uidvalidity = 0;
  std::uint32_t uid = 0;
  bool live = false;  // a live location in any folder of the account
  std::optional<std::string> gone_at;
  bool present = false;  // this location is live
  std::vector<std::string> gmail_labels;
  bool live_in_trash_or_junk = false;
  friend bool operator==(const RestoreCandidate&, const RestoreCandidate&) = default;
};

// A message put into a target folder, with the UID the server gave it when known.
struct RestoredMessage {
  std::int64_t message_id = 0;
  std::optional<std::uint32_t> uid;
};

// Locations revived and messages no longer marked deleted on the server.
struct RevivedCounts {
  std::uint64_t locations = 0;
  std::uint64_t messages = 0;
  friend bool operator==(const RevivedCounts&, const RevivedCounts&) = default;
};

}  // namespace tolm::index
