#include "ffi/ops/verify_job.h"

#include <gtest/gtest.h>

#include <string>

#include "../../core/tests/recovery_test_support.h"
#include <fstream>
#include <iterator>

namespace tolm::ffi::ops {
namespace {

using namespace tolm::recovery::testing_support;

std::string request(std::int64_t account_id, bool deep) {
  return R"({"account_id":)" + std::to_string(account_id) + R"(,"deep":)" + (deep ? "true" : "false") + "}";
}

// An imported account is verified from the index and the archive alone; a
// record damaged on disk is found by the deep check.
TEST(VerifyJob, OfflineAccountIsCheckedAgainstItsArchive) {
  DataDir data;
  const auto account = data.add_account("imported");
  data.raw_sql("UPDATE accounts SET provider = 'mbox', keyring_ref = '', stopped_at = '2024-01-01T00:00:00Z' "
               "WHERE id = " + std::to_string(account));
  const auto folder = data.add_folder(account, "Inbox", "inbox", 1);
  data.append_sync_commit(folder, "imported", "inbox",
                          {"From: a@example.org\r\nSubject: one\r\n\r\nfirst\r\n",
                           "From: b@example.org\r\nSubject: two\r\n\r\nsecond\r\n"},
                          1);

  auto planned = plan_verify(*data.idx, request(account, true));
  ASSERT_TRUE(planned) << planned.error().message;
  EXPECT_EQ(planned->spec->kind(), JobKind::Verify);
  EXPECT_TRUE(planned->deep);

  auto clean = verify(*data.idx, *data.store, planned->account, true, {});
  ASSERT_TRUE(clean) << clean.error().message;
  EXPECT_EQ((*clean)["account_id"], account);
  EXPECT_EQ((*clean)["consistent"], true);
  EXPECT_EQ((*clean)["discrepancies"], 0);

  // Damage the second record's body in place (same length).
  const auto mbox = data.root() / "accounts/imported";
  bool damaged = false;
  for (const auto& entry : stdfs::recursive_directory_iterator(mbox)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".mbox") continue;
    std::string text;
    {
      std::ifstream in(entry.path(), std::ios::binary);
      text.assign(std::istreambuf_iterator<char>(in), {});
    }
    const auto at = text.find("second");
    if (at == std::string::npos) continue;
    text.replace(at, 6, "SECOND");
    std::ofstream(entry.path(), std::ios::binary | std::ios::trunc) << text;
    damaged = true;
  }
  ASSERT_TRUE(damaged);
  auto found = verify(*data.idx, *data.store, planned->account, true, {});
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ((*found)["consistent"], false);
  EXPECT_GE((*found)["discrepancies"].get<int>(), 1);
}

TEST(VerifyJob, PlanningRefusals) {
  DataDir data;
  const auto server = data.add_account("server");
  const auto stopped = data.add_account("stopped");
  const auto deleting = data.add_account("deleting");
  data.raw_sql("UPDATE accounts SET stopped_at = '2024-01-01T00:00:00Z' WHERE id = " + std::to_string(stopped));
  data.begin_deletion(deleting);

  auto bad = plan_verify(*data.idx, R"({"account_id":1,"quick":true})");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message.starts_with("verify_json: ")) << bad.error().message;
  EXPECT_EQ(plan_verify(*data.idx, request(999, false)).error().message, "no account 999");
  EXPECT_EQ(plan_verify(*data.idx, request(deleting, false)).error().reason, "account_deleting");
  EXPECT_EQ(plan_verify(*data.idx, request(stopped, false)).error().reason, "account_stopped");
  EXPECT_EQ(plan_verify(*data.idx, request(server, false)).error().code, 10u);
}

}  // namespace
}  // namespace tolm::ffi::ops
