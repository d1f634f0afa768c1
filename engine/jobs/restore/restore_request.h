// What a restore is asked to do (RestoreRequest), how it goes about it
// (RestoreOptions), what its run row says about its two ends (RestoreRecord),
// and the helpers the restore job uses while it builds a request from the
// exported one. Plain values; the helpers read the index on the calling
// thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/index/index.h"
#include "jobs/restore/restore_error.h"
#include "jobs/retry/retry_policy.h"
#include "jobs/retry/sleeper.h"

namespace tolm::restore {

// Only what is no longer on the server, or everything.
enum class Selection { Missing, All };
// The source folders recreated below the restore folder, or all into one.
enum class Layout { KeepFolders, SingleFolder };

std::string_view word(Selection selection);  // "missing", "all"
std::string_view word(Layout layout);        // "keep_folders", "single_folder"

// Names of system folders below the restore folder.
struct SystemLabelNames {
  std::string inbox = "Inbox";
  std::string sent = "Sent";
  std::string drafts = "Drafts";
  std::optional<std::string> all_mail;
  std::optional<std::string> trash;
  std::optional<std::string> junk;
  friend bool operator==(const SystemLabelNames&, const SystemLabelNames&) = default;
};

inline constexpr std::size_t kMaxRestoreMessages = 10000;

struct RestoreRequest {
  std::int64_t account_id = 0;               // the account whose archive is restored
  std::vector<std::int64_t> folder_ids;      // source folders, in the planner's order
  std::optional<std::vector<std::int64_t>> message_ids;  // a restore by message
  std::optional<std::string> month;          // "YYYY-MM" of the INTERNALDATE
  std::string to_folder;                     // the restore folder on the target server
  Selection selection = Selection::Missing;
  Layout layout = Layout::KeepFolders;
  SystemLabelNames label_names;
};

// What the run_restores row says about the two ends of a real restore.
struct RestoreRecord {
  std::optional<std::int64_t> dest_account_id;  // absent: the request's account
  std::int64_t source_sink_id = 0;
  std::optional<std::string> source_sink_label;  // absent: the local archive
};

struct RestoreOptions {
  std::optional<RestoreRecord> record;
  std::chrono::nanoseconds refusal_pause = std::chrono::seconds(2);
  retry::RetryPolicy retry;
  retry::Sleeper sleeper;
  std::uint32_t batch_messages = 32;
  std::uint64_t batch_bytes = 8u << 20;
  // With several sessions: whether the restore times one of them against
  // all of them and keeps the faster (SessionTrial); false keeps every
  // session whatever their pace (benchmarks that compare the counts).
  bool time_sessions = true;
  // What batches are timed by (the trial, and the spacing of the sessions'
  // first APPENDs); the steady clock when empty.
  std::function<std::chrono::steady_clock::time_point()> clock;
};

// The current time, for every time stamp a restore writes.
index::Time now();

// The folders of an account that hold archived messages; trash and junk
// folders only when asked for. `left_out` names the others.
struct AllFolders {
  std::vector<std::int64_t> folder_ids;
  std::vector<std::pair<std::string, std::optional<std::string>>> left_out;  // (name, role)
};
std::expected<AllFolders, index::IndexError> all_folders(const index::Index& index, std::int64_t account_id,
                                                          bool include_trash, bool include_junk);

// The home folders of the messages, each once, in order of first appearance.
std::expected<std::vector<std::int64_t>, RestoreError> folders_of_messages(const index::Index& index,
                                                                           std::int64_t account_id,
                                                                           const std::vector<std::int64_t>& message_ids);

// "Restaurado Tolm YYYY-MM-DD" of the instant's UTC date.
std::string default_destination(index::Time now);

// Checks a request before anything is written.
std::expected<void, RestoreError> validate(const index::Index& index, const RestoreRequest& request);

// Writes the run_restores row of a real restore.
std::expected<void, index::IndexError> record_restore(index::Index& index, std::int64_t run_id,
                                                      const RestoreRequest& request,
                                                      const std::optional<RestoreRecord>& record);

// The scope text of the run_restores row: {"folders":N,"messages":N|null,"month":"…"|null}.
std::string scope_text(const RestoreRequest& request);

}  // namespace tolm::restore
