#include "ffi/ops/verify_job.h"

#include <functional>

#include "core/verify/verify.h"
#include "ffi/engine_services.h"
#include "ffi/ops/blocking_work.h"
#include "ffi/ops/checks.h"
#include "ffi/ops/context.h"
#include "ffi/request_records.h"

namespace tolm::ffi::ops {
namespace {

class VerifySpec final : public JobSpec {
 public:
  VerifySpec(index::Account account, bool deep) : account_(std::move(account)), deep_(deep) {}
  JobKind kind() const override { return JobKind::Verify; }

  asio::awaitable<JobResult> run(JobEnv& env) override {
    JobEnv* job = &env;
    std::function<JobResult(std::stop_token)> work = [this, job](std::stop_token stop) -> JobResult {
      auto store = open_store(job->ctx);
      if (!store) return std::unexpected(store.error());
      return verify(job->index, *store, account_, deep_, stop);
    };
    JobResult result = co_await blocking_work<JobResult>(std::move(work));
    co_return result;
  }

 private:
  index::Account account_;
  bool deep_;
};

}  // namespace

std::expected<VerifyPlan, FfiError> plan_verify(const index::Index& writer, std::string_view verify_json) {
  auto request = parse_verify(verify_json);
  if (!request) return std::unexpected(request.error());
  auto found = account(writer, request->account_id);
  if (!found) return std::unexpected(found.error());
  if (auto active = not_deleting(*found); !active) return std::unexpected(active.error());
  const bool offline = found->provider == "mbox";
  if (!offline && found->stopped_at) return std::unexpected(stopped_error());
  if (!offline) return std::unexpected(not_available("verification against the mail server"));
  VerifyPlan plan;
  plan.spec = std::make_unique<VerifySpec>(*found, request->deep);
  plan.account = std::move(*found);
  plan.deep = request->deep;
  return plan;
}

std::expected<nlohmann::json, FfiError> verify(index::Index& writer, const store::LocalStore& store,
                                               const index::Account& account, bool deep, std::stop_token) {
  if (account.provider != "mbox") return std::unexpected(not_available("verification against the mail server"));
  auto report = verify::verify_offline(writer, store, account.id, deep);
  if (!report) return std::unexpected(FfiError(ErrorCode::Storage, "verify: " + report.error().message()));
  return verify::to_json(*report);
}

}  // namespace tolm::ffi::ops
