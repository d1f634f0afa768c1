// Several index calls in one transaction: nothing reaches the file unless
// the guard commits, the methods' own transactions nest inside it, and a
// call that fails inside it does not end it.
#include "core/index/index.h"
#include "index_test_support.h"

#include <gtest/gtest.h>

namespace tolm::index {
namespace {

using testing::RawDb;
using testing::TempDir;

struct IndexChangesTest : ::testing::Test {
  TempDir dir;
  Index index = testing::open_fresh(dir);
  std::int64_t account = 0;

  void SetUp() override {
    NewAccount row;
    row.label = "a";
    row.provider = "imap";
    row.auth_kind = "password";
    row.username = "a@example.org";
    row.keyring_ref = "account-a";
    account = *index.add_account(row, std::chrono::system_clock::now());
  }

  std::string count(const std::string& table) {
    RawDb db(dir.path / "index.sqlite");
    return db.rows("SELECT count(*) FROM " + table)[0][0];
  }

  std::int64_t add_routed_sink(const std::string& label) {
    auto sink = index.add_sink({"local", label, "{}", std::nullopt, false, std::nullopt});
    EXPECT_TRUE(sink);
    // Runs its own transaction, nested in the open one.
    EXPECT_TRUE(index.set_sink_accounts(*sink, {account}, std::chrono::system_clock::now()));
    return *sink;
  }
};

TEST_F(IndexChangesTest, DroppedWithoutCommitNothingRemains) {
  {
    auto changes = index.begin_changes();
    ASSERT_TRUE(changes);
    add_routed_sink("first");
    ASSERT_TRUE(index.set_meta("sink_caps:1", "{}"));
  }
  EXPECT_EQ(count("sinks"), "0");
  EXPECT_EQ(count("account_sinks"), "0");
  EXPECT_EQ(count("schema_meta WHERE key = 'sink_caps:1'"), "0");
}

TEST_F(IndexChangesTest, CommittedEverythingRemains) {
  auto changes = index.begin_changes();
  ASSERT_TRUE(changes);
  add_routed_sink("first");
  // Not visible to another connection before the commit.
  EXPECT_EQ(count("sinks"), "0");
  ASSERT_TRUE(changes->commit());
  EXPECT_EQ(count("sinks"), "1");
  EXPECT_EQ(count("account_sinks"), "1");
}

TEST_F(IndexChangesTest, AFailedCallInsideLeavesTheOthersToCommit) {
  auto changes = index.begin_changes();
  ASSERT_TRUE(changes);
  const auto sink = add_routed_sink("first");
  // An account that does not exist: the call fails, the transaction stays
  // open and usable.
  auto refused = index.set_sink_accounts(sink, {account + 1}, std::chrono::system_clock::now());
  ASSERT_FALSE(refused);
  ASSERT_TRUE(changes->commit());
  EXPECT_EQ(count("sinks"), "1");
  EXPECT_EQ(count("account_sinks WHERE account_id = " + std::to_string(account)), "1");
  // Outside any guard the methods commit on their own as before.
  EXPECT_TRUE(index.add_sink({"local", "second", "{}", std::nullopt, false, std::nullopt}));
  EXPECT_EQ(count("sinks"), "2");
}

}  // namespace
}  // namespace tolm::index
