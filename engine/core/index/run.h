// Runs, failures and progress as the index records them: the run words, the
// counters a finished run stores, and the target an error row is about.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tolm::index {

// The outcome of a finished run (`runs.status`). An open run holds the word
// "running", which is not one of these.
enum class RunStatus { Ok, Partial, Failed, Stopped };

// What a run does (`runs.kind`).
enum class RunKind { Backup, Restore, Verify, Purge, Delete, Import, Upload };

std::string_view word(RunStatus status);
// The status as log events write it: "Ok", "Partial", "Failed", "Stopped".
std::string_view name(RunStatus status);
std::string_view word(RunKind kind);
std::optional<RunStatus> run_status_from_word(std::string_view word);
std::optional<RunKind> run_kind_from_word(std::string_view word);

// Totals stored when a run finishes; each above INT64_MAX fails to bind.
struct RunCounters {
  std::uint64_t new_messages = 0;
  std::uint64_t bytes_down = 0;
  std::uint64_t bytes_up = 0;
};

// What an error is about. An account-wide failure has no folder, a folder
// failure no UIDVALIDITY or UID. Absent parts compare as 0, like the unique
// index on `errors`.
struct ErrorTarget {
  std::int64_t account_id = 0;
  std::optional<std::int64_t> folder_id;
  std::optional<std::uint32_t> uidvalidity;
  std::optional<std::uint32_t> uid;
};

// Failures recorded on one target and kind so far. The fifth, and every
// later one, quarantines the target.
struct ErrorState {
  std::int64_t attempts = 0;
  bool quarantined = false;
  friend bool operator==(const ErrorState&, const ErrorState&) = default;
};

inline constexpr std::int64_t kQuarantineAttempts = 5;

}  // namespace tolm::index
