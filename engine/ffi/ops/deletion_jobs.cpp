/*
 * Turns deletion requests into jobs and runs those jobs through the deletion engine. A planner
 * parses the JSON, checks it against the index and returns a spec that carries only ids and a
 * flag. When the job runs, the spec opens the store and calls the matching job body, which looks
 * up the destinations again, opens them and hands them to the engine as targets. The engine's
 * report comes back as JSON, and its errors pass through one conversion, so planners and jobs
 * refuse the same situation alike.
 */
#include "ffi/ops/deletion_jobs.h"

#include <chrono>
#include <vector>

#include <fmt/format.h>

#include "core/error/log.h"
#include "ffi/errors.h"
#include "ffi/keychain/keychain.h"
#include "ffi/ops/blocking_work.h"
#include "ffi/ops/checks.h"
#include "ffi/ops/context.h"
#include "ffi/ops/open_sink.h"
#include "ffi/request_records.h"
#include "jobs/deletion/deletion.h"

namespace tolm::ffi::ops {
namespace {

constexpr const char* kTarget = "tolm_ffi::ops";

FfiError no_destination(std::int64_t sink_id) {
  return FfiError(ErrorCode::NotFound, fmt::format("no destination {}", sink_id));
}

// Scans all destination rows for the id and moves the match out of the local list. An index that
// cannot be read stays an index error and is not reported as a missing destination.
std::expected<index::SinkRow, FfiError> sink_row(const index::Index& index, std::int64_t sink_id) {
  auto rows = index.sinks();
  if (!rows) return std::unexpected(from_index_error(rows.error()));
  for (auto& row : *rows)
    if (row.id == sink_id) return std::move(row);
  return std::unexpected(no_destination(sink_id));
}

// Shared by the planner's own check and by the engine's StillRouted error, so the caller sees the
// same refusal whether the route is found at planning or only while the job runs.
FfiError still_routed_error() {
  return FfiError(ErrorCode::InvalidArgument, "the account still backs up to this destination: stop it first",
                  "account_on_destination");
}

// The parser throws on malformed text, so this is only for reports the deletion engine has just
// written, never for request input.
nlohmann::json parsed(const std::string& text) { return nlohmann::json::parse(text); }

// Carries a planned backup deletion to the job thread. It holds ids and no handles, because the
// store is opened only when the job runs and the index writer comes from the job's environment.
class DeleteBackupSpec final : public JobSpec {
 public:
  DeleteBackupSpec(std::int64_t account_id, bool from_destinations)
      : account_id_(account_id), from_destinations_(from_destinations) {}
  JobKind kind() const override { return JobKind::DeleteBackup; }

  asio::awaitable<JobResult> run(JobEnv& env) override {
    JobEnv* job = &env;
    // The work captures plain pointers to this spec and to the environment, so both must outlive
    // it; the coroutine waits for its result before it returns.
    std::function<JobResult(std::stop_token)> work = [this, job](std::stop_token stop) -> JobResult {
      auto store = open_store(job->ctx);
      if (!store) return std::unexpected(store.error());
      return delete_backup(job->ctx, job->index, *store, account_id_, from_destinations_, job->phase, stop);
    };
    JobResult result = co_await blocking_work<JobResult>(std::move(work));
    co_return result;
  }

 private:
  std::int64_t account_id_;
  bool from_destinations_;
};

// The counterpart for one destination. It opens the local store as well, since the engine needs it
// even when the files to remove are remote.
class DeleteFromSinkSpec final : public JobSpec {
 public:
  DeleteFromSinkSpec(std::int64_t account_id, std::int64_t sink_id) : account_id_(account_id), sink_id_(sink_id) {}
  JobKind kind() const override { return JobKind::DeleteFromDestination; }

  asio::awaitable<JobResult> run(JobEnv& env) override {
    JobEnv* job = &env;
    std::function<JobResult(std::stop_token)> work = [this, job](std::stop_token stop) -> JobResult {
      auto store = open_store(job->ctx);
      if (!store) return std::unexpected(store.error());
      return delete_from_sink(job->ctx, job->index, *store, account_id_, sink_id_, job->phase, stop);
    };
    JobResult result = co_await blocking_work<JobResult>(std::move(work));
    co_return result;
  }

 private:
  std::int64_t account_id_;
  std::int64_t sink_id_;
};

}  // namespace

FfiError delete_error(const deletion::DeleteError& error) {
  switch (error.kind()) {
    // The pointer is followed unchecked: an error of kind Index must carry its index error.
    case deletion::DeleteError::Kind::Index: return from_index_error(*error.index_error());
    case deletion::DeleteError::Kind::Store: return FfiError(ErrorCode::Storage, "store: " + error.message());
    case deletion::DeleteError::Kind::StillRouted: return still_routed_error();
  }
  // Reached only by a kind that has no case above.
  return FfiError(ErrorCode::Internal, error.message());
}

std::expected<DeletePlan, FfiError> plan_delete_backup(const Ctx& ctx, index::Index& writer,
                                                       std::string_view delete_json, const KeychainRemove& remove) {
  auto request = parse_delete_backup(delete_json);
  if (!request) return std::unexpected(request.error());
  // This copy of the row is taken before the account is marked, and the keychain reference used
  // further down comes from it.
  auto found = account(writer, request->account_id);
  if (!found) return std::unexpected(found.error());

  // Marked first: should marking fail, the account is still active and must
  // keep its secret. Once marked, it is disabled and refused everywhere, so
  // losing the secret afterwards costs nothing; a failed removal is reported
  // and planning the deletion again removes it.
  if (auto begun = writer.begin_account_deletion(found->id, std::chrono::system_clock::now()); !begun)
    return std::unexpected(from_index_error(begun.error()));
  // An empty reference means there is no secret to remove. An empty remove function selects the
  // real keychain with the context's access group.
  if (!found->keyring_ref.empty()) {
    auto removed = remove ? remove(found->keyring_ref) : secrets::os::remove(ctx.keychain_access_group, found->keyring_ref);
    if (!removed) return std::unexpected(removed.error());
  }
  log::event(log::Level::Info, kTarget, "backup deletion requested",
             {{"account_id", found->id}, {"from_destinations", request->from_destinations}});
  return DeletePlan{std::make_unique<DeleteBackupSpec>(found->id, request->from_destinations), found->id,
                    nlohmann::json{{"from_destinations", request->from_destinations}}};
}

// The checks run from the account to the route: unknown account, account already being deleted,
// unknown destination, then a destination the account still backs up to. The first that applies is
// the answer, and the const index keeps planning free of changes.
std::expected<DeletePlan, FfiError> plan_delete_from_sink(const index::Index& writer, std::string_view delete_json) {
  auto request = parse_sink_delete(delete_json);
  if (!request) return std::unexpected(request.error());
  auto found = account(writer, request->account_id);
  if (!found) return std::unexpected(found.error());
  if (auto active = not_deleting(*found); !active) return std::unexpected(active.error());
  auto row = sink_row(writer, request->sink_id);
  if (!row) return std::unexpected(row.error());
  auto routed = writer.is_account_on_sink(found->id, row->id);
  if (!routed) return std::unexpected(from_index_error(routed.error()));
  if (*routed) return std::unexpected(still_routed_error());
  log::event(log::Level::Info, kTarget, "deletion from a destination requested",
             {{"account_id", found->id}, {"sink_id", row->id}});
  return DeletePlan{std::make_unique<DeleteFromSinkSpec>(found->id, row->id), found->id,
                    nlohmann::json{{"sink_id", row->id}}};
}

std::expected<nlohmann::json, FfiError> delete_backup(const Ctx& ctx, index::Index& writer, store::LocalStore& store,
                                                      std::int64_t account_id, bool from_destinations,
                                                      JobPhase& phase, std::stop_token stop) {
  phase.set("delete");
  // opened and opened_ids grow together, so the same position in both names one destination. With
  // holding ids 4 and 7, where 4 opens and 7 has no row, opened_ids is {4} and unavailable gets
  // one entry for 7.
  std::vector<OpenedSink> opened;
  std::vector<std::int64_t> opened_ids;
  std::vector<deletion::SinkDeletion> unavailable;
  if (from_destinations) {
    auto found = account(writer, account_id);
    if (!found) return std::unexpected(found.error());
    std::vector<std::int64_t> holding;
    // An account without a slug leaves holding empty, so the loop below does not run; that is what
    // makes its use of the slug valid.
    if (found->slug) {
      auto held = writer.sinks_holding(*found->slug);
      if (!held) return std::unexpected(from_index_error(held.error()));
      holding = std::move(*held);
    }
    auto rows = writer.sinks();
    if (!rows) return std::unexpected(from_index_error(rows.error()));
    opened.reserve(holding.size());
    for (const auto sink_id : holding) {
      if (stop.stop_requested()) break;
      // Starts as the refusal and is replaced only when a row matches. A destination whose row is
      // gone therefore takes the same path as one that fails to open.
      std::expected<OpenedSink, FfiError> sink = std::unexpected(no_destination(sink_id));
      for (const auto& row : *rows)
        if (row.id == sink_id) sink = open_sink(ctx, row);
      if (sink) {
        opened.push_back(std::move(*sink));
        opened_ids.push_back(sink_id);
        continue;
      }
      log::event(log::Level::Warn, kTarget, "destination not available for deletion", {{"sink_id", sink_id}});
      // Nothing was removed there, so every key the index records for the account on this
      // destination counts as left: three recorded keys give left = 3.
      auto keys = writer.account_remote_keys(sink_id, *found->slug);
      if (!keys) return std::unexpected(from_index_error(keys.error()));
      deletion::SinkDeletion failed;
      failed.sink_id = sink_id;
      failed.status = deletion::SinkDeleteStatus::Failed;
      failed.left = keys->size();
      failed.versioning = "unknown";
      failed.error = sink.error().message;
      unavailable.push_back(std::move(failed));
    }
  }
  // Targets hold the addresses of the opened sinks, so they are built only once that vector has
  // stopped growing; a reallocation after this point would leave them dangling.
  std::vector<upload::SinkTarget> targets;
  for (std::size_t i = 0; i < opened.size(); ++i)
    targets.push_back(upload::SinkTarget{opened[i].prefix, &opened[i].sink, opened_ids[i]});

  auto report = deletion::delete_account_backup(writer, store, account_id, from_destinations, targets,
                                                std::chrono::system_clock::now(), stop, std::move(unavailable));
  // Only an error of the engine as a whole fails the job here. Destinations that could not be
  // opened were passed in as results and do not end the job by themselves.
  if (!report) return std::unexpected(delete_error(report.error()));
  return parsed(deletion::to_json(*report));
}

// Looks the destination up again instead of relying on the planner, since it may have been removed
// or changed before the job started. Unlike the backup deletion, a destination that cannot be
// opened fails the whole job, as there is nothing else to do.
std::expected<nlohmann::json, FfiError> delete_from_sink(const Ctx& ctx, index::Index& writer,
                                                         const store::LocalStore& store, std::int64_t account_id,
                                                         std::int64_t sink_id, JobPhase& phase, std::stop_token stop) {
  phase.set("delete");
  auto row = sink_row(writer, sink_id);
  if (!row) return std::unexpected(row.error());
  auto sink = open_sink(ctx, *row);
  if (!sink) return std::unexpected(sink.error());
  if (auto found = account(writer, account_id); !found) return std::unexpected(found.error());
  // The target points into the local sink, which has to stay alive until the engine returns.
  const upload::SinkTarget target{sink->prefix, &sink->sink, sink_id};
  auto result = deletion::delete_account_from_sink(writer, store, account_id, target,
                                                   std::chrono::system_clock::now(), stop);
  if (!result) return std::unexpected(delete_error(result.error()));
  return parsed(deletion::to_json(*result));
}

}  // namespace tolm::ffi::ops
