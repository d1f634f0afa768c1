// Job starters.
#include "ffi/job_starters.h"

#include <functional>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/error/log.h"
#include "core/index/index.h"
#include "ffi/engine.h"
#include "ffi/errors.h"
#include "ffi/ops/context.h"

namespace tolm::ffi::starters {

namespace {

// Turns each start request into a planned job and hands it, with the index writer, to the engine's
// job thread. The JSON requests share start(), which checks for a running job, opens the writer,
// plans, checks the kind and spawns, returning at the first failure. run_now() walks the same
// steps itself, because it has no reply to build and must record refusals caused by a full disk.
// The writer is moved into spawn, so work that needs it has to come before that call.
std::expected<std::unique_ptr<index::Index>, FfiError> open_writer(const Engine& engine) {
  return ops::open_writer(engine.ctx());
}

using Planner = std::function<std::expected<JobPlan, FfiError>(index::Index&)>;

std::expected<std::string, FfiError> start(Engine& engine, JobKind kind, const Planner& plan) {
  if (engine.busy()) return std::unexpected(FfiError(ErrorCode::Busy, kBusyMessage));
  auto writer = open_writer(engine);
  if (!writer) return std::unexpected(writer.error());
  auto planned = plan(**writer);
  if (!planned) return std::unexpected(planned.error());
  // A missing spec and a spec of the wrong kind both throw, since the reply and the history would
  // otherwise name a job that is not the one running.
  if (!planned->spec || planned->spec->kind() != kind)
    throw std::logic_error("a planner returned a job of another kind");
  // A planner may supply extra reply members as an object; anything else becomes an empty object.
  // The keys set below overwrite members of the same name.
  nlohmann::json reply = planned->reply.is_object() ? planned->reply : nlohmann::json::object();
  reply["account_id"] = planned->account_id;
  reply["kind"] = job_kind_text(kind);
  auto job_id = engine.spawn(planned->account_id, std::move(*writer), std::move(planned->spec));
  if (!job_id) return std::unexpected(job_id.error());
  reply["job_id"] = *job_id;
  // Objects of nlohmann::json keep their keys sorted.
  return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::expected<void, FfiError> run_now(Engine& engine, std::int64_t account_id) {
  if (account_id < -1) return std::unexpected(FfiError::invalid("account_id must be -1 (due), 0 (all) or an id"));
  if (engine.busy()) return std::unexpected(FfiError(ErrorCode::Busy, kBusyMessage));
  // Spawn and the history know no -1: a run of the due accounts goes under scope 0, while the
  // planner still receives -1.
  const std::int64_t scope = account_id < 0 ? 0 : account_id;
  // A backup the full disk keeps from starting is a backup that failed on
  // it: the history tells of it as of one stopped there.
  auto refused = [&](FfiError error) -> std::expected<void, FfiError> {
    // Only a full disk is written to the history; other refusals just go back to the caller.
    if (error.reason && *error.reason == kDiskFullReason) engine.record_refused(scope, JobKind::Backup, error);
    return std::unexpected(std::move(error));
  };
  auto writer = open_writer(engine);
  if (!writer) return refused(writer.error());
  auto planned = engine.services().plan_backup(**writer, account_id);
  if (!planned) return refused(planned.error());
  if (!planned->spec || planned->spec->kind() != JobKind::Backup)
    throw std::logic_error("a planner returned a job of another kind");
  // Backups the full disk kept from opening runs are told in the history
  // first; a disk still too full for that refuses this one too.
  if (auto told = engine.write_full_disk_stretch(**writer); !told) {
    if (told.error().reason && *told.error().reason == kDiskFullReason) return refused(told.error());
    // Any other failure to write them is logged and the backup still starts.
    log::event(log::Level::Warn, "tolm_ffi::engine", "full-disk refusals not written yet",
               {{"code", told.error().code}});
  }
  auto job_id = engine.spawn(scope, std::move(*writer), std::move(planned->spec));
  // Spawn failures take the same path, so a disk that fills up this late is recorded too.
  if (!job_id) return refused(job_id.error());
  return {};
}

std::expected<std::string, FfiError> restore(Engine& engine, std::string_view restore_json) {
  return start(engine, JobKind::Restore,
               [&](index::Index& writer) { return engine.services().plan_restore(writer, restore_json); });
}

std::expected<std::string, FfiError> verify(Engine& engine, std::string_view verify_json) {
  return start(engine, JobKind::Verify,
               [&](index::Index& writer) { return engine.services().plan_verify(writer, verify_json); });
}

std::expected<std::string, FfiError> import(Engine& engine, std::string_view import_json) {
  return start(engine, JobKind::Import,
               [&](index::Index& writer) { return engine.services().plan_import(writer, import_json); });
}

std::expected<std::string, FfiError> delete_backup(Engine& engine, std::string_view delete_json) {
  // The only planner here that also takes the engine's context.
  return start(engine, JobKind::DeleteBackup, [&](index::Index& writer) {
    return engine.services().plan_delete_backup(engine.ctx(), writer, delete_json);
  });
}

std::expected<std::string, FfiError> delete_from_sink(Engine& engine, std::string_view delete_json) {
  return start(engine, JobKind::DeleteFromDestination,
               [&](index::Index& writer) { return engine.services().plan_delete_from_sink(writer, delete_json); });
}

}  // namespace tolm::ffi::starters
