// The import job: mbox files read into an offline account by the importer,
// then, when asked and not cancelled, the upload step over the destinations
// in use. Its result is {"account_id", "report", "sinks"}.
//
// Blocking; the job thread runs it with the job's index writer and store.
#pragma once

#include <expected>
#include <memory>
#include <stop_token>

#include <nlohmann/json.hpp>

#include "core/error/ffi_error.h"
#include "core/index/index.h"
#include "core/store/local_store.h"
#include "ffi/import/import_plan.h"
#include "ffi/job_spec.h"

namespace tolm::ffi::ops {

std::expected<nlohmann::json, FfiError> run_import(const Ctx& ctx, index::Index& writer, store::LocalStore& store,
                                                   const import::ImportJob& job, JobPhase& phase, std::stop_token stop);

// The job as the engine runs it.
std::unique_ptr<JobSpec> import_spec(import::ImportJob job);

}  // namespace tolm::ffi::ops
