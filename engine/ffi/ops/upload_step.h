// The upload step at the end of a backup or an import job: every destination
// in use is opened; the ones that cannot be are recorded as not available
// this run, the others are mirrored by the uploader; one result per
// destination, by destination id, for the job's report.
//
// Blocking; the job thread calls it with the job's index writer and store.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <stop_token>

#include <nlohmann/json.hpp>

#include "core/error/ffi_error.h"
#include "core/index/index.h"
#include "core/store/local_store.h"
#include "ffi/job_spec.h"

namespace tolm::ffi::ops {

// The results as the report's "sinks" array. `runs`: account id → this
// job's run of the account.
std::expected<nlohmann::ordered_json, FfiError> upload(const Ctx& ctx, index::Index& writer,
                                                       const store::LocalStore& store,
                                                       const std::map<std::int64_t, std::int64_t>& runs,
                                                       std::stop_token stop);

}  // namespace tolm::ffi::ops
