/*
 * Checks how a JSON restore request is turned into a plan, then carries such plans out against
 * real IMAP servers. The planning tests need only an index with a few accounts: plan_restore fills
 * in defaults, clamps values and refuses what cannot be done. The job tests first append mail to a
 * server and back it up, because a plan draws on what the index holds. They then give the plan to
 * run_restore, which opens its sessions through a Connector and answers with a JSON report.
 * Running the same plan again shows that messages already restored are not added twice.
 */
#include "ffi/ops/restore_job.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "../../core/tests/recovery_test_support.h"
#include "core/secrets/memory_secret_store.h"
#include "ffi/ops/checks.h"
#include "ffi/ops/connect.h"
#include "imap_peers.h"

namespace tolm::ffi::ops {
namespace {

using namespace tolm::recovery::testing_support;

// The index behind the planning tests: an online account with two folders of one message each, and
// an offline account with one imported folder. No server is involved, so a plan is judged on the
// index and the request alone.
class RestorePlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source_ = data_.add_account("source");
    inbox_ = data_.add_folder(source_, "INBOX", "inbox");
    other_ = data_.add_folder(source_, "Work", "work");
    data_.append_sync_commit(inbox_, "source", "inbox", {sample_message(1)}, 1);
    data_.append_sync_commit(other_, "source", "work", {sample_message(2)}, 1);
    offline_ = data_.add_account("offline");
    // The provider is what makes this account offline, and it is changed directly in the table
    // because the account is added here by label only. Without this row the cases about offline
    // accounts would see an ordinary one.
    data_.raw_sql("UPDATE accounts SET provider = 'mbox' WHERE id = " + std::to_string(offline_));
    const auto offline_folder = data_.add_folder(offline_, "Imported", "imported");
    data_.append_sync_commit(offline_folder, "offline", "imported", {sample_message(3)}, 1);
  }

  // Adds the outer braces, so callers pass only the members of the request object. Inner objects
  // such as label_names still need their own braces, doubled where the text goes through
  // fmt::format.
  std::expected<RestorePlan, FfiError> plan(const std::string& fields) {
    return plan_restore(*data_.idx, "{" + fields + "}");
  }

  DataDir data_;
  std::int64_t source_ = 0, inbox_ = 0, other_ = 0, offline_ = 0;
};

TEST_F(RestorePlanTest, DefaultsOfARequestWithOnlyTheAccount) {
  auto planned = plan(fmt::format(R"("account_id":{})", source_));
  ASSERT_TRUE(planned) << planned.error().message;
  EXPECT_EQ(planned->target.id, source_);
  // Without folder_ids or message_ids the plan takes both folders that have a backup, in the order
  // they were added.
  EXPECT_EQ(planned->request.folder_ids, (std::vector<std::int64_t>{inbox_, other_}));
  EXPECT_EQ(planned->request.layout, restore::Layout::KeepFolders);
  EXPECT_EQ(planned->request.selection, restore::Selection::Missing);
  // Only the start of the generated name is compared; the text after the prefix is left open.
  EXPECT_TRUE(planned->request.to_folder.starts_with("Restaurado Tolm "));
  EXPECT_FALSE(planned->connections.has_value());
  EXPECT_EQ(planned->request.label_names, restore::SystemLabelNames{});
  EXPECT_FALSE(planned->dry_run);
}

// Each value in this request needs some tidying before it can be used. A blank to_folder counts as
// absent and gets the generated name, and an empty message_ids does not clash with folder_ids,
// whereas a filled one is refused.
TEST_F(RestorePlanTest, ChoicesOfTheRequest) {
  auto chosen = plan(fmt::format(
      R"("account_id":{},"folder_ids":[{},{},{}],"connections":200,"to_folder":"   ","keep_folders":false,)"
      R"("message_ids":[],"label_names":{{"inbox":" Entrada ","sent":"Sent","drafts":"Drafts"}})",
      source_, other_, other_, inbox_));
  ASSERT_TRUE(chosen) << chosen.error().message;
  // The request lists other_, other_, inbox_. The repeat is dropped and the order of first
  // appearance is kept, so the result is other_, inbox_ and not the order of the ids.
  EXPECT_EQ(chosen->request.folder_ids, (std::vector<std::int64_t>{other_, inbox_}));
  // Connections are clamped rather than refused: 200 comes down to 15 here, and 0 goes up to 1 in
  // the request below.
  EXPECT_EQ(chosen->connections, 15);
  EXPECT_TRUE(chosen->request.to_folder.starts_with("Restaurado Tolm "));
  EXPECT_EQ(chosen->request.layout, restore::Layout::SingleFolder);
  EXPECT_EQ(chosen->request.label_names.inbox, "Entrada");
  EXPECT_EQ(plan(fmt::format(R"("account_id":{},"connections":0)", source_))->connections, 1);

  // An offline account has no server of its own, so the target becomes the account named by
  // into_account_id. The plan also turns the requested "missing" into All for such a source.
  auto offline = plan(fmt::format(R"("account_id":{},"into_account_id":{},"selection":"missing")", offline_, source_));
  ASSERT_TRUE(offline) << offline.error().message;
  EXPECT_EQ(offline->target.id, source_);
  EXPECT_EQ(offline->request.selection, restore::Selection::All);
}

TEST_F(RestorePlanTest, Refusals) {
  const auto deleting = data_.add_account("deleting");
  // Starting the deletion is enough for the refusal; the account row must still exist, or the
  // answer would be "no account" with code 4 instead.
  data_.begin_deletion(deleting);
  struct Case {
    std::string fields;
    std::uint32_t code;
    std::string message;
    // Compared as part of the whole error, so nullopt demands that no reason is given; it does not
    // mean that the reason is ignored.
    std::optional<std::string> reason;
  };
  const std::vector<Case> cases = {
      {R"("account_id":999)", 4, "no account 999", std::nullopt},
      {fmt::format(R"("account_id":{})", deleting), 1,
       "the saved backup of this account is being deleted: finish the deletion first", "account_deleting"},
      {fmt::format(R"("account_id":{},"into_account_id":{})", source_, offline_), 1,
       "into_account_id is for offline accounts; an account is restored into itself", std::nullopt},
      {fmt::format(R"("account_id":{})", offline_), 1,
       "an offline account (imported mbox) has no server: pass into_account_id, the account to restore into",
       "offline_account"},
      {fmt::format(R"("account_id":{},"into_account_id":{})", offline_, offline_), 1,
       "cannot restore into an offline account: it has no server", "offline_account"},
      {fmt::format(R"("account_id":{},"month":"2024-13")", source_), 1, "month must be YYYY-MM", std::nullopt},
      {fmt::format(R"("account_id":{},"month":"2024/01")", source_), 1, "month must be YYYY-MM", std::nullopt},
      {fmt::format(R"("account_id":{},"folder_ids":[{}],"message_ids":[1])", source_, inbox_), 1,
       "pass message_ids or folder_ids, not both", std::nullopt},
      {fmt::format(R"("account_id":{},"folder_ids":[424242])", source_), 4,
       fmt::format("no folder 424242 in account {}", source_), std::nullopt},
      {fmt::format(R"("account_id":{},"label_names":{{"inbox":"a/b","sent":"S","drafts":"D"}})", source_), 1,
       "label_names: not a usable label name", std::nullopt},
      {fmt::format(R"("account_id":{},"label_names":{{"inbox":" ","sent":"S","drafts":"D"}})", source_), 1,
       "label_names: not a usable label name", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields);
    auto refused = plan(c.fields);
    // Fatal, because error() may only be read when the expected holds no value. The trace above
    // names the request that was accepted by mistake.
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), FfiError(static_cast<ErrorCode>(c.code), c.message, c.reason));
  }
  // An account without any folder is known to the index but has nothing to plan from. It gets its
  // own message, different from the one for an unknown account.
  const auto empty = data_.add_account("empty");
  EXPECT_EQ(plan(fmt::format(R"("account_id":{})", empty)).error().message,
            "nothing backed up for this account yet: run a backup first");
  // The check is about form and the range of the month, not about a plausible year: year 0000
  // passes, while a month of one digit does not.
  EXPECT_TRUE(valid_month("0000-01"));
  EXPECT_FALSE(valid_month("2024-1"));
}

// An account of the index that signs in as a user of one test alone on a
// real IMAP server: the backup and the restore see only its mail.
class JobAccount {
 protected:
  // Creates the user on the server, the index row and the stored password, in that order, and then
  // the connector that ties them together. A failed ASSERT here returns from this helper only, so
  // a test must look at HasFatalFailure() before it goes on.
  void add_account(const ::tolm::test::ImapPeer& peer, const std::string& user) {
    const std::string password = "pw-" + user;
    ASSERT_TRUE(::tolm::test::add_imap_user(peer, user, password));
    ctx.data_dir = data.dir.path;
    index::NewAccount added;
    added.label = "restorer";
    added.provider = "imap";
    added.auth_kind = "password";
    added.username = user;
    added.keyring_ref = "account-restorer";
    added.host = peer.host;
    added.port = peer.port;
    added.schedule = schedule::Schedule{schedule::Manual{}};
    id = data.idx->add_account(added, std::chrono::system_clock::now()).value();
    // The password goes in under the same keyring_ref as the index row, which is the link between
    // the account and its secret. The row itself holds only the reference.
    ASSERT_TRUE(keychain->set(added.keyring_ref, SecretString(password)));
    // Captures this to reach the keychain, so the connector must not be used after the fixture is
    // gone. It is empty until add_account has got this far.
    connector = [this](const Ctx& c, const index::Account& a, std::stop_token stop) {
      return connect(c, a, keychain, stop);
    };
  }

  DataDir data;
  Ctx ctx;
  std::shared_ptr<tolm::secrets::MemorySecretStore> keychain = std::make_shared<tolm::secrets::MemorySecretStore>();
  std::int64_t id = 0;
  Connector connector;
};

// Back up an account of each real IMAP server with the backup job, then
// restore it into a new folder of the same account: a dry run first, then
// the real run appends every planned message, and a rerun appends nothing.
class RestoreJob : public ::testing::TestWithParam<::tolm::test::ImapServer>, protected JobAccount {};

TEST_P(RestoreJob, BackupThenRestoreIntoTheSameAccount) {
  TOLM_REQUIRE_IMAP_PEER(peer, GetParam());
  // The process id keeps the mailbox of this run apart from those of other runs on the same
  // server, which would otherwise change the counts below.
  add_account(peer, "restorejob" + std::to_string(::getpid()));
  if (HasFatalFailure()) return;

  // Something to restore.
  {
    // The message is appended over a session of its own, in a scope that ends before the backup
    // starts. The backup has to find it on the server, or there would be nothing to plan.
    auto session = connector(ctx, *account(*data.idx, id), {});
    ASSERT_TRUE(session) << session.error().message;
    std::vector<imap::RemoteFolder> folders = session->list_folders().value();
    auto inbox = std::find_if(folders.begin(), folders.end(), [](const auto& f) { return f.name == "INBOX"; });
    ASSERT_NE(inbox, folders.end());
    const std::string raw =
        "Message-ID: <restore-job-" + std::to_string(::getpid()) + "@example.org>\r\nSubject: r\r\n\r\nbody\r\n";
    imap::AppendMessage message{raw, {}, std::chrono::sys_seconds{std::chrono::seconds{1700000000}}};
    ASSERT_TRUE(session->append(*inbox, message).has_value());
    (void)session->logout();
  }
  JobPhase phase;
  auto backed_up = backup(ctx, *data.idx, *data.store, std::vector<index::Account>{*account(*data.idx, id)}, phase, {}, connector);
  ASSERT_TRUE(backed_up) << backed_up.error().message;

  // A new restore folder named as a person names it; Courier and Cyrus keep it
  // below INBOX.
  const std::string folder = "Restored " + std::to_string(::getpid());
  const std::string request =
      fmt::format(R"({{"account_id":{},"selection":"all","keep_folders":false,"to_folder":"{}","dry_run":true}})", id,
                  folder);
  auto dry = plan_restore(*data.idx, request);
  ASSERT_TRUE(dry) << dry.error().message;
  auto dry_report = run_restore(ctx, *data.idx, *dry, {}, connector);
  ASSERT_TRUE(dry_report) << dry_report.error().message;
  EXPECT_TRUE((*dry_report)["run_id"].is_null());

  // Adds up one counter over the folders of a report. The reports are compared by totals, so the
  // checks do not depend on how the messages are spread over the source folders.
  auto total = [](const nlohmann::json& report, const char* key) {
    std::uint64_t sum = 0;
    for (const auto& folder : report["folders"]) sum += folder[key].get<std::uint64_t>();
    return sum;
  };
  // The dry run tells what the real run will append.
  EXPECT_EQ((*dry_report)["dry_run"], true);
  const auto planned = total(*dry_report, "planned");
  EXPECT_GE(planned, 1u);
  // In a dry run "appended" is a forecast: it equals the planned count although no run was
  // recorded, as the null run_id shows.
  EXPECT_EQ(total(*dry_report, "appended"), planned);

  // Copying the plan and changing only dry_run keeps the request identical, so the forecast and
  // the real run can be compared number for number. The rerun uses this same plan.
  RestorePlan real = *dry;
  real.dry_run = false;
  auto report = run_restore(ctx, *data.idx, real, {}, connector);
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_TRUE((*report)["run_id"].is_number_integer());
  EXPECT_EQ((*report)["aborted"], false);
  EXPECT_EQ(total(*report, "appended"), planned);
  EXPECT_EQ(total(*report, "failed"), 0u);
  EXPECT_EQ((*report)["to_folder"], folder);
  EXPECT_EQ((*report)["folders"][0]["destination"], folder);
  // Backups of the account leave the restore folder out, under the name the
  // server lists it by.
  const auto row = data.idx->folder_by_name(id, peer.folder(folder)).value();
  ASSERT_TRUE(row.has_value()) << peer.folder(folder);
  EXPECT_FALSE(data.idx->folder(*row).value().included);
  // The restore folder is not a source, so the rerun finds every message present.
  auto again = run_restore(ctx, *data.idx, real, {}, connector);
  ASSERT_TRUE(again) << again.error().message;
  // With selection "all" the messages are still planned on the rerun; they are recognised at the
  // destination and counted as already_present instead of being appended.
  EXPECT_EQ(total(*again, "appended"), 0u);
  EXPECT_EQ(total(*again, "already_present"), planned);
}

// Runs the test once per server and uses the server's name as the suffix, so a failure shows which
// server it came from. GoogleTest accepts only letters, digits and underscores in such names.
INSTANTIATE_TEST_SUITE_P(Servers, RestoreJob, ::testing::ValuesIn(::tolm::test::imap_servers_with_cyrus()),
                         [](const auto& info) { return std::string(::tolm::test::imap_server_name(info.param)); });

// The job on a server that makes the missing levels above a folder it
// creates (Cyrus): "Proj/2023" is backed up first and "Proj", with mail of
// its own, later, so restoring the account with its folders into "R1"
// creates "R1/Proj/2023" first, which makes "R1/Proj" as well. Every message
// arrives, the job says so, and a rerun adds nothing.
class RestoreJobOnCyrus : public ::testing::Test, protected JobAccount {};

TEST_F(RestoreJobOnCyrus, TheParentFolderTheServerMadeTakesItsOwnMail) {
  TOLM_REQUIRE_IMAP_PEER(peer, ::tolm::test::ImapServer::Cyrus);
  add_account(peer, ::tolm::test::unique_name("parentjob"));
  if (HasFatalFailure()) return;
  JobPhase phase;
  // Appends messages numbered from..to, both included, to one folder and then backs up the
  // account. Calling it twice gives two backups, and so fixes which folder the index learns of
  // first. Its ASSERTs leave only the lambda, hence the HasFatalFailure() check after the calls.
  const auto file_and_back_up = [&](const std::string& name, int from, int to) {
    auto session = connector(ctx, *account(*data.idx, id), {});
    ASSERT_TRUE(session) << session.error().message;
    const std::string full = peer.folder(name);
    std::optional<imap::RemoteFolder> folder;
    const auto listed = session->list_folders().value();
    for (const auto& there : listed) {
      // A folder that is listed but not selectable cannot take mail, so it is treated as missing
      // and created. This matters for "Proj", which may be listed merely as the level above
      // "Proj/2023".
      if (there.name == full && there.selectable) folder = there;
    }
    if (!folder) folder = session->create_folder(full).value();
    for (int n = from; n <= to; ++n) {
      const std::string raw =
          fmt::format("Message-ID: <parent-job-{}@example.org>\r\nSubject: {}\r\n\r\nIn {}.\r\n", n, n, name);
      imap::AppendMessage message{raw, {}, std::chrono::sys_seconds{std::chrono::seconds{1700000000 + n}}};
      ASSERT_TRUE(session->append(*folder, message).has_value()) << full;
    }
    (void)session->logout();
    auto backed_up =
        backup(ctx, *data.idx, *data.store, std::vector<index::Account>{*account(*data.idx, id)}, phase, {}, connector);
    ASSERT_TRUE(backed_up) << backed_up.error().message;
  };
  // The child must be filed first, with messages 1 to 3, and the parent second, with 4 and 5. The
  // numbers do not overlap, so no Message-ID occurs twice in the account.
  file_and_back_up("Proj/2023", 1, 3);
  file_and_back_up("Proj", 4, 5);
  if (HasFatalFailure()) return;

  const auto planned = plan_restore(
      *data.idx, fmt::format(R"({{"account_id":{},"selection":"all","keep_folders":true,"to_folder":"R1"}})", id));
  ASSERT_TRUE(planned) << planned.error().message;
  // Puts the counts into a map by destination, so the comparison does not depend on the order in
  // which the report lists them.
  const auto added = [](const nlohmann::json& report) {
    std::map<std::string, std::uint64_t> out;
    for (const auto& d : report["destinations"]) out[d["destination"]] = d["added"].get<std::uint64_t>();
    return out;
  };
  auto report = run_restore(ctx, *data.idx, *planned, {}, connector);
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ((*report)["status"], "ok");
  EXPECT_EQ((*report)["failures"], nlohmann::json::array());
  // Two messages for the parent and three for the child: the parent's own mail must arrive even
  // though its folder already exists when its turn comes.
  EXPECT_EQ(added(*report), (std::map<std::string, std::uint64_t>{{"R1/Proj", 2}, {"R1/Proj/2023", 3}}));

  auto again = run_restore(ctx, *data.idx, *planned, {}, connector);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ((*again)["status"], "ok");
  // Both destinations are still reported on the rerun, each with zero added, so an absent entry
  // would fail the comparison too.
  EXPECT_EQ(added(*again), (std::map<std::string, std::uint64_t>{{"R1/Proj", 0}, {"R1/Proj/2023", 0}}));
}

}  // namespace
}  // namespace tolm::ffi::ops
