/*
 * Runs an mbox import as an engine job: the spec opens the store, and the job body reads the files
 * through the importer and may then upload. The import's run id links the two phases, because the
 * upload is given the account together with that run. A failure in either phase ends the job with
 * an error instead of a result.
 */
#include "ffi/ops/import_job.h"

#include <functional>
#include <map>

#include "ffi/ops/blocking_work.h"
#include "ffi/ops/context.h"
#include "ffi/ops/upload_step.h"
#include "jobs/importer/importer.h"

namespace tolm::ffi::ops {
namespace {

class ImportSpec final : public JobSpec {
 public:
  explicit ImportSpec(import::ImportJob job) : job_(std::move(job)) {}
  JobKind kind() const override { return JobKind::Import; }
  // Hands out the same shared flag that the job body reads, so setting it from outside reaches the
  // job; it may be null.
  std::shared_ptr<std::atomic<bool>> stop_flag() const override { return job_.stop; }

  asio::awaitable<JobResult> run(JobEnv& env) override {
    JobEnv* job_env = &env;
    std::function<JobResult(std::stop_token)> work = [this, job_env](std::stop_token stop) -> JobResult {
      auto store = open_store(job_env->ctx);
      if (!store) return std::unexpected(store.error());
      return run_import(job_env->ctx, job_env->index, *store, job_, job_env->phase, stop);
    };
    JobResult result = co_await blocking_work<JobResult>(std::move(work));
    co_return result;
  }

 private:
  import::ImportJob job_;
};

}  // namespace

std::expected<nlohmann::json, FfiError> run_import(const Ctx& ctx, index::Index& writer, store::LocalStore& store,
                                                   const import::ImportJob& job, JobPhase& phase,
                                                   std::stop_token stop) {
  phase.set("read");
  // The job's flag (set by tolm_cancel) and the body's own stop request
  // both end the import between two entries.
  std::stop_source combined;
  // If a stop was already requested, the callback runs during this construction. It refers to
  // combined, which is declared first and so outlives it.
  std::stop_callback forward(stop, [&combined] { combined.request_stop(); });
  if (job.stop && job.stop->load()) combined.request_stop();

  importer::Importer importer(writer, store);
  // A batch is limited to 200 messages or 32 MiB (32 << 20 = 33554432 bytes), and a single message
  // to 256 MiB.
  importer.batch_messages = 200;
  importer.batch_bytes = 32u << 20;
  importer.max_message_bytes = 256u << 20;
  importer.format = job.format;
  importer.stop = combined.get_token();
  auto report = importer.run(job.account_id, job.files);
  if (!report) return std::unexpected(import::import_error(report.error()));

  // Stays an empty array when no upload is asked for or the import was cancelled, so the result
  // has the sinks key either way.
  nlohmann::json sinks = nlohmann::json::array();
  // The flag is read again because it may have been set after the importer made its report; the
  // upload is then skipped.
  const bool cancelled = report->cancelled || (job.stop && job.stop->load());
  if (job.upload && !cancelled) {
    phase.set("upload");
    const std::map<std::int64_t, std::int64_t> runs{{job.account_id, report->run_id}};
    auto uploaded = upload(ctx, writer, store, runs, stop);
    if (!uploaded) return std::unexpected(uploaded.error());
    sinks = *uploaded;
  }
  // nlohmann::json keeps object keys sorted, as job results are read.
  nlohmann::json result;
  result["account_id"] = job.account_id;
  result["report"] = importer::to_json(*report);
  result["sinks"] = std::move(sinks);
  return result;
}

std::unique_ptr<JobSpec> import_spec(import::ImportJob job) { return std::make_unique<ImportSpec>(std::move(job)); }

}  // namespace tolm::ffi::ops
