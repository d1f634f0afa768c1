// The process-wide engine: its runtime, its context (the data directory),
// and its job table. `tolm_init` creates it and may replace it with one on
// another directory; every other export looks it up with `engine::get` and
// holds its own reference while it runs, so a replacement never disturbs a
// call in progress.
//
// Jobs run one at a time, each on a thread of its own named
// "tolm-job-<id>", which drives the job body on the runtime and races it
// against cancellation. The history keeps the newest 21 records.
//
// Lock order: the engine slot, the last error and the job table are never
// held two at a time; the job table is held while the running job's phase
// cell is read. Any thread may call every function here.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error/ffi_error.h"
#include "ffi/engine_services.h"
#include "ffi/full_disk_stretch.h"
#include "ffi/job_spec.h"
#include "ffi/oauth/sign_in.h"
#include "ffi/request_records.h"
#include "core/version.h"

namespace tolm::index {
class Index;
}

namespace tolm::ffi {

class Runtime;

inline constexpr std::size_t kJobHistoryLimit = 21;

enum class JobState { Running, Done, Failed, Cancelled };

struct JobInfo {
  std::int64_t job_id = 0;
  JobKind kind = JobKind::Backup;
  std::int64_t account_id = 0;
  JobState state = JobState::Running;
  std::optional<std::string> phase;  // only in copies handed out while the job runs
  std::string started_at;
  std::optional<std::string> finished_at;
  std::optional<nlohmann::json> result;
  std::optional<FfiError> error;
};

class Engine {
 public:
  Engine(Ctx ctx, std::shared_ptr<EngineServices> services);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  const Ctx& ctx() const noexcept { return ctx_; }
  EngineServices& services() const noexcept { return *services_; }
  // The Microsoft sign-ins begun with this engine; a new engine starts empty.
  oauth::PendingSignIns& sign_ins() noexcept { return sign_ins_; }

  // Records the job and starts its thread; the writer index is the job's
  // until its thread ends. Code 3 when a job is active.
  std::expected<std::int64_t, FfiError> spawn(std::int64_t account_id, std::unique_ptr<index::Index> writer,
                                               std::unique_ptr<JobSpec> spec);
  // Records a job that could not start as failed with `error`, without
  // running it, so that the history tells of the attempt (a backup refused
  // because the disk is full). Nothing is recorded while a job is active.
  void record_refused(std::int64_t account_id, JobKind kind, FfiError error);
  // Writes the backups the full disk kept from opening runs as failed runs
  // (full_disk_stretch.h), with the writer of a backup about to start; on
  // failure they wait for the next start.
  std::expected<void, FfiError> write_full_disk_stretch(index::Index& writer);
  // Signals the running job (account 0: whichever runs); code 4 when none matches.
  std::expected<std::int64_t, FfiError> cancel(std::int64_t account_id);
  // The history, oldest first, the running job with its current phase.
  std::vector<JobInfo> jobs() const;
  bool busy() const;

  struct Jobs;  // the job table, shared with the job threads

 private:
  Ctx ctx_;
  std::shared_ptr<EngineServices> services_;
  std::shared_ptr<Runtime> runtime_;
  std::shared_ptr<Jobs> jobs_;
  oauth::PendingSignIns sign_ins_;
};

// RFC 3339 in UTC with "+00:00" and 0, 3, 6 or 9 fraction digits as needed.
std::string job_time_text(std::chrono::system_clock::time_point when);

// "running", "done", "failed", "cancelled".
const char* job_state_text(JobState state);

// The JobInfo JSON form, keys in record order ("phase" only when set).
nlohmann::ordered_json job_json(const JobInfo& job);

namespace engine {

// The engine, or code 2 "tolm_init has not been called".
std::expected<std::shared_ptr<Engine>, FfiError> get();

// Engine start on a data directory with decoded start options.
std::expected<void, FfiError> init(std::string_view data_dir, const InitConfig& config);

// The status record as compact JSON.
std::string status_json();

}  // namespace engine

}  // namespace tolm::ffi
