// What a backup deletion did, per destination and in all, as the deletion
// jobs reply it (JSON members in their fixed order, all always present).
//
// Plain values; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolm::deletion {

enum class SinkDeleteStatus { Ok, Refused, Partial, Failed };
std::string_view word(SinkDeleteStatus status);  // "ok", "refused", "partial", "failed"
std::string_view name(SinkDeleteStatus status);  // "Ok", … (events)

struct SinkDeletion {
  std::int64_t sink_id = 0;
  SinkDeleteStatus status = SinkDeleteStatus::Ok;
  std::uint64_t deleted = 0;  // keys deleted, or found already gone
  std::uint64_t left = 0;     // keys not deleted
  std::optional<std::string> versioning;  // "enabled", "suspended", "disabled", "unsupported", "unknown"
  bool object_lock = false;
  // Older versions of deleted objects may stay: object lock, or versioning
  // enabled or suspended.
  bool versions_remain = false;
  bool manifest_rewritten = false;
  std::optional<std::string> error;  // the first destination error met
  friend bool operator==(const SinkDeletion&, const SinkDeletion&) = default;
};

struct DeleteReport {
  std::int64_t account_id = 0;
  bool complete = false;  // the local data and the account itself are gone
  bool from_destinations = false;
  std::uint64_t messages = 0;  // removed from the index
  std::uint64_t bytes = 0;     // their total size
  std::uint64_t local_files = 0;
  std::uint64_t local_bytes = 0;
  std::vector<SinkDeletion> sinks;  // in the order of the destinations
  friend bool operator==(const DeleteReport&, const DeleteReport&) = default;
};

std::string to_json(const SinkDeletion& deletion);
std::string to_json(const DeleteReport& report);

}  // namespace tolm::deletion
