// The restore job: the exported request checked and turned into a plan on
// the caller's thread (nothing written), then, on the job thread, sessions
// opened to the target account and the restore engine run over them — or, as
// a dry run, the same checks and report on one session with nothing written.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>

#include "core/error/ffi_error.h"
#include "core/index/index.h"
#include "ffi/job_spec.h"
#include "ffi/ops/backup_job.h"
#include "ffi/request_records.h"
#include "jobs/restore/restore_error.h"
#include "jobs/restore/restore_request.h"

namespace tolm::ffi::ops {

struct RestorePlan {
  std::optional<std::uint8_t> connections;  // 1-15 when given
  index::Account source;
  index::Account target;
  restore::RestoreRequest request;
  bool dry_run = false;
};

// "YYYY-MM" with a month from 01 to 12 (any year).
bool valid_month(std::string_view text);
// The names trimmed; code 1 "label_names: not a usable label name" for an
// empty one, one holding "/" or a control character.
std::expected<restore::SystemLabelNames, FfiError> checked_label_names(const LabelNamesIn& names);
// Index and store failures convert like index errors; the rest are code 1
// with the error's own text.
FfiError restore_error(const restore::RestoreError& error);

// Reads the index; writes nothing.
std::expected<RestorePlan, FfiError> plan_restore(const index::Index& index, std::string_view restore_json);

// The job's body; blocking. The report as the job's result.
std::expected<nlohmann::json, FfiError> run_restore(const Ctx& ctx, index::Index& writer, const RestorePlan& plan,
                                                   std::stop_token stop, const Connector& connector = {});

std::unique_ptr<JobSpec> restore_spec(RestorePlan plan, Connector connector = {});

}  // namespace tolm::ffi::ops
