// Changing and removing accounts: every change asked for is written at once
// or not at all, the refusals of deleting, offline and stopped accounts, and
// removal that stops an account with mail, deletes one without, and never
// leaves its keychain secret behind.
#include "ffi/ops/account_update.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "../../core/tests/index_test_support.h"
#include "core/secrets/memory_secret_store.h"
#include "ops_data_dir.h"
#include "test_support.h"

namespace tolm::ffi::ops {
namespace {

using index::testing::RawDb;
using testing_support::TempDir;
using Rows = std::vector<std::vector<std::string>>;

// Each test starts from two accounts alike but for their keychain reference, and three
// destinations. The first account has two folders, one link to sinks[0] and a stored secret; the
// second has one folder, which serves as a folder the first may not touch. Tests change state
// through account_update and account_remove, or by raw SQL for states those calls don't produce
// here, and read it back over separate connections.
class AccountUpdateTest : public ::testing::Test {
 protected:
  // The writer must be gone when SetUp returns, since account_update and account_remove are
  // refused with code 3 while another Index is open.
  void SetUp() override {
    auto writer = testing_support::make_data_dir(ctx, dir.path);
    ASSERT_TRUE(writer);
    // Ids are collected in insertion order; queries sorted by sink_id are later compared with
    // sinks[1] followed by sinks[2].
    for (const char* label : {"one", "two", "three"})
      sinks.push_back(writer->add_sink({"local", label, "{}", std::nullopt, false, std::nullopt}).value());
    account_id = add(*writer, "imap", "account-a");
    other_id = add(*writer, "imap", "account-b");
    // The last argument is the included flag, so the starting state read in id order is 1 for
    // INBOX and 0 for Junk.
    inbox = writer->upsert_folder(account_id, "INBOX", std::nullopt, true).value();
    junk = writer->upsert_folder(account_id, "Junk", std::string("junk"), false).value();
    foreign = writer->upsert_folder(other_id, "INBOX", std::nullopt, true).value();
    ASSERT_TRUE(writer->set_account_sinks(account_id, {sinks[0]}, std::chrono::system_clock::now()));
    ASSERT_TRUE(keychain.set("account-a", SecretString(std::string("pw-a"))));
  }

  // These values are what account_row() shows for an untouched account: "Old|interval|360|1".
  static std::int64_t add(index::Index& writer, const char* provider, const char* reference) {
    index::NewAccount a{"Old", provider, "password", "u", reference, std::string("127.0.0.1"), 993,
                        schedule::Schedule{schedule::Interval{360}}};
    return writer.add_account(a, std::chrono::system_clock::now()).value();
  }

  // Gives the account one stored message, so removing it only stops it.
  void store_a_message() {
    // The index is held only inside this helper, so the account_remove that follows it can open
    // it.
    auto writer = index::Index::open(ctx.index_path()).value();
    index::Batch batch;
    batch.folder_id = inbox;
    batch.uidvalidity = 1;
    index::NewMessage message;
    message.sha256.fill(7);
    message.size = 10;
    message.mbox_path = "accounts/old/folders/inbox/2024/2024-03.mbox";
    message.uid = 1;
    batch.new_messages.push_back(message);
    ASSERT_TRUE(writer.commit_batch(batch));
  }

  Rows rows(const std::string& sql) {
    RawDb db(ctx.index_path());
    return db.rows(sql);
  }
  std::string value(const std::string& sql) {
    RawDb db(ctx.index_path());
    return db.value(sql);
  }
  // Returns void because ASSERT_EQ needs that. A failure leaves only this helper and the calling
  // test runs on.
  void sql(const std::string& statement) {
    RawDb db(ctx.index_path());
    ASSERT_EQ(db.exec(statement), "");
  }
  // Joins the columns an update may change into one string, so a single comparison catches a
  // partial write. After label "New", 120 minutes and disabling it reads "New|interval|120|0".
  std::string account_row() {
    return value(fmt::format(
        "SELECT label || '|' || schedule_kind || '|' || schedule_minutes || '|' || enabled FROM accounts WHERE id = {}",
        account_id));
  }

  TempDir dir;
  Ctx ctx;
  std::vector<std::int64_t> sinks;
  std::int64_t account_id = 0, other_id = 0, inbox = 0, junk = 0, foreign = 0;
  tolm::secrets::MemorySecretStore keychain;
};

// One request sets each kind of field away from its starting value, with two awkward inputs: a
// label padded with spaces, which is stored trimmed, and sinks[1] listed twice.
TEST_F(AccountUpdateTest, WritesEveryRequestedChange) {
  const std::string request =
      fmt::format(R"({{"account_id":{},"label":"  New  ","schedule_minutes":120,)"
                  R"("folders":[{{"id":{},"included":false}},{{"id":{},"included":true}}],"enabled":false,)"
                  R"("sink_ids":[{},{},{}]}})",
                  account_id, inbox, junk, sinks[1], sinks[1], sinks[2]);
  auto updated = account_update(ctx, request);
  ASSERT_TRUE(updated) << updated.error().message;
  EXPECT_EQ(account_row(), "New|interval|120|0");
  // Both flags are flipped from the starting 1, 0, so neither can pass by being left alone.
  EXPECT_EQ(rows(fmt::format("SELECT included FROM folders WHERE account_id = {} ORDER BY id", account_id)),
            (Rows{{"0"}, {"1"}}));
  // The list replaces the old links instead of adding to them: sinks[0] is gone, and the repeated
  // sinks[1] gives one row.
  EXPECT_EQ(rows(fmt::format("SELECT sink_id FROM account_sinks WHERE account_id = {} ORDER BY sink_id", account_id)),
            (Rows{{std::to_string(sinks[1])}, {std::to_string(sinks[2])}}));
}

// Absent and empty differ for destinations: without sink_ids the one link stays, while an empty
// sink_ids removes it. An empty folders list is accepted and leaves the account row as it was.
TEST_F(AccountUpdateTest, AbsentFieldsChangeNothing) {
  ASSERT_TRUE(account_update(ctx, fmt::format(R"({{"account_id":{},"folders":[]}})", account_id)));
  EXPECT_EQ(account_row(), "Old|interval|360|1");
  EXPECT_EQ(value(fmt::format("SELECT count(*) FROM account_sinks WHERE account_id = {}", account_id)), "1");
  ASSERT_TRUE(account_update(ctx, fmt::format(R"({{"account_id":{},"sink_ids":[]}})", account_id)));
  EXPECT_EQ(value(fmt::format("SELECT count(*) FROM account_sinks WHERE account_id = {}", account_id)), "0");
}

struct UpdateRefusal {
  const char* name;
  std::string request;  // "{A}" is the account id, "{F}" a folder of the other account
  std::uint32_t code;
  std::string message;
  // Null means the error must carry no reason.
  const char* reason;
};

// The last three cases pair a valid label with an id that doesn't exist or doesn't belong to the
// account. Had the label been written before the ids were checked and then kept, the final
// account_row() would show "x".
TEST_F(AccountUpdateTest, RefusalsChangeNothing) {
  // Marks keep the JSON free of doubled braces. Each is three characters long, which is the 3 in
  // replace(), and the loop ends because the digits put in never contain a mark.
  auto fill = [&](std::string text) {
    for (auto [mark, number] : {std::pair{"{A}", account_id}, std::pair{"{F}", foreign}, std::pair{"{I}", inbox}}) {
      for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark))
        text.replace(at, 3, std::to_string(number));
    }
    return text;
  };
  // In the folder case the first entry is valid and the second belongs to the other account, so
  // INBOX still being included at the end shows the valid entry wasn't applied by itself.
  const std::vector<UpdateRefusal> cases = {
      {"blank label", R"({"account_id":{A},"label":"   "})", 1, "label is empty", nullptr},
      {"both schedules", R"({"account_id":{A},"schedule_minutes":60,"schedule":{"kind":"manual"}})", 1,
       "give schedule or schedule_minutes, not both", nullptr},
      {"unknown account", R"({"account_id":999,"label":"x"})", 4, "no account 999", nullptr},
      {"folder of another account, last in the list",
       R"({"account_id":{A},"label":"x","folders":[{"id":{I},"included":false},{"id":{F},"included":false}]})", 4,
       fmt::format("no folder {} in account {}", foreign, account_id), nullptr},
      {"unknown destination", R"({"account_id":{A},"label":"x","sink_ids":[4242]})", 4, "no destination 4242",
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto updated = account_update(ctx, fill(c.request));
    ASSERT_FALSE(updated);
    EXPECT_EQ(updated.error().code, c.code);
    EXPECT_EQ(updated.error().message, c.message);
    // The null check comes first because a std::string can't be built from a null pointer.
    EXPECT_EQ(updated.error().reason, c.reason ? std::optional<std::string>(c.reason) : std::nullopt);
  }
  EXPECT_EQ(account_row(), "Old|interval|360|1");
  EXPECT_EQ(rows(fmt::format("SELECT included FROM folders WHERE account_id = {} ORDER BY id", account_id)),
            (Rows{{"1"}, {"0"}}));
}

// The writes of one update share a transaction: the last one failing
// leaves the first ones unwritten too.
TEST_F(AccountUpdateTest, AFailingLastWriteUndoesTheEarlierOnes) {
  // The trigger blocks only inserts into account_sinks, so the label and enabled changes could
  // succeed by themselves. sinks[2] isn't linked yet, so the update has to insert and hits it.
  sql("CREATE TRIGGER refuse BEFORE INSERT ON account_sinks BEGIN SELECT RAISE(ABORT, 'disk'); END");
  auto updated = account_update(
      ctx, fmt::format(R"({{"account_id":{},"label":"New","enabled":false,"sink_ids":[{}]}})", account_id, sinks[2]));
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error().code, 7u);
  EXPECT_EQ(account_row(), "Old|interval|360|1");
}

// Walks through three states in turn: a stopped account, then the other account as offline, then
// that same account as being deleted.
TEST_F(AccountUpdateTest, StoppedAndOfflineAccounts) {
  store_a_message();
  ASSERT_TRUE(account_remove(ctx, account_id, keychain));  // stops it: it has mail
  auto on = account_update(ctx, fmt::format(R"({{"account_id":{},"enabled":true}})", account_id));
  ASSERT_FALSE(on);
  EXPECT_EQ(on.error().reason, "account_stopped");
  // A stopped account refuses only being switched on here; a new label, even along with enabled
  // false, is still accepted.
  EXPECT_TRUE(account_update(ctx, fmt::format(R"({{"account_id":{},"enabled":false,"label":"Kept"}})", account_id)));

  // The provider is changed by SQL, which turns an ordinary account into an offline one while it
  // keeps its folder.
  sql(fmt::format("UPDATE accounts SET provider = 'mbox' WHERE id = {}", other_id));
  // Each field is sent by itself, so each must cause the refusal without help from another. The
  // {F} mark is filled in after formatting; fmt doesn't parse braces inside an argument, so it
  // comes through intact.
  for (const char* field : {R"("enabled":false)", R"("schedule_minutes":120)", R"("folders":[{"id":{F},"included":false}])"}) {
    std::string request = fmt::format(R"({{"account_id":{},{}}})", other_id, field);
    if (auto at = request.find("{F}"); at != std::string::npos) request.replace(at, 3, std::to_string(foreign));
    auto refused = account_update(ctx, request);
    ASSERT_FALSE(refused) << field;
    EXPECT_EQ(refused.error().reason, "offline_account") << field;
  }
  // Label and destinations stay editable on an offline account, unlike the three fields above.
  EXPECT_TRUE(account_update(ctx, fmt::format(R"({{"account_id":{},"label":"Imported","sink_ids":[{}]}})", other_id,
                                              sinks[0])));

  // A label change was accepted just before, so the refusal now comes from the deletion mark, and
  // it is reported as "account_deleting" although the account is still offline too.
  sql(fmt::format("UPDATE accounts SET delete_started_at = '2024-01-01T00:00:00Z' WHERE id = {}", other_id));
  auto deleting = account_update(ctx, fmt::format(R"({{"account_id":{},"label":"x"}})", other_id));
  ASSERT_FALSE(deleting);
  EXPECT_EQ(deleting.error().reason, "account_deleting");
}

// Without stored mail the account row and its folders both go, and so does the secret. A second
// removal then gets the same "no account" message as an id that never existed.
TEST_F(AccountUpdateTest, RemovingAnAccountWithoutMailDeletesItAndItsSecret) {
  ASSERT_TRUE(account_remove(ctx, account_id, keychain));
  EXPECT_EQ(value(fmt::format("SELECT count(*) FROM accounts WHERE id = {}", account_id)), "0");
  EXPECT_EQ(value(fmt::format("SELECT count(*) FROM folders WHERE account_id = {}", account_id)), "0");
  EXPECT_FALSE(keychain.contains("account-a"));
  auto again = account_remove(ctx, account_id, keychain);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, fmt::format("no account {}", account_id));
}

// Removal can be repeated on a stopped account: the second call succeeds although the secret is
// already gone, and the time of the first stop is kept.
TEST_F(AccountUpdateTest, RemovingAnAccountWithMailStopsItTwiceKeepingTheFirstTime) {
  store_a_message();
  ASSERT_TRUE(account_remove(ctx, account_id, keychain));
  const std::string first = value(fmt::format("SELECT stopped_at FROM accounts WHERE id = {}", account_id));
  EXPECT_NE(first, "NULL");
  EXPECT_EQ(value(fmt::format("SELECT enabled FROM accounts WHERE id = {}", account_id)), "0");
  EXPECT_FALSE(keychain.contains("account-a"));
  // 1100 ms is sure to cross into another second. With a shorter wait, a second call that
  // overwrote stopped_at could store the same text and the comparison would still pass.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // time stamps have whole seconds
  ASSERT_TRUE(account_remove(ctx, account_id, keychain));
  EXPECT_EQ(value(fmt::format("SELECT stopped_at FROM accounts WHERE id = {}", account_id)), first);
}

// The keychain refusing to delete the secret leaves the account as it was,
// so removing it again later can still find and delete the item.
TEST_F(AccountUpdateTest, KeychainRefusalKeepsTheAccountForAnotherTry) {
  // Makes the store refuse removal. The account has no mail, so it would otherwise be deleted
  // outright; the row and both folders still being there shows that the failure stopped the whole
  // removal.
  keychain.fail_remove("the keychain is locked");
  auto removed = account_remove(ctx, account_id, keychain);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().code, 8u);
  EXPECT_EQ(value(fmt::format("SELECT count(*) FROM accounts WHERE id = {}", account_id)), "1");
  EXPECT_EQ(value(fmt::format("SELECT count(*) FROM folders WHERE account_id = {}", account_id)), "2");
  EXPECT_TRUE(keychain.contains("account-a"));
}

// Zero remove calls show that the deletion mark is checked before the keychain is asked for
// anything; the secret still being there would not prove that by itself.
TEST_F(AccountUpdateTest, RemovalOfAnAccountBeingDeletedIsRefusedAndTouchesNothing) {
  sql(fmt::format("UPDATE accounts SET delete_started_at = '2024-01-01T00:00:00Z' WHERE id = {}", account_id));
  auto removed = account_remove(ctx, account_id, keychain);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().reason, "account_deleting");
  EXPECT_EQ(keychain.remove_calls(), 0);
  EXPECT_TRUE(keychain.contains("account-a"));
}

// One held index refuses both operations with code 3. For removal the secret must survive as well,
// or the account would remain in the index without its password.
TEST_F(AccountUpdateTest, BusyWriterIsRefusedAtOnce) {
  auto holder = index::Index::open(ctx.index_path());
  ASSERT_TRUE(holder);
  auto updated = account_update(ctx, fmt::format(R"({{"account_id":{},"label":"x"}})", account_id));
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error().code, 3u);
  auto removed = account_remove(ctx, account_id, keychain);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().code, 3u);
  EXPECT_TRUE(keychain.contains("account-a"));
}

}  // namespace
}  // namespace tolm::ffi::ops
