// Engine object: start on a data directory, the job table, the job thread
// and the status record.
#include "ffi/engine.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <variant>

#include <fmt/format.h>

#include "core/error/log.h"
#include "core/fs/durable_file.h"
#include "core/index/index.h"
#include "ffi/errors.h"
#include "ffi/logger.h"
#include "ffi/panic.h"
#include "ffi/runtime.h"

namespace tolm::ffi {

namespace stdfs = std::filesystem;
using std::chrono::system_clock;

namespace {

// Keeps one engine per process on a data directory, runs at most one job at a time on a thread of
// its own, and reports the state as JSON. `init` checks its arguments, prepares the directory and
// swaps the new engine into a slot guarded by a mutex; `get` and `status_json` copy the pointer
// out of it. `spawn` enters the job in a table and starts a detached thread, which runs the body
// on the runtime, waits for its end or a cancellation, and writes the outcome back to the table.
// The thread shares ownership of the table and the runtime, so both outlast an engine that is
// replaced.
std::vector<std::string> path_components(const stdfs::path& p) {
  std::vector<std::string> parts;
  const std::string& text = p.native();
  // The root is kept as a part of its own, so that `/a` and `a` stay different.
  if (!text.empty() && text[0] == '/') parts.emplace_back("/");
  std::size_t start = 0;
  // `/a//b/` gives `/`, `a` and `b`. The text is only split: `..` stays as a part and links are
  // not resolved. The bound includes the end of the text, where a trailing slash yields one more
  // empty part that is dropped.
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    std::string part = text.substr(start, end - start);
    // Empty parts come from doubled or trailing slashes; "." inside a path
    // names the same directory.
    if (!part.empty() && !(part == "." && !parts.empty())) parts.push_back(std::move(part));
    start = end + 1;
  }
  return parts;
}

// The race between a job body and its cancellation.
struct JobSync {
  // Guards all the fields below. They are written by the body's completion handler, by
  // `Engine::cancel` and by the handler posted for a cancellation, and read by the job thread.
  std::mutex mutex;
  // Notified after each change of `cancel_requested`, `cancel_delivered` or `body_finished`, the
  // flags the job thread waits for.
  std::condition_variable changed;
  bool cancel_requested = false;
  // Set once the signal has been emitted on the strand. The job thread waits for it as well as for
  // the body's end.
  bool cancel_delivered = false;
  bool body_finished = false;
  // The body ended with an exception; `result` then holds no outcome and must not be read as one.
  bool body_panicked = false;
  JobResult result;
};

// UTC with whole seconds and a `Z`. The fraction is cut off, not rounded: 03:04:05.9 becomes
// `03:04:05Z`. Job records use `job_time_text` instead, which keeps the fraction.
std::string index_time_text(system_clock::time_point when) {
  auto seconds = std::chrono::floor<std::chrono::seconds>(when);
  auto day = std::chrono::floor<std::chrono::days>(seconds);
  std::chrono::year_month_day ymd{day};
  std::chrono::hh_mm_ss time{seconds - day};
  return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), time.hours().count(),
                     time.minutes().count(), time.seconds().count());
}

// Used for the log line only; the JSON takes its lower-case words from `job_state_text`.
const char* capitalised_state(JobState state) {
  switch (state) {
    case JobState::Running: return "Running";
    case JobState::Done: return "Done";
    case JobState::Failed: return "Failed";
    case JobState::Cancelled: return "Cancelled";
  }
  return "Failed";
}

// `reason` is left out when there is none, unlike the null values in `job_json`. The ordered type
// keeps the keys in the order they are added.
nlohmann::ordered_json error_form(const FfiError& error) {
  nlohmann::ordered_json form;
  form["code"] = error.code;
  form["message"] = error.message;
  if (error.reason) form["reason"] = *error.reason;
  return form;
}

// The body's coroutine keeps what it uses alive for as long as its frame.
asio::awaitable<JobResult> run_guarded(std::shared_ptr<JobSpec> spec, std::shared_ptr<JobEnv> env) {
  // An exception from the body is not caught here; `co_spawn` hands it to the completion handler
  // as its `exception_ptr`.
  co_return co_await spec->run(*env);
}

}  // namespace

// Directories are compared part by part, so a trailing or doubled slash makes no difference.
// `init` relies on this to treat a repeated call as already done.
bool same_context(const Ctx& a, const Ctx& b) {
  return path_components(a.data_dir) == path_components(b.data_dir) &&
         a.keychain_access_group == b.keychain_access_group && a.endpoints == b.endpoints;
}

std::string job_time_text(system_clock::time_point when) {
  auto nanos = std::chrono::floor<std::chrono::nanoseconds>(when);
  auto seconds = std::chrono::floor<std::chrono::seconds>(nanos);
  // Rounding down keeps this between 0 and 999,999,999, also for times before the epoch.
  auto fraction = (nanos - seconds).count();
  auto day = std::chrono::floor<std::chrono::days>(seconds);
  std::chrono::year_month_day ymd{day};
  std::chrono::hh_mm_ss time{seconds - day};
  std::string digits;
  // Picks the shortest of three, six or nine digits that loses nothing, and no fraction at all for
  // 0. 250,000,000 ns gives `.250`, 250,500,000 gives `.250500` and 1 gives `.000000001`. The
  // coarsest test must come first, since a multiple of 1,000,000 is also one of 1,000.
  if (fraction % 1000000 == 0 && fraction != 0) digits = fmt::format(".{:03d}", fraction / 1000000);
  else if (fraction % 1000 == 0 && fraction != 0) digits = fmt::format(".{:06d}", fraction / 1000);
  else if (fraction != 0) digits = fmt::format(".{:09d}", fraction);
  return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}{}+00:00", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), time.hours().count(),
                     time.minutes().count(), time.seconds().count(), digits);
}

const char* job_state_text(JobState state) {
  switch (state) {
    case JobState::Running: return "running";
    case JobState::Done: return "done";
    case JobState::Failed: return "failed";
    case JobState::Cancelled: return "cancelled";
  }
  return "failed";
}

// `finished_at`, `result` and `error` are present even when unset, as null, while `phase` is left
// out when the job has none.
nlohmann::ordered_json job_json(const JobInfo& job) {
  nlohmann::ordered_json out;
  out["job_id"] = job.job_id;
  out["kind"] = job_kind_text(job.kind);
  out["account_id"] = job.account_id;
  out["state"] = job_state_text(job.state);
  if (job.phase) out["phase"] = *job.phase;
  out["started_at"] = job.started_at;
  out["finished_at"] = job.finished_at ? nlohmann::ordered_json(*job.finished_at) : nlohmann::ordered_json(nullptr);
  out["result"] = job.result ? nlohmann::ordered_json(*job.result) : nlohmann::ordered_json(nullptr);
  out["error"] = job.error ? error_form(*job.error) : nlohmann::ordered_json(nullptr);
  return out;
}

// Held by shared pointer from the engine and from the job thread, so a detached thread can still
// write its outcome after the engine is gone.
struct Engine::Jobs {
  struct Active {
    std::int64_t job_id = 0;
    std::int64_t account_id = 0;
    std::shared_ptr<JobSync> sync;
    std::shared_ptr<JobPhase> phase;
    // May be null; `cancel` checks before setting it.
    std::shared_ptr<std::atomic<bool>> stop;
  };

  // Guards `history`, `counter` and `active`.
  mutable std::mutex mutex;
  // Oldest first. New records go to the back and trimming takes from the front.
  std::deque<JobInfo> history;
  // The last id given out, so ids start at 1. Refused jobs take ids from it too, and an id is not
  // reused when its thread fails to start.
  std::int64_t counter = 0;
  // Set while a job is running or winding down; this is what limits the engine to one job.
  std::optional<Active> active;

  // Never held with `mutex`: a write of the stretch waits on the index.
  std::mutex full_disk_mutex;
  FullDiskStretch full_disk;
};

namespace {

// What the job thread needs to work without touching the `Engine` object, which may be destroyed
// before the job ends.
struct JobThreadInput {
  std::int64_t job_id;
  Ctx ctx;
  std::shared_ptr<Runtime> runtime;
  std::shared_ptr<EngineServices> services;
  std::unique_ptr<index::Index> writer;
  std::shared_ptr<JobSpec> spec;
  std::shared_ptr<JobPhase> phase;
  std::shared_ptr<JobSync> sync;
  std::int64_t account_id = 0;
};

}  // namespace

// May throw: `init` catches the `std::system_error` of a runtime that cannot start.
Engine::Engine(Ctx ctx, std::shared_ptr<EngineServices> services)
    : ctx_(std::move(ctx)),
      services_(std::move(services)),
      runtime_(std::make_shared<Runtime>()),
      jobs_(std::make_shared<Jobs>()) {}

Engine::~Engine() = default;

namespace {

void run_job_thread(JobThreadInput input, std::shared_ptr<void> jobs_handle, Engine::Jobs* jobs_table);

}  // namespace

// Returns as soon as the thread is started; the outcome appears later in `jobs()`. Takes ownership
// of `writer` and `spec`, which are destroyed if the call fails.
std::expected<std::int64_t, FfiError> Engine::spawn(std::int64_t account_id, std::unique_ptr<index::Index> writer,
                                                    std::unique_ptr<JobSpec> spec) {
  // Done before anything is recorded, so a store that cannot be opened leaves no trace in the
  // history.
  if (auto opened = services_->open_store(ctx_); !opened) return std::unexpected(opened.error());
  auto sync = std::make_shared<JobSync>();
  auto phase = std::make_shared<JobPhase>();
  // Read here because `spec` is moved into the thread's input further down.
  std::shared_ptr<std::atomic<bool>> stop = spec->stop_flag();
  JobKind kind = spec->kind();

  std::int64_t job_id = 0;
  {
    std::lock_guard lock(jobs_->mutex);
    if (jobs_->active) return std::unexpected(FfiError(ErrorCode::Busy, kBusyMessage));
    job_id = ++jobs_->counter;
    JobInfo record;
    record.job_id = job_id;
    record.kind = kind;
    record.account_id = account_id;
    record.started_at = job_time_text(system_clock::now());
    jobs_->history.push_back(std::move(record));
    // The record and `active` are set under one lock and before the thread exists. A job that ends
    // at once still finds its entry to complete, and a second `spawn` is refused from here on.
    jobs_->active = Jobs::Active{job_id, account_id, sync, phase, stop};
  }

  JobThreadInput input{job_id,           ctx_,  runtime_, services_, std::move(writer),
                       std::shared_ptr<JobSpec>(std::move(spec)), phase, sync, account_id};
  try {
    std::thread thread(
        [input = std::move(input), jobs = jobs_]() mutable { run_job_thread(std::move(input), jobs, jobs.get()); });
    thread.detach();
  } catch (...) {
    // Undoes the registration, otherwise the engine would stay busy with a job that never ran.
    std::lock_guard lock(jobs_->mutex);
    jobs_->active.reset();
    std::erase_if(jobs_->history, [job_id](const JobInfo& j) { return j.job_id == job_id; });
    return std::unexpected(FfiError(ErrorCode::Internal, "cannot start the job thread"));
  }
  return job_id;
}

namespace {

// Runs one job from start to end: starts the body as a coroutine on the runtime, sleeps until it
// finishes or is cancelled, then releases the index and records the outcome. `jobs_handle` only
// keeps the table alive; the table is reached through the raw pointer `jobs`.
void run_job_thread(JobThreadInput input, std::shared_ptr<void> jobs_handle, Engine::Jobs* jobs) {
  const auto began = system_clock::now();
  std::string name = fmt::format("tolm-job-{}", input.job_id);
  // Linux allows 15 characters and a terminator, and a longer name is refused as a whole. The
  // prefix takes 9, so ids show in full up to 6 digits.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());

  // Starts as failed, so the branches below that only set `error` already have the right state.
  JobState state = JobState::Failed;
  std::optional<nlohmann::json> result;
  std::optional<FfiError> error;
  try {
    auto env = std::make_shared<JobEnv>(JobEnv{input.ctx, *input.writer, *input.phase});
    // The cancellation signal must not be used from two threads at once. The strand runs the body
    // and the posted `emit` one after the other, even if several threads serve the runtime.
    auto strand = asio::make_strand(input.runtime->context());
    // Shared with the cancellation handler posted to the strand, which may
    // run after the body has finished on its own.
    auto signal = std::make_shared<asio::cancellation_signal>();
    std::shared_ptr<JobSync> sync = input.sync;
    asio::co_spawn(strand, run_guarded(input.spec, env),
                   asio::bind_cancellation_slot(signal->slot(), [sync](std::exception_ptr failure, JobResult outcome) {
                     std::lock_guard lock(sync->mutex);
                     sync->body_finished = true;
                     // Only the fact is kept here; the job thread does the reporting and turns it
                     // into an error.
                     sync->body_panicked = failure != nullptr;
                     if (!failure) sync->result = std::move(outcome);
                     sync->changed.notify_all();
                   }));
    std::unique_lock lock(sync->mutex);
    // The condition is tested before sleeping, so a body that finished or a cancellation that came
    // before this point is not missed.
    sync->changed.wait(lock, [&] { return sync->body_finished || sync->cancel_requested; });
    if (sync->body_finished) {
      // A finished body wins over a cancellation that came at the same time.
      if (sync->body_panicked) {
        panic::report();
        error = panic_error();
      } else if (sync->result) {
        state = JobState::Done;
        result = std::move(*sync->result);
      } else {
        error = sync->result.error();
      }
    } else {
      lock.unlock();
      asio::post(strand, [signal, sync] {
        // The mutex is taken only after `emit` returns, so the cancellation handlers it calls do
        // not run under a lock that the completion handler needs as well.
        signal->emit(asio::cancellation_type::all);
        std::lock_guard delivered(sync->mutex);
        sync->cancel_delivered = true;
        sync->changed.notify_all();
      });
      lock.lock();
      // The body is abandoned at its current wait; its frame is gone once
      // the completion arrives, and only then may its index be closed.
      sync->changed.wait(lock, [&] { return sync->body_finished && sync->cancel_delivered; });
      lock.unlock();
      // The state is final even if the body still produced a result while it was being cancelled;
      // that result is dropped.
      state = JobState::Cancelled;
      // Needs the index still open, so it comes before the writer is released below.
      input.services->close_stopped_runs(*input.writer, index_time_text(system_clock::now()));
    }
  } catch (...) {
    panic::report();
    state = JobState::Failed;
    // A result may already have been taken when the exception came; a failed job must not carry
    // one.
    result.reset();
    error = panic_error();
  }

  // The writer lock goes before the job is marked as ended.
  input.writer.reset();
  log::event(log::Level::Info, "tolm_ffi::engine", "job finished",
             {{"job_id", input.job_id}, {"state", capitalised_state(state)}});

  // A backup that finished ends a stretch of full-disk refusals; one the
  // full disk stopped may have opened no run: the stretch tells of it.
  std::optional<std::int64_t> stopped_on_full_disk;
  // Read before `spec` is released at the end of the function.
  const bool backup = input.spec->kind() == JobKind::Backup;
  if (backup && state == JobState::Failed && error && error->reason && *error->reason == kDiskFullReason)
    stopped_on_full_disk = input.account_id;
  // A cancelled backup, or one that failed for another reason, neither extends nor ends the
  // stretch.
  if (backup && (state == JobState::Done || stopped_on_full_disk)) {
    std::lock_guard lock(jobs->full_disk_mutex);
    if (stopped_on_full_disk)
      jobs->full_disk.note(*stopped_on_full_disk, began, system_clock::now());
    else
      jobs->full_disk.end();
  }

  {
    // The outcome is written and `active` cleared under one lock, so no caller sees a finished job
    // that still blocks the next one, or a free engine whose last job still looks unfinished.
    std::lock_guard lock(jobs->mutex);
    for (JobInfo& job : jobs->history) {
      if (job.job_id != input.job_id) continue;
      job.state = state;
      job.finished_at = job_time_text(system_clock::now());
      job.result = std::move(result);
      job.error = std::move(error);
    }
    if (jobs->active && jobs->active->job_id == input.job_id) jobs->active.reset();
    while (jobs->history.size() > kJobHistoryLimit) jobs->history.pop_front();
  }
  input.spec.reset();
  // `jobs` must not be used after this line, as the handle that vouches for it is gone.
  jobs_handle.reset();
}

}  // namespace

// Records a job that was turned down before it could start, as a failed entry with its own id and
// with equal start and end times.
void Engine::record_refused(std::int64_t account_id, JobKind kind, FfiError error) {
  const auto when = system_clock::now();
  if (kind == JobKind::Backup && error.reason && *error.reason == kDiskFullReason) {
    // This lock ends with its block, before the table's mutex is taken, so the two are not held
    // together. The refusal counts as a stretch with no length, beginning and ending at `when`.
    std::lock_guard lock(jobs_->full_disk_mutex);
    jobs_->full_disk.note(account_id, when, when);
  }
  const std::string now = job_time_text(when);
  std::lock_guard lock(jobs_->mutex);
  // While a job runs, the refusal is not listed, though the full-disk note above has been taken.
  // This also means the trimming below cannot push out the running job's record.
  if (jobs_->active) return;
  JobInfo record;
  record.job_id = ++jobs_->counter;
  record.kind = kind;
  record.account_id = account_id;
  record.state = JobState::Failed;
  record.started_at = now;
  record.finished_at = now;
  record.error = std::move(error);
  jobs_->history.push_back(std::move(record));
  while (jobs_->history.size() > kJobHistoryLimit) jobs_->history.pop_front();
}

// May hold its mutex for as long as the index takes. Listing, cancelling and `busy` use the other
// mutex and do not wait for it.
std::expected<void, FfiError> Engine::write_full_disk_stretch(index::Index& writer) {
  std::lock_guard lock(jobs_->full_disk_mutex);
  return jobs_->full_disk.write(writer);
}

// Only asks for the end and returns the job's id; the job stays active until its thread has wound
// down. Account 0 matches whichever job is running, and a repeated call just sets the same flags
// again.
std::expected<std::int64_t, FfiError> Engine::cancel(std::int64_t account_id) {
  std::lock_guard lock(jobs_->mutex);
  if (jobs_->active && (account_id == 0 || account_id == jobs_->active->account_id)) {
    // Set before the job thread is woken, so a body that watches the flag can see it before the
    // signal arrives.
    if (jobs_->active->stop) jobs_->active->stop->exchange(true);
    {
      // Taken while the table's mutex is held. Keep this order: the job thread releases this lock
      // before it takes the table's.
      std::lock_guard sync_lock(jobs_->active->sync->mutex);
      jobs_->active->sync->cancel_requested = true;
    }
    jobs_->active->sync->changed.notify_all();
    return jobs_->active->job_id;
  }
  if (account_id == 0) return std::unexpected(FfiError(ErrorCode::NotFound, "no job is running"));
  return std::unexpected(FfiError(ErrorCode::NotFound, fmt::format("no job is running for account {}", account_id)));
}

// Returns a copy, so callers can go through it without a lock. The phase is read from the running
// job at this moment, because the stored record is not updated while the job works.
std::vector<JobInfo> Engine::jobs() const {
  std::lock_guard lock(jobs_->mutex);
  std::vector<JobInfo> copy(jobs_->history.begin(), jobs_->history.end());
  if (jobs_->active) {
    for (JobInfo& job : copy)
      if (job.job_id == jobs_->active->job_id) job.phase = jobs_->active->phase->get();
  }
  return copy;
}

// Stays true while a cancelled job is still ending, until its thread clears `active`.
bool Engine::busy() const {
  std::lock_guard lock(jobs_->mutex);
  return jobs_->active.has_value();
}

namespace engine {

namespace {

struct EngineSlot {
  std::mutex mutex;
  std::shared_ptr<Engine> engine;
};

// The first call creates the slot, and C++ makes that initialisation thread-safe. As it is never
// deleted, process exit does not destroy an engine through it.
EngineSlot& slot() {
  static EngineSlot* instance = new EngineSlot();  // lives until the process ends
  return *instance;
}

bool is_blank(std::string_view text) {
  return text.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos;
}

// The inner space stays: for two spaces, `a b` and one space, first is 2 and last is 4, so 3
// characters are taken. Text that is all white space gives an empty string.
std::string trimmed(std::string_view text) {
  std::size_t first = text.find_first_not_of(" \t\n\r\f\v");
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(" \t\n\r\f\v");
  return std::string(text.substr(first, last - first + 1));
}

// Makes the data directory private (creating it), opens the store and the
// index once (creating and migrating them) and checks that they belong
// together.
std::expected<void, FfiError> prepare(EngineServices& services, const Ctx& ctx) {
  auto created = fs::create_private_directories(ctx.data_dir);
  std::error_code ec = created ? std::error_code() : created.error();
  if (!ec) {
    // A directory that already existed may have wider rights. One with mode 0755 has 055 left
    // after the mask and is set to 0700; one already at 0700 is not touched.
    struct stat st {};
    if (::stat(ctx.data_dir.c_str(), &st) != 0) ec = std::error_code(errno, std::generic_category());
    else if (st.st_uid == ::geteuid() && (st.st_mode & 077) != 0 && ::chmod(ctx.data_dir.c_str(), 0700) != 0)
      ec = std::error_code(errno, std::generic_category());
  }
  if (ec) return std::unexpected(FfiError(ErrorCode::Storage, "cannot create the data directory: " + io_kind_text(ec)));

  // Opened only to create or migrate it and to find errors now instead of at the first job.
  if (auto opened = services.open_store(ctx); !opened) return std::unexpected(opened.error());

  auto writer = index::Index::open(ctx.index_path());
  if (writer) {
    if (auto bound = services.bind_identity(ctx, *writer); !bound)
      return std::unexpected(FfiError(
          ErrorCode::Storage, "the index and the store in this directory do not belong together: " + bound.error().message));
    // Every job holds the writer lock while it runs, so with the lock free
    // a run still open was left by a process that died (killed, crashed):
    // it is closed now rather than shown as running until the next job.
    auto closed = writer->close_abandoned_runs(system_clock::now());
    // A failure here is only logged, as the engine can start with such runs still open.
    if (!closed)
      log::event(log::Level::Error, "tolm_ffi::engine", "cannot close runs abandoned by a dead process",
                 {{"error", closed.error().message()}});
    else if (*closed > 0)
      log::event(log::Level::Warn, "tolm_ffi::engine", "closed runs abandoned by a dead process",
                 {{"closed", *closed}});
    // Returning destroys `writer` and frees its lock, which the first job will need.
    return {};
  }
  // Someone else is writing to the index. That need not stop the start: a read-only open is enough
  // to show that the index is usable, and the identity check and the closing of old runs are
  // skipped.
  if (writer.error().kind() == index::IndexError::Kind::Locked) {
    std::error_code exists_ec;
    // Locked but with no index file yet there is nothing to open for reading, so the caller is
    // told to try again as busy. An error from the check itself counts as no file.
    if (!stdfs::is_regular_file(ctx.index_path(), exists_ec)) return std::unexpected(FfiError(ErrorCode::Busy, kBusyMessage));
    auto reader = index::Index::open_read_only(ctx.index_path());
    if (!reader) return std::unexpected(from_index_error(reader.error()));
    return {};
  }
  return std::unexpected(from_index_error(writer.error()));
}

}  // namespace

// The caller gets a share in the engine, so it stays valid even if `init` replaces it meanwhile.
std::expected<std::shared_ptr<Engine>, FfiError> get() {
  EngineSlot& s = slot();
  std::lock_guard lock(s.mutex);
  if (!s.engine) return std::unexpected(FfiError(ErrorCode::NotInitialised, kNotInitialisedMessage));
  return s.engine;
}

// Can be called again. With the same context it keeps the engine and any running job; with another
// one it switches, but only when no job runs. If it fails, the engine already in the slot stays.
std::expected<void, FfiError> init(std::string_view data_dir, const InitConfig& config) {
  panic::install();
  if (is_blank(data_dir)) return std::unexpected(FfiError::invalid("data_dir is empty"));
  stdfs::path dir{std::string(data_dir)};
  if (!dir.is_absolute()) return std::unexpected(FfiError::invalid("data_dir must be an absolute path"));

  logging::LogSettings log_settings;
  if (config.log_dir) log_settings.log_dir = config.log_dir->text;
  log_settings.log_process = config.log_process;
  log_settings.log_level = config.log_level;
  log_settings.log_stderr = config.log_stderr;
  // Comes before the slot is looked at, so a repeated call applies new log settings even when the
  // engine is kept, and they remain if a later step fails.
  if (auto configured = logging::configure(log_settings); !configured) return std::unexpected(configured.error());

  if (config.test_keyring_file)
    return std::unexpected(FfiError::invalid("test_keyring_file is only accepted by debug builds"));
  std::optional<std::string> access_group;
  // A blank group counts as none and the rest is trimmed, so stray spaces do not make the context
  // look different below.
  if (config.keychain_access_group && !is_blank(*config.keychain_access_group))
    access_group = trimmed(*config.keychain_access_group);
  if (config.test_oauth_authority || config.test_outlook_imap)
    return std::unexpected(
        FfiError::invalid("test_oauth_authority and test_outlook_imap are only accepted by debug builds"));

  Ctx ctx{dir, access_group, MicrosoftEndpoints{}};
  // Declared outside the block so that the old engine survives the lock and can be released after
  // it.
  std::shared_ptr<Engine> previous;
  {
    EngineSlot& s = slot();
    // Held through the preparation and the swap, so two calls at once cannot both set up an
    // engine.
    std::lock_guard lock(s.mutex);
    if (s.engine) {
      if (same_context(s.engine->ctx(), ctx)) return {};
      if (s.engine->busy())
        return std::unexpected(FfiError(ErrorCode::Busy, "a job is running: cancel it before switching data directory"));
    }
    std::shared_ptr<EngineServices> services = engine_services();
    if (auto prepared = prepare(*services, ctx); !prepared) return std::unexpected(prepared.error());
    std::shared_ptr<Engine> fresh;
    try {
      fresh = std::make_shared<Engine>(ctx, services);
    } catch (const std::system_error&) {
      return std::unexpected(FfiError(ErrorCode::Storage, "cannot start the async runtime"));
    }
    // The last step, after all that can fail, so the slot goes straight from one working engine to
    // the next.
    previous = std::exchange(s.engine, std::move(fresh));
  }
  previous.reset();  // the old runtime stops outside the slot's lock
  log::event(log::Level::Info, "tolm_ffi::engine", "engine initialized", {{"version", kProgramVersion}});
  return {};
}

// Works before `init` too: both forms have the same top-level keys, with null or empty values when
// there is no engine. The slot is locked only to copy the pointer, so building the record does not
// hold up other calls.
std::string status_json() {
  std::shared_ptr<Engine> engine;
  {
    EngineSlot& s = slot();
    std::lock_guard lock(s.mutex);
    engine = s.engine;
  }
  std::optional<LastError> last = last_error();

  nlohmann::ordered_json out;
  out["initialized"] = engine != nullptr;
  out["version"] = std::string(kProgramVersion);
  out["sqlite_version"] = index::sqlite_version();
  if (engine) {
    out["data_dir"] = engine->ctx().data_dir.string();
    out["index_path"] = engine->ctx().index_path().string();
    out["keychain"] = engine->ctx().keychain_access_group ? "protected" : "legacy";
    std::vector<JobInfo> jobs = engine->jobs();
    // Taken from the same copy as the list below, so the flag and the listed states agree even if
    // the job ends meanwhile.
    bool busy = std::any_of(jobs.begin(), jobs.end(), [](const JobInfo& j) { return j.state == JobState::Running; });
    out["busy"] = busy;
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const JobInfo& job : jobs) list.push_back(job_json(job));
    out["jobs"] = std::move(list);
  } else {
    out["data_dir"] = nullptr;
    out["index_path"] = nullptr;
    out["keychain"] = nullptr;
    out["busy"] = false;
    out["jobs"] = nlohmann::ordered_json::array();
  }
  if (last) {
    nlohmann::ordered_json record;
    record["function"] = last->function;
    record["code"] = last->code;
    record["message"] = last->message;
    if (last->reason) record["reason"] = *last->reason;
    out["last_error"] = std::move(record);
  } else {
    out["last_error"] = nullptr;
  }
  // Compact, on one line. Bytes that are not valid UTF-8, which a path may contain, are replaced;
  // by default the library would throw.
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace engine

}  // namespace tolm::ffi
