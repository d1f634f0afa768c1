// The operations the engine object and the job starters call into other
// modules for: preparing the store of a data directory, planning jobs,
// closing the runs of a cancelled job. One instance serves the process; a
// test installs its own (fake job bodies, a planner that counts calls).
//
// The built-in services decode every request strictly and refuse work whose
// module is not part of this build with code 10.
//
// Called on the exporting thread (planners, preparation) or the job thread
// (close_stopped_runs); implementations keep no unguarded state.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error/ffi_error.h"
#include "ffi/job_spec.h"

namespace tolm::ffi {

// A planned job: its description, the account it is recorded for, and the
// fields of the job-started reply other than `job_id` and `kind`.
struct JobPlan {
  std::unique_ptr<JobSpec> spec;
  std::int64_t account_id = 0;
  nlohmann::json reply = nlohmann::json::object();
};

class EngineServices {
 public:
  virtual ~EngineServices() = default;

  // Opens (creating) the archive store of a context; used on engine start
  // and before each job.
  virtual std::expected<void, FfiError> open_store(const Ctx& ctx);
  // Binds the store and the freshly opened writer index to each other; a
  // refusal's message is the binding's own text.
  virtual std::expected<void, FfiError> bind_identity(const Ctx& ctx, index::Index& writer);
  // After a cancellation: closes the runs the index still shows as running.
  virtual void close_stopped_runs(index::Index& writer, std::string_view now);

  // Planners. account_id: -1 due now, 0 all, > 0 one account.
  virtual std::expected<JobPlan, FfiError> plan_backup(index::Index& writer, std::int64_t account_id);
  virtual std::expected<JobPlan, FfiError> plan_restore(index::Index& writer, std::string_view restore_json);
  virtual std::expected<JobPlan, FfiError> plan_verify(index::Index& writer, std::string_view verify_json);
  virtual std::expected<JobPlan, FfiError> plan_import(index::Index& writer, std::string_view import_json);
  virtual std::expected<JobPlan, FfiError> plan_delete_backup(const Ctx& ctx, index::Index& writer,
                                                              std::string_view delete_json);
  virtual std::expected<JobPlan, FfiError> plan_delete_from_sink(index::Index& writer, std::string_view delete_json);
};

// The services in force (the built-in ones unless replaced).
std::shared_ptr<EngineServices> engine_services();
void set_engine_services(std::shared_ptr<EngineServices> services);

// Code 10 for an operation whose module is not part of this build.
FfiError not_available(std::string_view what);

}  // namespace tolm::ffi
