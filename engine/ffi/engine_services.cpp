// Built-in services: the store directory, and strict decoding of job
// requests ahead of planners that live in other modules.
#include "ffi/engine_services.h"

#include <chrono>
#include <mutex>

#include <fmt/format.h>

#include "core/error/log.h"
#include "core/schedule/due.h"
#include "core/store/local_store.h"
#include "core/store/recovery.h"
#include "ffi/errors.h"
#include "ffi/ops/backup_job.h"
#include "ffi/import/import_plan.h"
#include "ffi/ops/deletion_jobs.h"
#include "ffi/ops/import_job.h"
#include "ffi/ops/restore_job.h"
#include "ffi/ops/verify_job.h"
#include "ffi/request_records.h"

namespace tolm::ffi {

namespace {

// Keeps the process's one replaceable services object and supplies the default behaviour behind
// it: opening and binding the store, closing runs after a cancellation, and turning requests into
// a JobPlan. The planners share one shape: a function of the job's own module checks the request
// against the writer index, its failure goes back to the caller, and its result is split into job
// spec, account id and reply fields. Running the plan is left to the caller. The slot's mutex
// guards only the pointer, not the work done through it.
struct Slot {
  std::mutex mutex;
  std::shared_ptr<EngineServices> services = std::make_shared<EngineServices>();
};

// The first call constructs the slot, and the language makes that construction thread-safe.
// Because it is never destroyed, a thread still running during process exit can lock the mutex.
Slot& slot() {
  static Slot* instance = new Slot();  // lives until the process ends
  return *instance;
}

}  // namespace

// There is no default case, so a compiler can warn when a new kind lacks a word; the return after
// the switch answers only for values outside the enumeration.
const char* job_kind_text(JobKind kind) {
  switch (kind) {
    case JobKind::Backup: return "backup";
    case JobKind::Restore: return "restore";
    case JobKind::DeleteBackup: return "delete_backup";
    case JobKind::DeleteFromDestination: return "delete_from_destination";
    case JobKind::Import: return "import";
    case JobKind::Verify: return "verify";
  }
  return "backup";
}

FfiError not_available(std::string_view what) {
  return FfiError(ErrorCode::Unsupported, fmt::format("{} is not available in this build", what));
}

std::expected<void, FfiError> EngineServices::open_store(const Ctx& ctx) {
  // Only the outcome counts here: the opened store is dropped on return, and bind_identity opens
  // its own.
  auto opened = store::LocalStore::open(ctx.store_dir());
  if (!opened) return std::unexpected(FfiError(ErrorCode::Storage, "store: " + opened.error().message()));
  return {};
}

std::expected<void, FfiError> EngineServices::bind_identity(const Ctx& ctx, index::Index& writer) {
  auto store = store::LocalStore::open(ctx.store_dir());
  if (!store) return std::unexpected(FfiError(ErrorCode::Storage, "store: " + store.error().message()));
  auto bound = recovery::bind_identity(writer, *store);
  if (!bound) return std::unexpected(FfiError(ErrorCode::Storage, bound.error().message()));
  return {};
}

// The closing time comes from the system clock at this point, not from the caller's text. With no
// return value, a failure can only be logged, and the runs may then still show as running.
void EngineServices::close_stopped_runs(index::Index& writer, std::string_view) {
  if (auto closed = writer.close_stopped_runs(std::chrono::system_clock::now()); !closed)
    log::event(log::Level::Error, "tolm_ffi::engine", "cannot close the runs of a cancelled job",
               {{"error", closed.error().message()}});
}

std::expected<JobPlan, FfiError> EngineServices::plan_backup(index::Index& writer, std::int64_t account_id) {
  std::vector<index::Account> accounts;
  if (account_id == -1) {
    auto due = schedule::due_now(writer, std::chrono::system_clock::now());
    if (!due) return std::unexpected(from_index_error(due.error()));
    if (due->accounts.empty()) {
      // A wait of Wait::max() stands for no next time, so it gets the plain message. The cast cuts
      // off fractions: 90.9 s reads as "90 s", and 900 ms as "0 s".
      if (due->next_in && *due->next_in != schedule::Wait::max())
        return std::unexpected(FfiError(
            ErrorCode::NotFound,
            fmt::format("no account is due; the next one in {} s",
                        std::chrono::duration_cast<std::chrono::seconds>(*due->next_in).count())));
      return std::unexpected(FfiError(ErrorCode::NotFound, "no account is due"));
    }
    accounts = std::move(due->accounts);
  } else {
    auto chosen = ops::backup_accounts(writer, account_id);
    if (!chosen) return std::unexpected(chosen.error());
    accounts = std::move(*chosen);
  }
  JobPlan plan;
  plan.spec = ops::backup_spec(std::move(accounts));
  // The due-now request -1 is recorded under 0, the id for all accounts; 0 and 7 stay as they are.
  plan.account_id = account_id < 0 ? 0 : account_id;
  return plan;
}

std::expected<JobPlan, FfiError> EngineServices::plan_restore(index::Index& writer, std::string_view restore_json) {
  auto planned = ops::plan_restore(writer, restore_json);
  if (!planned) return std::unexpected(planned.error());
  JobPlan plan;
  plan.account_id = planned->source.id;
  // The reply fields must be copied before restore_spec takes the whole plan by move below; read
  // afterwards, they would come from a moved-from object.
  plan.reply["dry_run"] = planned->dry_run;
  plan.reply["folders"] = planned->request.folder_ids.size();
  plan.reply["to_folder"] = planned->request.to_folder;
  plan.spec = ops::restore_spec(std::move(*planned));
  return plan;
}

std::expected<JobPlan, FfiError> EngineServices::plan_verify(index::Index& writer, std::string_view verify_json) {
  auto planned = ops::plan_verify(writer, verify_json);
  if (!planned) return std::unexpected(planned.error());
  JobPlan plan;
  // Moving out the spec leaves the account and the deep flag intact, so both can still be read
  // below.
  plan.spec = std::move(planned->spec);
  plan.account_id = planned->account.id;
  plan.reply = nlohmann::json{{"account_id", planned->account.id}, {"deep", planned->deep}};
  return plan;
}

std::expected<JobPlan, FfiError> EngineServices::plan_import(index::Index& writer, std::string_view import_json) {
  auto planned = import::plan_import(writer, import_json, std::chrono::system_clock::now());
  if (!planned) return std::unexpected(planned.error());
  // Summed while the file list is still here, since import_spec takes it away below. Two files of
  // 1000 and 500 bytes give 1500; no files give 0.
  std::uint64_t total_bytes = 0;
  for (const auto& file : planned->files) total_bytes += file.size;
  JobPlan plan;
  plan.account_id = planned->account_id;
  plan.reply["created"] = planned->created;
  plan.reply["files"] = planned->files.size();
  plan.reply["total_bytes"] = total_bytes;
  plan.spec = ops::import_spec(std::move(*planned));
  return plan;
}

std::expected<JobPlan, FfiError> EngineServices::plan_delete_backup(const Ctx& ctx, index::Index& writer,
                                                                    std::string_view delete_json) {
  auto planned = ops::plan_delete_backup(ctx, writer, delete_json);
  if (!planned) return std::unexpected(planned.error());
  JobPlan plan;
  plan.spec = std::move(planned->spec);
  plan.account_id = planned->account_id;
  // Replaces the plan's default empty object as a whole, so a field set on it earlier would be
  // lost.
  plan.reply = std::move(planned->reply);
  return plan;
}

std::expected<JobPlan, FfiError> EngineServices::plan_delete_from_sink(index::Index& writer,
                                                                       std::string_view delete_json) {
  auto planned = ops::plan_delete_from_sink(writer, delete_json);
  if (!planned) return std::unexpected(planned.error());
  JobPlan plan;
  plan.spec = std::move(planned->spec);
  plan.account_id = planned->account_id;
  plan.reply = std::move(planned->reply);
  return plan;
}

// Hands out a shared reference, so a caller may go on using the services it got after
// set_engine_services has installed others.
std::shared_ptr<EngineServices> engine_services() {
  Slot& s = slot();
  std::lock_guard lock(s.mutex);
  return s.services;
}

void set_engine_services(std::shared_ptr<EngineServices> services) {
  Slot& s = slot();
  std::lock_guard lock(s.mutex);
  // The previous services lose this reference while the mutex is held. If it was the last one,
  // their destructor runs here and must not call engine_services(), which would lock the same
  // mutex again.
  s.services = std::move(services);
}

}  // namespace tolm::ffi
