// Engine services for tests: job bodies whose behaviour the test chooses
// (finish with a report, fail, throw, or wait until cancelled), and
// planners that hand them out.
#pragma once

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>

#include "ffi/engine_services.h"
#include "ffi/request_records.h"

namespace tolm::ffi::testing_support {

// Lets a test drive the job machinery without mail servers or a real backup. The test sets the
// mode on the services object, a planner copies it into a new job body, and that body's coroutine
// then ends in the chosen way. The mode is read when a job is planned, so changing it later
// affects only jobs planned afterwards.
enum class BodyMode { Report, Fail, Throw, WaitUntilCancelled, Brief };

class FakeBody final : public JobSpec {
 public:
  FakeBody(JobKind kind, BodyMode mode) : kind_(kind), mode_(mode) {}
  JobKind kind() const override { return kind_; }

  asio::awaitable<JobResult> run(JobEnv& env) override {
    auto executor = co_await asio::this_coro::executor;
    switch (mode_) {
      case BodyMode::Report:
        // The keys are given out of order on purpose for nothing but the text: nlohmann::json
        // sorts them, so alpha comes before zeta and b before y.
        co_return nlohmann::json{{"zeta", 1}, {"alpha", {{"y", true}, {"b", false}}}};
      case BodyMode::Fail:
        co_return std::unexpected(FfiError(ErrorCode::Network, "cannot connect to the server", "timeout"));
      case BodyMode::Throw:
        throw std::runtime_error("message text that must never be shown");
      case BodyMode::Brief: {
        // Suspends once for 2 ms, so the job finishes by itself but not within its first step.
        asio::steady_timer timer(executor, std::chrono::milliseconds(2));
        co_await timer.async_wait(asio::use_awaitable);
        co_return nlohmann::json::object();
      }
      case BodyMode::WaitUntilCancelled: {
        // Set before the wait, so a visible "read" phase means the body has started.
        env.phase.set("read");
        asio::steady_timer timer(executor, std::chrono::hours(24));
        // When cancelled, the wait throws out of the coroutine, so the return below is reached
        // only if the full 24 hours pass.
        co_await timer.async_wait(asio::use_awaitable);
        co_return nlohmann::json::object();
      }
    }
    co_return nlohmann::json::object();
  }

 private:
  JobKind kind_;
  BodyMode mode_;
};

class FakeServices final : public EngineServices {
 public:
  // Atomic, so a test may change it while another thread is planning.
  std::atomic<BodyMode> mode{BodyMode::WaitUntilCancelled};
  std::atomic<int> stopped_runs_closed{0};
  std::atomic<bool> wrong_kind{false};

  void close_stopped_runs(index::Index&, std::string_view) override { ++stopped_runs_closed; }

  std::expected<JobPlan, FfiError> plan_backup(index::Index&, std::int64_t account_id) override {
    if (account_id == -1) return std::unexpected(FfiError(ErrorCode::NotFound, "no account is due"));
    // After the -1 refusal above, any other negative id becomes 0, while 0 and real ids such as 5
    // pass unchanged.
    return JobPlan{std::make_unique<FakeBody>(JobKind::Backup, mode.load()), account_id < 0 ? 0 : account_id, {}};
  }

  std::expected<JobPlan, FfiError> plan_verify(index::Index&, std::string_view verify_json) override {
    auto request = parse_verify(verify_json);
    if (!request) return std::unexpected(request.error());
    // With wrong_kind set, a verify plan carries a body that calls itself a restore.
    JobKind kind = wrong_kind ? JobKind::Restore : JobKind::Verify;
    JobPlan plan{std::make_unique<FakeBody>(kind, mode.load()), request->account_id, nlohmann::json::object()};
    plan.reply["deep"] = request->deep;
    return plan;
  }

  std::expected<JobPlan, FfiError> plan_restore(index::Index&, std::string_view restore_json) override {
    auto request = parse_restore(restore_json);
    if (!request) return std::unexpected(request.error());
    JobPlan plan{std::make_unique<FakeBody>(JobKind::Restore, mode.load()), request->account_id, nlohmann::json::object()};
    // The reply echoes the decoded request, with INBOX standing in when no target folder was
    // given.
    plan.reply["to_folder"] = request->to_folder.value_or("INBOX");
    plan.reply["folders"] = request->folder_ids.size();
    plan.reply["dry_run"] = request->dry_run;
    return plan;
  }
};

}  // namespace tolm::ffi::testing_support
