// Changing and removing folder destinations: each field on its own, the
// refusals, a write that fails (nothing changed), a write test that fails
// (nothing changed) or passes (the capability record replaced), and a
// removal that forgets every row.
#include "ffi/ops/sink_update.h"

#include <gtest/gtest.h>

#include "ffi/ops/sink_add.h"
#include "sink_test_support.h"
#include "test_support.h"
#include "tolm/tolm.h"

namespace tolm::ffi::ops {
namespace {

using namespace testing_support;
using nlohmann::json;

// Every test starts with one folder destination, added through the real sink_add with prefix
// "mail" and routed to alice_ only. Tests take state() before and after an update and compare the
// two. A failed ASSERT in SetUp keeps the test body from running, so sink_ is a real id in every
// test.
class SinkUpdateTest : public SinkOpsTest {
 protected:
  void SetUp() override {
    SinkOpsTest::SetUp();
    disk_ = folder("disk");
    auto added = sink_add(ctx_, local_request(disk_.string(), {{"prefix", "mail"}, {"account_ids", {alice_}}}));
    ASSERT_TRUE(added) << added.error().message;
    sink_ = json::parse(*added)["sink_id"];
  }

  std::expected<json, FfiError> update(const json& request) {
    auto reply = sink_update(ctx_, request.dump());
    if (!reply) return std::unexpected(reply.error());
    return json::parse(*reply);
  }

  std::vector<std::vector<std::string>> state() {
    // One row per destination, all as text: label, enabled, routed accounts and the capability
    // record. group_concat over no rows gives NULL, which shows up here as the string "NULL".
    // Comparing whole results therefore covers everything an update may touch.
    return rows("SELECT s.label, s.enabled, (SELECT group_concat(account_id) FROM account_sinks WHERE sink_id = s.id), "
                "(SELECT value FROM schema_meta WHERE key = 'sink_caps:' || s.id) FROM sinks s");
  }

  stdfs::path disk_;
  std::int64_t sink_ = 0;
};

TEST_F(SinkUpdateTest, EachFieldChangesOnlyItself) {
  const auto before = state();
  // A request with only the id is accepted, changes nothing and gets just the id back.
  auto nothing = update({{"sink_id", sink_}});
  ASSERT_TRUE(nothing) << nothing.error().message;
  EXPECT_EQ(nothing->dump(), (json{{"sink_id", sink_}}.dump()));
  EXPECT_EQ(state(), before);

  ASSERT_TRUE(update({{"sink_id", sink_}, {"label", "  Archive  "}}));
  ASSERT_TRUE(update({{"sink_id", sink_}, {"enabled", false}}));
  // The list replaces the routing and does not add to it: alice_ is gone afterwards, and bob_,
  // given twice, is routed once.
  ASSERT_TRUE(update({{"sink_id", sink_}, {"account_ids", {bob_, bob_}}}));
  auto after = state();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0][0], "Archive");
  EXPECT_EQ(after[0][1], "0");
  EXPECT_EQ(after[0][2], std::to_string(bob_));
  EXPECT_EQ(after[0][3], before[0][3]);  // no test, same record

  // An empty list clears the routing, unlike a missing key, which leaves it as it was.
  ASSERT_TRUE(update({{"sink_id", sink_}, {"account_ids", json::array()}}));
  EXPECT_EQ(state()[0][2], "NULL");
}

TEST_F(SinkUpdateTest, Refusals) {
  // The fixture closed the index so that the operations can take the writer. It is opened only to
  // mark the deletion and closed again before the first update, for the same reason.
  data_.open();
  data_.begin_deletion(bob_);
  data_.close();
  const auto before = state();
  struct Case {
    json request;
    FfiError error;
  };
  // The last two rows pair a change that would be fine alone (a label, a switch-off) with an
  // account that is refused. The comparison at the end then shows that the good half was not kept
  // either.
  const std::vector<Case> cases{
      {{{"sink_id", sink_}, {"label", "   "}}, FfiError::invalid("label is empty")},
      {{{"sink_id", 42}, {"label", "x"}}, FfiError(ErrorCode::NotFound, "no destination 42")},
      {{{"sink_id", sink_}, {"label", "x"}, {"account_ids", {77}}}, FfiError(ErrorCode::NotFound, "no account 77")},
      {{{"sink_id", sink_}, {"enabled", false}, {"account_ids", {bob_}}},
       FfiError(ErrorCode::InvalidArgument,
                "the saved backup of this account is being deleted: finish the deletion first", "account_deleting")},
  };
  for (const auto& c : cases) {
    auto refused = update(c.request);
    ASSERT_FALSE(refused) << c.request.dump();
    EXPECT_EQ(refused.error(), c.error) << c.request.dump();
  }
  // Sent as raw text past the update() helper. The unknown key "name" is refused while the request
  // is read, which the "sink_json: " prefix of the message shows.
  auto unknown_key = sink_update(ctx_, R"({"sink_id":1,"name":"x"})");
  ASSERT_FALSE(unknown_key);
  EXPECT_EQ(unknown_key.error().code, 1u);
  EXPECT_TRUE(unknown_key.error().message.starts_with("sink_json: ")) << unknown_key.error().message;
  EXPECT_EQ(state(), before);
}

TEST_F(SinkUpdateTest, AFailedTestChangesNothing) {
  // The disk is "unplugged": its marker is gone.
  stdfs::remove(disk_ / ".tolm-destination");
  const auto before = state();
  // Asks for every kind of change along with the test, so a field saved before the test had passed
  // would show in state().
  auto failed = update({{"sink_id", sink_}, {"test", true}, {"label", "New"}, {"enabled", false},
                        {"account_ids", json::array()}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, 6u);
  EXPECT_EQ(failed.error().reason, "unavailable");
  EXPECT_EQ(state(), before);
}

// Label, use and routing land together: when the routing cannot be written,
// the label and the switch-off asked for in the same request are not kept.
TEST_F(SinkUpdateTest, AFailedWriteChangesNothing) {
  exec("CREATE TRIGGER refuse_routes BEFORE INSERT ON account_sinks BEGIN SELECT RAISE(ABORT, 'no'); END");
  const auto before = state();
  auto failed = update({{"sink_id", sink_}, {"label", "New"}, {"enabled", false}, {"account_ids", {bob_}}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, 7u) << failed.error().message;
  EXPECT_EQ(state(), before);

  exec("DROP TRIGGER refuse_routes");
  // The same request again, now without the trigger: it was the refused insert that failed, and
  // the failed attempt left nothing in the way.
  ASSERT_TRUE(update({{"sink_id", sink_}, {"label", "New"}, {"enabled", false}, {"account_ids", {bob_}}}));
  const auto after = state();
  EXPECT_EQ(after[0][0], "New");
  EXPECT_EQ(after[0][1], "0");
  EXPECT_EQ(after[0][2], std::to_string(bob_));
}

TEST_F(SinkUpdateTest, APassedTestReplacesTheCapabilityRecord) {
  // Plants a value no test would write. A new record could otherwise look like the one from SetUp,
  // with the same results and perhaps the same time.
  exec("UPDATE schema_meta SET value = 'old' WHERE key = 'sink_caps:" + std::to_string(sink_) + "'");
  auto tested = update({{"sink_id", sink_}, {"test", true}, {"label", "Renamed"}});
  ASSERT_TRUE(tested) << tested.error().message;
  // The expected text is parsed and dumped again, so both sides have sorted keys and the order
  // written here does not matter.
  EXPECT_EQ(tested->dump(), json::parse(R"({"sink_id":)" + std::to_string(sink_) +
                                        R"(,"kind":"local","prefix":"mail/","versioning":"unsupported",)"
                                        R"("object_lock":null,"warnings":[]})")
                                .dump());
  const auto after = state();
  EXPECT_EQ(after[0][0], "Renamed");
  // Only the start is compared, because the time that follows differs from run to run.
  EXPECT_TRUE(after[0][3].starts_with(R"({"object_lock":null,"tested_at":")")) << after[0][3];
  // The listing goes into subfolders and includes folders themselves, so even an empty "mail" left
  // by the write test would fail this.
  EXPECT_EQ(files_in(disk_), std::vector<std::string>{".tolm-destination"});
}

TEST_F(SinkUpdateTest, RemovalForgetsTheDestinationButNotItsCopies) {
  // Adds a second kind of row that carries the id after a colon, next to the capability record.
  // The pattern below must find neither: for id 1, '%:1' matches "sink_caps:1" and "index_copy:1"
  // but not "sink_caps:11".
  exec("INSERT INTO schema_meta (key, value) VALUES ('index_copy:" + std::to_string(sink_) + "', 'x')");
  ASSERT_TRUE(sink_remove(ctx_, sink_));
  EXPECT_EQ(count("sinks"), 0u);
  EXPECT_EQ(count("account_sinks"), 0u);
  EXPECT_TRUE(rows("SELECT key FROM schema_meta WHERE key LIKE '%:" + std::to_string(sink_) + "'").empty());
  EXPECT_TRUE(stdfs::exists(disk_ / ".tolm-destination"));

  auto again = sink_remove(ctx_, sink_);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), FfiError(ErrorCode::NotFound, "no destination " + std::to_string(sink_)));

  // The same place can be added again and finds it free.
  EXPECT_TRUE(sink_add(ctx_, local_request(disk_.string(), {{"prefix", "mail"}})));
}

}  // namespace
}  // namespace tolm::ffi::ops

namespace tolm::ffi {
namespace {

using testing_support::Reply;
using testing_support::TempDir;

// The three exports drive the operations: replies handed out, a failure
// reported as the status, the envelope and the last error.
TEST(SinkExports, AddUpdateAndRemoveAFolder) {
  TempDir tmp;
  const auto data = tmp.path / "data";
  const auto disk = tmp.path / "disk";
  std::filesystem::create_directories(disk);
  ASSERT_EQ(tolm_init(data.c_str(), nullptr), 0);

  Reply added;
  const std::string request = ops::testing_support::local_request(disk.string(), {{"prefix", "p"}});
  ASSERT_EQ(tolm_sink_add(request.c_str(), &added.text), 0) << added.text;
  const auto id = added.json()["sink_id"].get<std::int64_t>();
  EXPECT_EQ(added.json()["prefix"], "p/");

  // A Reply frees only the pointer it holds last, so each call gets its own; reusing one would
  // lose the earlier text.
  Reply duplicate;
  EXPECT_EQ(tolm_sink_add(request.c_str(), &duplicate.text), 1);
  EXPECT_EQ(duplicate.json()["error"]["reason"], "destination_exists");

  Reply updated;
  const std::string update = R"({"sink_id":)" + std::to_string(id) + R"(,"label":"Attic"})";
  ASSERT_EQ(tolm_sink_update(update.c_str(), &updated.text), 0) << updated.text;
  EXPECT_EQ(std::string(updated.text), R"({"sink_id":)" + std::to_string(id) + "}");

  EXPECT_EQ(tolm_sink_remove(id), 0);
  // Removal has no reply to carry an error text, so the message is read from the status below.
  EXPECT_EQ(tolm_sink_remove(id), 4);
  const auto last = testing_support::status()["last_error"];
  EXPECT_EQ(last["function"], "tolm_sink_remove");
  EXPECT_EQ(last["message"], "no destination " + std::to_string(id));
}

}  // namespace
}  // namespace tolm::ffi
