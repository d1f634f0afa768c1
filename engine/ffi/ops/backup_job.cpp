/*
 * Reads new mail for each chosen account in turn, then uploads, and builds one JSON report from
 * both steps. backup_accounts picks the accounts, BackupSpec moves the blocking work to a thread
 * of its own, and backup drives the two phases there. Failures come in two kinds: an account that
 * cannot be connected becomes a failed entry and the loop goes on, while a storage failure or a
 * cancel ends the whole job. The run ids gathered while reading are handed to the upload step.
 */
#include "ffi/ops/backup_job.h"

#include <chrono>
#include <map>

#include <fmt/format.h>

#include "core/error/log.h"
#include "ffi/errors.h"
#include "ffi/ops/blocking_work.h"
#include "ffi/ops/checks.h"
#include "ffi/ops/connect.h"
#include "ffi/ops/context.h"
#include "ffi/ops/upload_step.h"
#include "jobs/sync/sync_engine.h"

namespace tolm::ffi::ops {
namespace {

using Json = nlohmann::ordered_json;

// `reason` is left out when there is none, whereas AccountResult::to_json writes its empty fields
// as null.
Json error_record(const FfiError& error) {
  Json out = Json::object();
  out["code"] = error.code;
  out["message"] = error.message;
  if (error.reason) out["reason"] = *error.reason;
  return out;
}

// One account's entry in the report. The defaults describe a failure that read nothing, so
// record_no_connection sets only the ids, the error count and the error.
struct AccountResult {
  std::int64_t account_id = 0;
  std::optional<std::int64_t> run_id;
  std::string status = "failed";
  std::uint64_t new_messages = 0;
  std::uint64_t known_messages = 0;
  std::uint64_t bytes_down = 0;
  std::uint64_t errors = 0;
  std::optional<FfiError> error;

  Json to_json() const {
    Json out = Json::object();
    out["account_id"] = account_id;
    out["run_id"] = run_id ? Json(*run_id) : Json(nullptr);
    out["status"] = status;
    out["new_messages"] = new_messages;
    out["known_messages"] = known_messages;
    out["bytes_down"] = bytes_down;
    out["errors"] = errors;
    out["error"] = error ? error_record(*error) : Json(nullptr);
    return out;
  }
};

// An account that could not be connected: a run opened and closed failed at
// one instant, with an account-level "connect" error row.
std::expected<AccountResult, FfiError> record_no_connection(index::Index& writer, const index::Account& account,
                                                            const FfiError& failure) {
  log::event(log::Level::Warn, "tolm_ffi::ops", "backup skipped: no connection",
             {{"account_id", account.id}, {"code", failure.code}});
  const auto now = std::chrono::system_clock::now();
  // One transaction: a failure between these writes must not leave a run
  // that shows as still running.
  auto changes = writer.begin_changes();
  if (!changes) return std::unexpected(from_index_error(changes.error()));
  auto run = writer.start_run(account.id, index::RunKind::Backup, now);
  if (!run) return std::unexpected(from_index_error(run.error()));
  // The error row gets the short reason, or a fixed text without one; the full message travels
  // only in the result's `error`.
  const std::string detail = failure.reason ? *failure.reason : "cannot connect or log in";
  if (auto recorded = writer.record_error(*run, index::ErrorTarget{account.id, {}, {}, {}}, "connect", detail, now);
      !recorded)
    return std::unexpected(from_index_error(recorded.error()));
  // The run is stored with zeroed counters, as no folder was opened; the single error is counted
  // in the report entry below.
  if (auto finished = writer.finish_run(*run, index::RunStatus::Failed, index::RunCounters{}, now); !finished)
    return std::unexpected(from_index_error(finished.error()));
  if (auto committed = changes->commit(); !committed) return std::unexpected(from_index_error(committed.error()));
  // Returned as a value and not as an error, which is what lets backup() go on to the next
  // account.
  AccountResult result;
  result.account_id = account.id;
  result.run_id = *run;
  result.errors = 1;
  result.error = failure;
  return result;
}

// What the job ends with once it is cancelled; the job runner shows the job
// as cancelled and never reads this.
FfiError cancelled() { return FfiError(ErrorCode::Internal, "cancelled"); }

// Backs up one account. A result, even a failed one, lets the job continue; an error returned from
// here ends it.
std::expected<AccountResult, FfiError> backup_account(const Ctx& ctx, index::Index& writer, store::LocalStore& store,
                                                      const index::Account& account, std::stop_token stop,
                                                      const Connector& connector) {
  // An empty std::function converts to false, so the default `{}` means the real connect; tests
  // pass a function instead.
  auto session = connector ? connector(ctx, account, stop) : connect(ctx, account, stop);
  // A connection cut short by the cancel is no connection failure: nothing
  // is recorded, and no run is opened for an account the job never started.
  if (stop.stop_requested()) return std::unexpected(cancelled());
  if (!session) return record_no_connection(writer, account, session.error());
  // The login worked, so a "connect" error left by an earlier attempt no longer applies. It is
  // cleared before reading starts, whatever the outcome of the run.
  if (auto cleared = writer.clear_error(index::ErrorTarget{account.id, {}, {}, {}}, "connect"); !cleared)
    return std::unexpected(from_index_error(cleared.error()));

  // The session gets the token as well as the engine, so that a cancel can also reach waits inside
  // the connection.
  session->set_stop_token(stop);
  sync::SyncEngine engine(writer, store);
  auto outcome = engine.run_account(account.id, *session, stop);
  if (!outcome) {
    // A full disk is told apart: the windows say so, and the backup goes on
    // by itself once there is room again.
    const bool full = outcome.error().no_space();
    // Lack of space takes precedence: with a full disk the index error is not looked at, so the
    // index is not noted as damaged on that account.
    std::optional<std::string> reason = full ? std::optional<std::string>(kDiskFullReason) : std::nullopt;
    if (const auto* index_error = outcome.error().any_index_error(); index_error && !full) {
      reason = index_failure_reason(*index_error);
      // A damaged index is written no more: the next backup would write
      // into it again.
      if (index_error->damaged()) note_damaged_index(ctx);
    }
    return std::unexpected(
        FfiError(ErrorCode::Storage, "local storage failure: " + outcome.error().message(), std::move(reason)));
  }
  // After a cancel the goodbye is skipped, as it would be one more exchange with the server to
  // wait for.
  if (!stop.stop_requested()) (void)session->logout();

  AccountResult result;
  result.account_id = account.id;
  result.run_id = outcome->run_id;
  result.status = std::string(index::word(outcome->status));
  result.new_messages = outcome->counters.new_messages;
  result.known_messages = outcome->counters.known;
  result.bytes_down = outcome->counters.bytes;
  // Failed folders and other errors are added up: 2 failed folders and 3 errors are reported as 5.
  result.errors = outcome->counters.folders_failed + outcome->counters.errors;
  return result;
}

// Owns the account list and the connector for the length of the job. The accounts are the rows
// chosen when the spec was built; they are not read again when it runs.
class BackupSpec final : public JobSpec {
 public:
  BackupSpec(std::vector<index::Account> accounts, Connector connector)
      : accounts_(std::move(accounts)), connector_(std::move(connector)) {}
  JobKind kind() const override { return JobKind::Backup; }

  asio::awaitable<JobResult> run(JobEnv& env) override {
    JobEnv* job = &env;
    // The lambda holds plain pointers to this spec and to the environment. That works because the
    // await below ends only after the work has returned.
    std::function<JobResult(std::stop_token)> work = [this, job](std::stop_token stop) -> JobResult {
      // Opened on the work's thread and closed when the lambda returns, so the store exists only
      // while the backup runs.
      auto store = open_store(job->ctx);
      if (!store) return std::unexpected(store.error());
      auto report = backup(job->ctx, job->index, *store, accounts_, job->phase, stop, connector_);
      if (!report) return std::unexpected(report.error());
      // The report is built as ordered_json; converting it to plain json gives up the insertion
      // order, as that type sorts its keys.
      return nlohmann::json(std::move(*report));
    };
    // Kept in a named local before the co_return, for the compiler problem described in
    // blocking_work.h.
    JobResult result = co_await blocking_work<JobResult>(std::move(work));
    co_return result;
  }

 private:
  std::vector<index::Account> accounts_;
  Connector connector_;
};

}  // namespace

std::expected<std::vector<index::Account>, FfiError> backup_accounts(const index::Index& index,
                                                                     std::int64_t account_id) {
  if (account_id == 0) {
    auto all = index.accounts();
    if (!all) return std::unexpected(from_index_error(all.error()));
    std::vector<index::Account> chosen;
    // Disabled and offline accounts are passed over silently here, while naming one by id below is
    // an error.
    for (auto& account : *all)
      if (account.enabled && account.provider != "mbox") chosen.push_back(std::move(account));
    return chosen;
  }
  auto found = account(index, account_id);
  if (!found) return std::unexpected(found.error());
  // Tested before `enabled`, so a disabled offline account is reported as offline, which enabling
  // it would not change.
  if (found->provider == "mbox") return std::unexpected(offline_error());
  if (!found->enabled) return std::unexpected(FfiError::invalid(fmt::format("account {} is disabled", account_id)));
  return std::vector<index::Account>{std::move(*found)};
}

std::expected<Json, FfiError> backup(const Ctx& ctx, index::Index& writer, store::LocalStore& store,
                                     const std::vector<index::Account>& accounts, JobPhase& phase,
                                     std::stop_token stop, const Connector& connector) {
  phase.set("read");
  Json results = Json::array();
  // Account id to run id, for the upload step. A failed connection has a run too, so its account
  // is in the map.
  std::map<std::int64_t, std::int64_t> runs;
  for (const auto& account : accounts) {
    if (stop.stop_requested()) return std::unexpected(cancelled());
    auto result = backup_account(ctx, writer, store, account, stop, connector);
    // Entries already collected are dropped with the error: the job then ends with the failure and
    // no partial report.
    if (!result) return std::unexpected(result.error());
    if (result->run_id) runs[account.id] = *result->run_id;
    results.push_back(result->to_json());
  }
  // Checked again after the loop because a cancel during the last account can still yield an
  // ordinary result; without this the upload would begin for a cancelled job.
  if (stop.stop_requested()) return std::unexpected(cancelled());
  phase.set("upload");
  auto sinks = upload(ctx, writer, store, runs, stop);
  if (!sinks) return std::unexpected(sinks.error());
  if (stop.stop_requested()) return std::unexpected(cancelled());
  Json report = Json::object();
  report["accounts"] = std::move(results);
  report["sinks"] = std::move(*sinks);
  return report;
}

std::unique_ptr<JobSpec> backup_spec(std::vector<index::Account> accounts, Connector connector) {
  return std::make_unique<BackupSpec>(std::move(accounts), std::move(connector));
}

}  // namespace tolm::ffi::ops
