// Deleting saved mail through the exported functions: the planners that
// accept a deletion request, and the job bodies that carry it out with the
// deletion engine (jobs/deletion).
//
// Planning a backup deletion changes state at once: the account is marked as
// being deleted (disabled; every account operation refuses it from then on)
// and only then is its keychain secret removed, so a failure to mark it never
// leaves an active account without its secret. Cancelling the job does not
// undo either; planning the deletion again continues it.
//
// Planners: the caller's thread with the writer index. Job bodies: the job
// thread (blocking; destinations and the disk), holding the writer.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <stop_token>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error/ffi_error.h"
#include "core/index/index.h"
#include "core/store/local_store.h"
#include "ffi/job_spec.h"
#include "jobs/deletion/delete_error.h"

namespace tolm::ffi::ops {

// Index failures like any index error; store failures code 7 "store: …";
// the refusal to delete from a destination still in use code 1 with the
// reason "account_on_destination".
FfiError delete_error(const deletion::DeleteError& error);

// Removes one keychain item (a missing one counts as removed); tests replace
// the keychain.
using KeychainRemove = std::function<std::expected<void, FfiError>(std::string_view reference)>;

struct DeletePlan {
  std::unique_ptr<JobSpec> spec;
  std::int64_t account_id = 0;
  // Keys of the job-start reply beside job_id, kind and account_id:
  // "from_destinations" of a backup deletion, "sink_id" of a deletion from
  // one destination.
  nlohmann::json reply = nlohmann::json::object();
};

// delete_json: {"account_id", "from_destinations"?}. Marks the account as
// being deleted, then removes its keychain secret.
std::expected<DeletePlan, FfiError> plan_delete_backup(const Ctx& ctx, index::Index& writer,
                                                       std::string_view delete_json,
                                                       const KeychainRemove& remove = {});

// delete_json: {"account_id", "sink_id"}. Changes nothing.
std::expected<DeletePlan, FfiError> plan_delete_from_sink(const index::Index& writer, std::string_view delete_json);

// The backup deletion job: the account's files on the destinations holding
// them (when asked; a destination that cannot be opened is a failed result
// and holds the local deletion back), then its local data. The deletion
// report.
std::expected<nlohmann::json, FfiError> delete_backup(const Ctx& ctx, index::Index& writer, store::LocalStore& store,
                                                      std::int64_t account_id, bool from_destinations,
                                                      JobPhase& phase, std::stop_token stop);

// The deletion from one destination; the destination's result.
std::expected<nlohmann::json, FfiError> delete_from_sink(const Ctx& ctx, index::Index& writer,
                                                         const store::LocalStore& store, std::int64_t account_id,
                                                         std::int64_t sink_id, JobPhase& phase, std::stop_token stop);

}  // namespace tolm::ffi::ops
