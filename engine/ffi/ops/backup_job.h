// The backup job: each account's new mail read into the archive and the
// index (an account that cannot be reached is recorded and skipped), then the
// upload step over the destinations in use. Its report is the job's result.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error/ffi_error.h"
#include "core/index/index.h"
#include "core/store/local_store.h"
#include "ffi/job_spec.h"
#include "sources/imap/imap_source.h"

namespace tolm::ffi::ops {

// The accounts a run-now of `account_id` backs up: 0 → every enabled server
// account (possibly none); an id → that account, refused when it is offline
// or disabled.
std::expected<std::vector<index::Account>, FfiError> backup_accounts(const index::Index& index,
                                                                     std::int64_t account_id);

// How the job reaches an account's server; tests replace it. The stop token
// is the job's: a cancel cuts the connecting short.
using Connector =
    std::function<std::expected<imap::ImapSource, FfiError>(const Ctx&, const index::Account&, std::stop_token)>;

// Blocking; the job thread runs it. {"accounts": […], "sinks": […]}.
std::expected<nlohmann::ordered_json, FfiError> backup(const Ctx& ctx, index::Index& writer, store::LocalStore& store,
                                                       const std::vector<index::Account>& accounts, JobPhase& phase,
                                                       std::stop_token stop, const Connector& connector = {});

// The job as the engine runs it.
std::unique_ptr<JobSpec> backup_spec(std::vector<index::Account> accounts, Connector connector = {});

}  // namespace tolm::ffi::ops
