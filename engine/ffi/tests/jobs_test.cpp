// Jobs through the exports: start, follow in the status, cancel, one at a
// time, history bound, failures of the body. Job bodies are fakes chosen
// by the test (fake_services.h).
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/index/index.h"
#include "fake_services.h"
#include "ffi/engine.h"
#include "test_support.h"
#include "tolm/tolm.h"

namespace tolm::ffi {
namespace {

using testing_support::BodyMode;
using testing_support::FakeServices;
using testing_support::Reply;
using testing_support::status;
using testing_support::TempDir;
using testing_support::wait_for_status;
using testing_support::wait_until_idle;

// Each test gets its own data directory, and initialising with a new one starts a new engine with
// an empty job table, so job ids begin at 1 again. A test must leave no job running: tolm_init
// refuses to switch directories meanwhile, and the next SetUp would fail.
class JobsTest : public testing::Test {
 protected:
  void SetUp() override {
    services_ = std::make_shared<FakeServices>();
    // The fakes go in before tolm_init. The fixture keeps its own pointer to them, so a test can
    // change the mode between jobs.
    set_engine_services(services_);
    ASSERT_EQ(tolm_init(data_dir().c_str(), nullptr), 0);
  }
  std::filesystem::path data_dir() const { return tmp_.path / "data"; }

  TempDir tmp_;
  std::shared_ptr<FakeServices> services_;
};

TEST_F(JobsTest, StartFollowAndCancelAVerification) {
  Reply started;
  // No mode is set, and the fake's default body keeps running until it is cancelled. That holds
  // the job still for all the checks that follow.
  ASSERT_EQ(tolm_verify(R"({"deep":true,"account_id":3})", &started.text), 0);
  EXPECT_STREQ(started.text, R"({"account_id":3,"deep":true,"job_id":1,"kind":"verify"})");

  // A phase is reported only while a job runs, so waiting for it ensures that the body has really
  // begun and not just been listed.
  nlohmann::json running = wait_for_status([](const nlohmann::json& s) {
    return s["jobs"].size() == 1 && s["jobs"][0].contains("phase");
  });
  EXPECT_EQ(running["busy"], true);
  const nlohmann::json& job = running["jobs"][0];
  EXPECT_EQ(job["job_id"], 1);
  EXPECT_EQ(job["kind"], "verify");
  EXPECT_EQ(job["account_id"], 3);
  EXPECT_EQ(job["state"], "running");
  EXPECT_EQ(job["phase"], "read");
  EXPECT_TRUE(job["finished_at"].is_null());
  EXPECT_TRUE(job["result"].is_null());
  EXPECT_TRUE(job["error"].is_null());

  // The writer lock is the job's while it runs.
  EXPECT_FALSE(index::Index::open(data_dir() / "store" / "index.sqlite").has_value());

  // A second start is refused before its request is even read.
  Reply second;
  EXPECT_EQ(tolm_restore("not json at all", &second.text), 3);
  EXPECT_STREQ(second.text,
               R"({"error":{"code":3,"message":"another backup or restore is using the data (this app or its agent); try again later"}})");
  EXPECT_EQ(tolm_run_now(0), 3);
  EXPECT_EQ(status()["jobs"].size(), 1u);

  // Cancelling goes by the account the job was started for. Account 7 has no job, so the call
  // gives 4 and the verification of account 3 goes on.
  EXPECT_EQ(tolm_cancel(7), 4);
  EXPECT_EQ(status()["last_error"]["message"], "no job is running for account 7");
  EXPECT_EQ(status()["jobs"][0]["state"], "running");

  EXPECT_EQ(tolm_cancel(3), 0);
  nlohmann::json ended = wait_until_idle();
  const nlohmann::json& done = ended["jobs"][0];
  EXPECT_EQ(done["state"], "cancelled");
  EXPECT_FALSE(done.contains("phase"));
  EXPECT_TRUE(done["finished_at"].is_string());
  EXPECT_TRUE(done["result"].is_null());
  EXPECT_TRUE(done["error"].is_null());
  EXPECT_EQ(services_->stopped_runs_closed.load(), 1);
  // Opening the index is the test for the lock. The opened index is a temporary and is closed
  // again at the end of the statement.
  EXPECT_TRUE(index::Index::open(data_dir() / "store" / "index.sqlite").has_value()) << "lock released";
}

TEST_F(JobsTest, FinishedJobKeepsItsReportWithSortedKeys) {
  services_->mode = BodyMode::Report;
  ASSERT_EQ(tolm_run_now(0), 0);
  nlohmann::json s = wait_until_idle();
  ASSERT_EQ(s["jobs"].size(), 1u);
  EXPECT_EQ(s["jobs"][0]["kind"], "backup");
  EXPECT_EQ(s["jobs"][0]["account_id"], 0);
  EXPECT_EQ(s["jobs"][0]["state"], "done");
  // The raw text is searched because parsing would sort the keys anyway and hide a wrong order.
  std::string text = testing_support::status_text();
  EXPECT_NE(text.find(R"("result":{"alpha":{"b":false,"y":true},"zeta":1},"error":null)"), std::string::npos) << text;
}

TEST_F(JobsTest, FailingAndThrowingBodies) {
  services_->mode = BodyMode::Fail;
  // Remembered to show that a failed job leaves it alone: the error belongs to the job's entry,
  // while last_error is for calls that were refused, such as the cancel for account 7 above.
  nlohmann::json last_error_before = status()["last_error"];
  ASSERT_EQ(tolm_run_now(5), 0);
  nlohmann::json s = wait_until_idle();
  EXPECT_EQ(s["jobs"][0]["state"], "failed");
  EXPECT_EQ(s["jobs"][0]["account_id"], 5);
  EXPECT_EQ(s["jobs"][0]["error"],
            nlohmann::json::parse(R"({"code":6,"message":"cannot connect to the server","reason":"timeout"})"));
  EXPECT_EQ(s["last_error"], last_error_before) << "job failures are not the last error";

  services_->mode = BodyMode::Throw;
  ASSERT_EQ(tolm_run_now(0), 0);
  s = wait_until_idle();
  // Jobs are listed oldest first, so index 1 is the second run and the earlier failure remains at
  // 0.
  EXPECT_EQ(s["jobs"][1]["state"], "failed");
  EXPECT_EQ(s["jobs"][1]["error"],
            nlohmann::json::parse(R"({"code":11,"message":"internal error (panic); details withheld"})"));
  // The text thrown by the fake must not reach the status; the job's entry carries only the
  // general message.
  EXPECT_EQ(testing_support::status_text().find("must never be shown"), std::string::npos);

  services_->mode = BodyMode::Report;
  ASSERT_EQ(tolm_run_now(0), 0) << "the engine accepts the next job";
  EXPECT_EQ(wait_until_idle()["jobs"][2]["job_id"], 3);
}

TEST_F(JobsTest, PlannerOfWrongKindIsAPanic) {
  services_->wrong_kind = true;
  Reply reply;
  // Planning happens inside the call, so the mismatch comes back as its return code and no job is
  // left behind. The writer lock taken for the start has to be given back on this path too.
  EXPECT_EQ(tolm_verify(R"({"account_id":1})", &reply.text), 11);
  EXPECT_STREQ(reply.text, R"({"error":{"code":11,"message":"internal error (panic); details withheld"}})");
  EXPECT_EQ(status()["busy"], false);
  EXPECT_TRUE(index::Index::open(data_dir() / "store" / "index.sqlite").has_value()) << "writer released";
}

TEST_F(JobsTest, DecodingRefusalIsTheRequestsOwn) {
  Reply reply;
  EXPECT_EQ(tolm_verify("{}", &reply.text), 1);
  EXPECT_STREQ(reply.text, R"({"error":{"code":1,"message":"verify_json: missing field `account_id` at line 1 column 2"}})");
  // A request that cannot be decoded never becomes a job, so it takes up no place in the history.
  EXPECT_EQ(status()["jobs"].size(), 0u);
}

TEST_F(JobsTest, RestoreReplyKeysAreSorted) {
  services_->mode = BodyMode::Report;
  Reply reply;
  ASSERT_EQ(tolm_restore(R"({"account_id":2,"folder_ids":[4,5],"to_folder":"Restored"})", &reply.text), 0);
  // folders is the number of folder_ids, here 2 for [4,5], and dry_run is filled in as false. The
  // whole text is compared because the key order is part of the check.
  EXPECT_STREQ(reply.text,
               R"({"account_id":2,"dry_run":false,"folders":2,"job_id":1,"kind":"restore","to_folder":"Restored"})");
  // Lets the job end before the fixture is torn down.
  wait_until_idle();
}

TEST_F(JobsTest, HistoryKeepsTheNewest21) {
  services_->mode = BodyMode::Report;
  for (int i = 0; i < 22; ++i) {
    ASSERT_EQ(tolm_run_now(0), 0) << i;
    // Needed between the runs: a start while a job is running is refused with 3.
    wait_until_idle();
  }
  nlohmann::json s = status();
  ASSERT_EQ(s["jobs"].size(), 21u);
  // After 22 runs the oldest entry, job 1, is gone, so the 21 left are jobs 2 to 22. The ids keep
  // counting and are not reused.
  EXPECT_EQ(s["jobs"][0]["job_id"], 2);
  EXPECT_EQ(s["jobs"][20]["job_id"], 22);
}

TEST_F(JobsTest, SwitchingDirectoryWaitsForTheJob) {
  ASSERT_EQ(tolm_run_now(0), 0);
  std::string other = (tmp_.path / "other").string();
  EXPECT_EQ(tolm_init(other.c_str(), nullptr), 3);
  EXPECT_EQ(status()["last_error"]["message"], "a job is running: cancel it before switching data directory");
  EXPECT_EQ(tolm_init(data_dir().c_str(), nullptr), 0) << "the same directory is no switch";
  ASSERT_EQ(tolm_cancel(0), 0);
  wait_until_idle();
  ASSERT_EQ(tolm_init(other.c_str(), nullptr), 0);
  nlohmann::json s = status();
  EXPECT_EQ(s["data_dir"], other);
  EXPECT_EQ(s["jobs"].size(), 0u) << "a new engine starts with an empty table";
}

TEST(JobTimes, RfcTextWithFractionDigitsAsNeeded) {
  using namespace std::chrono;
  sys_days day = year{2026} / 3 / 1;
  auto base = day + hours(9) + minutes(30);
  // The fraction takes 0, 3, 6 or 9 digits, the fewest that lose nothing: 123 ms gives .123, and 5
  // ns needs all nine, .000000005.
  EXPECT_EQ(job_time_text(base), "2026-03-01T09:30:00+00:00");
  EXPECT_EQ(job_time_text(base + milliseconds(123)), "2026-03-01T09:30:00.123+00:00");
  EXPECT_EQ(job_time_text(base + microseconds(123456)), "2026-03-01T09:30:00.123456+00:00");
  EXPECT_EQ(job_time_text(base + nanoseconds(5)), "2026-03-01T09:30:00.000000005+00:00");
}

// Any thread may call any export at once: status, cancel and run_now from
// 8 threads. Short in the normal run; TOLM_STRESS_SECONDS lengthens it for
// the ThreadSanitizer build.
TEST_F(JobsTest, ConcurrentCallsFromEightThreads) {
  services_->mode = BodyMode::Brief;
  double seconds = 1.0;
  if (const char* configured = std::getenv("TOLM_STRESS_SECONDS")) seconds = std::atof(configured);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::atomic<int> started{0};
  std::atomic<int> unexpected{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is copied because the loop goes on changing it. The rest is captured by reference, which
    // holds because all threads are joined before those variables go away.
    threads.emplace_back([&, t] {
      while (std::chrono::steady_clock::now() < deadline) {
        // Threads 0, 3 and 6 read the status, 1, 4 and 7 cancel, and 2 and 5 start jobs.
        switch (t % 3) {
          case 0: {
            char* out = nullptr;
            if (tolm_status(&out) != 0) ++unexpected;
            if (!nlohmann::json::accept(out)) ++unexpected;
            tolm_free_string(out);
            break;
          }
          case 1: {
            int code = tolm_cancel(0);
            // Whether a job is running at this moment is a matter of timing, so both "cancelled"
            // (0) and "none running" (4) are right.
            if (code != 0 && code != 4) ++unexpected;
            break;
          }
          default: {
            int code = tolm_run_now(0);
            if (code == 0) ++started;
            else if (code != 3) ++unexpected;
          }
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // The last job started may outlive the threads, so the final states are read only once the
  // engine is idle.
  nlohmann::json s = wait_until_idle();
  EXPECT_EQ(unexpected.load(), 0);
  EXPECT_GT(started.load(), 0);
  EXPECT_LE(s["jobs"].size(), 21u);
  for (const nlohmann::json& job : s["jobs"]) EXPECT_NE(job["state"], "running");
}

}  // namespace
}  // namespace tolm::ffi
