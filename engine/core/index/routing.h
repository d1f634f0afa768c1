// Routing of accounts to destinations and the per-run upload records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolm::index {

// The state of one run's upload to one destination. Everything after
// Uploading is final.
enum class RunSinkStatus { Pending, Uploading, Ok, Partial, Failed, Stopped, Skipped };

std::string_view word(RunSinkStatus status);
// An unknown word reads as Failed.
RunSinkStatus run_sink_status_from_word(std::string_view word);
bool is_final(RunSinkStatus status);

struct RunSinkCounts {
  std::uint64_t files_total = 0;
  std::uint64_t files_done = 0;
  std::uint64_t files_unchanged = 0;
  std::uint64_t files_failed = 0;
  std::uint64_t bytes_total = 0;
  std::uint64_t bytes_done = 0;
  std::optional<std::string> error;  // never keys, paths or message data
  friend bool operator==(const RunSinkCounts&, const RunSinkCounts&) = default;
};

struct RunSinkRow {
  std::int64_t run_id = 0;
  std::int64_t account_id = 0;
  std::int64_t sink_id = 0;
  std::string sink_label;
  std::string sink_kind;
  RunSinkStatus status = RunSinkStatus::Pending;
  std::uint64_t files_total = 0;
  std::uint64_t files_done = 0;
  std::uint64_t files_unchanged = 0;
  std::uint64_t files_failed = 0;
  std::uint64_t bytes_total = 0;
  std::uint64_t bytes_done = 0;
  std::optional<std::string> error;
  std::optional<std::string> started_at;
  std::optional<std::string> finished_at;
  std::string updated_at;
  friend bool operator==(const RunSinkRow&, const RunSinkRow&) = default;
};

struct SourceSink {
  std::int64_t id = 0;
  std::string label;
};

// What a restore run restored from where.
struct NewRunRestore {
  std::int64_t run_id = 0;
  std::int64_t source_account_id = 0;
  std::optional<SourceSink> source_sink;  // absent: the local archive
  std::optional<std::int64_t> dest_account_id;
  std::optional<std::string> dest_account_label;
  std::string to_folder;
  std::string layout;     // "keep_folders" or "single_folder"
  std::string selection;  // "missing" or "all"
  std::string scope;      // JSON {"folders", "month", "messages"}
};

inline constexpr std::uint32_t kUploadFailureWindow = 16;

}  // namespace tolm::index
