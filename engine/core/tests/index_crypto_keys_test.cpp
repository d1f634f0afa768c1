// The encryption key rows: one current pair, replaced only while nobody
// relies on it, confirmed once.
#include "core/index/index.h"
#include "index_test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace tolm::index {
namespace {

using namespace std::chrono_literals;
using testing::RawDb;
using testing::TempDir;

// The expected texts "2025-03-01T08:15:00Z" below are this instant in UTC; change them together.
const Time kNow = std::chrono::sys_days{std::chrono::year{2025} / 3 / 1} + 8h + 15min;

// One index with its raw view, for tests that need several.
struct KeyWorld {
  TempDir dir;
  // Needs dir to be initialized before it and has to create the file before db opens it, so the
  // order of these members matters.
  Index index = testing::open_fresh(dir);
  RawDb db{dir.path / "index.sqlite"};

  // Ids of the current pair, device first and recovery second, in the form
  // replace_unconfirmed_key_set expects.
  std::vector<std::int64_t> ids() {
    std::vector<std::int64_t> out;
    auto keys = index.current_keys();
    for (auto& key : keys.value()) out.push_back(key.id);
    return out;
  }
  // Covers retired rows too, but not the confirmation time or the keyring reference, so a change
  // to those alone doesn't show.
  std::string snapshot() { return db.value("SELECT group_concat(id || role || recipient, ';') FROM crypto_keys"); }
};

// KeyWorld stays apart from the gtest base because a test fixture is abstract and can't be created
// as a plain local, which the replacement cases need.
struct IndexCryptoKeys : ::testing::Test, KeyWorld {};

TEST_F(IndexCryptoKeys, FirstPairIsAddedOnceWithOneCreationTime) {
  ASSERT_TRUE(index.add_key_set("age1device", "key-0001", "age1recovery", kNow));
  auto keys = *index.current_keys();
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].role, KeyRole::Device);
  EXPECT_EQ(keys[0].keyring_ref, std::optional<std::string>("key-0001"));
  EXPECT_EQ(keys[1].role, KeyRole::Recovery);
  // Only the device key has a keyring reference; the recovery row has none.
  EXPECT_EQ(keys[1].keyring_ref, std::nullopt);
  EXPECT_EQ(keys[0].created_at, "2025-03-01T08:15:00Z");
  EXPECT_EQ(keys[1].created_at, keys[0].created_at);

  auto before = snapshot();
  // Every value differs from the stored pair, so the refusal comes from a pair being there at all,
  // not from a duplicate key.
  auto again = index.add_key_set("age1other", "key-0002", "age1other2", kNow);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "already exists: encryption keys");
  EXPECT_EQ(snapshot(), before);
}

TEST_F(IndexCryptoKeys, UnconfirmedUnusedPairIsReplaced) {
  ASSERT_TRUE(index.add_key_set("age1device", "key-0001", "age1recovery", kNow));
  ASSERT_TRUE(index.replace_unconfirmed_key_set(ids(), "age1device2", "key-0002", "age1recovery2", kNow + 1h));
  auto keys = *index.current_keys();
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].recipient, "age1device2");
  EXPECT_EQ(keys[1].recipient, "age1recovery2");
  // Counted in the raw table because current_keys leaves out retired rows: the old pair must be
  // gone, not merely retired.
  EXPECT_EQ(db.value("SELECT count(*) FROM crypto_keys"), "2");
}

// In each case one condition is broken, and the refusal must carry the same error and leave the
// rows as they were.
TEST_F(IndexCryptoKeys, ReplacementIsRefusedWhenSomebodyReliesOnThePair) {
  struct Case {
    const char* name;
    std::function<void(KeyWorld&)> arrange;
    std::function<std::vector<std::int64_t>(KeyWorld&)> ids;
  };
  std::vector<Case> cases = {
      {"stale ids", [](KeyWorld&) {}, [](KeyWorld& t) { return std::vector<std::int64_t>{t.ids()[0]}; }},
      {"confirmed", [](KeyWorld& t) { ASSERT_TRUE(t.index.confirm_recovery_key("age1recovery", kNow)); },
       [](KeyWorld& t) { return t.ids(); }},
      {"used by a destination",
       [](KeyWorld& t) {
         // The destination is disabled (enabled is 0) but names the device key among its
         // recipients, and that is enough to block the replacement.
         ASSERT_EQ(t.db.exec("INSERT INTO sinks (kind, label, config_json, enabled, recipients_json) VALUES "
                             "('local', 'd', '{}', 0, '[{\"role\":\"device\",\"recipient\":\"age1device\"}]')"),
                   "");
       },
       [](KeyWorld& t) { return t.ids(); }},
  };
  for (auto& c : cases) {
    // A new database for each case, so a confirmation or destination from one can't cause the
    // refusal in the next.
    KeyWorld t;
    ASSERT_TRUE(t.index.add_key_set("age1device", "key-0001", "age1recovery", kNow));
    c.arrange(t);
    auto before = t.snapshot();
    auto refused = t.index.replace_unconfirmed_key_set(c.ids(t), "age1new", "key-0002", "age1new2", kNow);
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error().message(), "already exists: encryption keys") << c.name;
    EXPECT_EQ(t.snapshot(), before) << c.name;
  }
}

TEST_F(IndexCryptoKeys, RecoveryConfirmationKeepsTheFirstTime) {
  ASSERT_TRUE(index.add_key_set("age1device", "key-0001", "age1recovery", kNow));
  // The device key exists but has the wrong role, so it is reported as not found.
  auto wrong = index.confirm_recovery_key("age1device", kNow);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message(), "not found: recovery key");
  ASSERT_TRUE(index.confirm_recovery_key("age1recovery", kNow));
  // Confirming again a day later succeeds, but the stored time stays that of the first call.
  ASSERT_TRUE(index.confirm_recovery_key("age1recovery", kNow + 24h));
  EXPECT_EQ(index.current_keys()->at(1).confirmed_at, std::optional<std::string>("2025-03-01T08:15:00Z"));
}

TEST_F(IndexCryptoKeys, RetiredRowsAreNotCurrentAndReadersSeeTheSet) {
  ASSERT_TRUE(index.add_key_set("age1device", "key-0001", "age1recovery", kNow));
  // Any non-NULL retired_at retires a row; the text need not be a time.
  ASSERT_EQ(db.exec("UPDATE crypto_keys SET retired_at = 't' WHERE role = 'device'"), "");
  auto reader = Index::open_read_only(dir.path / "index.sqlite");
  ASSERT_TRUE(reader);
  auto keys = *reader->current_keys();
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].role, KeyRole::Recovery);
}

}  // namespace
}  // namespace tolm::index
