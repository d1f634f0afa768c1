// Gmail label re-application of a keep-folders restore, as transcripts
// against a scripted server that announces X-GM-EXT-1: what the client must
// send (STATUS, CREATE, EXAMINE, UID SEARCH, the Message-ID probe, UID COPY
// in batches of 500, the LIST before the one retry) and what it books into
// the report and the index.
#include <stdlib.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "jobs/restore/restorer.h"
#include "scripted_imap_server.h"
#include "temp_dir.h"

namespace tolm::restore {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using imap::test::client;
using imap::test::FakeImapServer;
using imap::test::server;
using imap::test::Step;

// A fixed clock, 07:00 UTC on 5 March 2026, used for the account and its runs. The earlier restore
// in the first test is dated one day before it.
const index::Time kNow = std::chrono::sys_days{std::chrono::year{2026} / 3 / 5} + 7h;

// Greeting, LOGIN, CAPABILITY with the Gmail extension. Tags A1, A2.
std::vector<Step> gmail_signed_in() {
  // The sign-in uses up tags A1 and A2, so a test's own script has to start at A3. The X-GM-EXT-1
  // capability in the last answer is what makes caps().gmail true, which connect() asserts.
  return {server("* OK [CAPABILITY IMAP4rev1] Gimap ready\r\n"), client("A1 LOGIN \"user\" \"pw\"\r\n"),
          server("A1 OK user authenticated\r\n"), client("A2 CAPABILITY\r\n"),
          server("* CAPABILITY IMAP4rev1 UIDPLUS X-GM-EXT-1\r\nA2 OK done\r\n")};
}

// Only the UIDVALIDITY varies between answers, because copies are recorded and looked up under it;
// the message count and UIDNEXT are the same for every folder.
std::string status_answer(const std::string& tag, const std::string& name, std::uint32_t uidvalidity) {
  return "* STATUS \"" + name + "\" (MESSAGES 1 UIDNEXT 9 UIDVALIDITY " + std::to_string(uidvalidity) + ")\r\n" + tag +
         " OK Success\r\n";
}
Step status_of(const std::string& tag, const std::string& name) {
  return client(tag + " STATUS \"" + name + "\" (MESSAGES UIDNEXT UIDVALIDITY)\r\n");
}

imap::RemoteFolder listed(const std::string& name) { return {name, name, "/", imap::SpecialUse::None, true}; }

// Each test follows one path. SetUp fills an index with three messages, connect() plays the
// sign-in plus the test's script and builds the Restorer, then the test calls prepare_labels,
// anchor and apply_labels as a restore would. The anchors stand in for what the delivery of the
// messages would have recorded. An empty string from peer->finish() at the end confirms the
// transcript.
struct GmailLabelTranscript : ::testing::Test {
  ::tolm::test::TempDir tmp{"tolm-labels"};
  const fs::path dir = tmp.path;
  std::optional<index::Index> index;
  std::int64_t account = 0;
  std::vector<std::int64_t> ids;
  // Stays empty in a dry run, since connect() then starts no run; the Restorer is given it as it
  // is.
  std::optional<std::int64_t> run;
  RestoreRequest request;
  RestoreOptions options;
  // These four are built by connect(), each on the one before: the source signs in to the peer's
  // port, the session refers to the source, and the restorer holds a pointer to the session.
  std::optional<FakeImapServer> peer;
  std::optional<imap::ImapSource> source;
  std::optional<ImapRestoreSession> session;
  std::optional<Restorer> restorer;

  void SetUp() override {
    auto opened = index::Index::open(dir / "index.sqlite");
    ASSERT_TRUE(opened) << opened.error().message();
    index.emplace(std::move(*opened));
    index::NewAccount a{"G", "gmail", "password", "user", "r", "imap.gmail.com", 993, {schedule::Interval{360}}};
    account = *index->add_account(a, kNow);
    auto folder = *index->upsert_folder(account, "[Gmail]/All Mail", std::string("all"), true);
    index::Batch batch;
    batch.folder_id = folder;
    batch.uidvalidity = 1;
    // Message n gets a digest of 32 bytes that all equal n, so the three differ and can be found
    // again without any real mail. Only index rows are made; no mbox file is written at the path
    // they name.
    for (std::uint8_t n = 1; n <= 3; ++n) {
      index::NewMessage m;
      m.sha256.fill(n);
      m.mbox_path = "accounts/g/folders/all/2026/2026-03.mbox";
      m.mbox_offset = n * 1000u;
      m.mbox_length = 300;
      m.uid = n;
      batch.new_messages.push_back(m);
    }
    ASSERT_TRUE(index->commit_batch(batch));
    // The row ids are read back by digest, in message order, so ids[0] is message 1. The two
    // dereferences unwrap the call's result and then the optional inside it.
    for (std::uint8_t n = 1; n <= 3; ++n) {
      index::Sha256 digest;
      digest.fill(n);
      ids.push_back(**index->message_by_sha(account, digest));
    }
    request.account_id = account;
  }
  // Users go before what they use: the restorer refers to the session and the index, and the
  // session to the source.
  void TearDown() override {
    restorer.reset();
    session.reset();
    source.reset();
    index.reset();
  }

  // The script holds only what follows the sign-in. SetUp must have run before, because the
  // restorer and the run need the open index and the account.
  void connect(std::vector<Step> script, bool dry_run = false) {
    peer.emplace(gmail_signed_in() + script);
    auto connected = imap::ImapSource::connect_with(imap::test::scripted_config(peer->port(), "user", "pw"),
                                                    {400ms, 3000ms}, nullptr);
    ASSERT_TRUE(connected) << connected.error().message();
    source.emplace(std::move(*connected));
    ASSERT_TRUE(source->caps().gmail);
    session.emplace(*source);
    if (!dry_run) run = *index->start_run(account, index::RunKind::Restore, kNow);
    restorer.emplace(dry_run, *index, nullptr, std::vector<RestoreSession*>{&*session}, request, options, run,
                     std::stop_token{});
  }
  // `n` counts from 0, so task(0, ...) is message 1 with Message-ID <m1@x>. Size 300 and time
  // 1700000000, which is 14 November 2023 22:13:20 UTC, equal what the scripted FETCH answers
  // give, so the Message-ID probe can match a task to a server message.
  keep::LabelTask task(std::size_t n, std::string first, std::vector<std::string> others,
                       std::optional<std::string> important = std::nullopt) {
    keep::LabelTask t;
    t.first = std::move(first);
    t.others = std::move(others);
    t.important = std::move(important);
    t.id = ids[n];
    t.message_id = "<m" + std::to_string(n + 1) + "@x>";  // as the index keeps it
    t.size = 300;
    t.internal_date = std::chrono::sys_seconds{1700000000s};
    return t;
  }
  // Returns null when the report has no entry for that folder. The pointer leads into the report,
  // so the tests ask again after each pass instead of keeping it.
  const LabelRestore* label(const std::string& name) {
    for (const auto& entry : restorer->report.labels) {
      if (entry.destination == name) return &entry;
    }
    return nullptr;
  }
};

TEST_F(GmailLabelTranscript, OtherLabelsAreCopiedFromTheFirstCopyAndEveryOutcomeIsBooked) {
  // Message 2 was put into Family by an earlier restore (UID 7 there), not into Work.
  const auto earlier = *index->start_run(account, index::RunKind::Restore, kNow - 24h);
  // The UIDVALIDITY 20 must equal the one the script's STATUS gives for Family, since a UID means
  // nothing under another value. With both equal, UID 7 can serve as the copy source for message
  // 2.
  ASSERT_TRUE(index->record_restored_many(account, "Family", 20, {{ids[1], 7u}}, {}, "restore", earlier, kNow));

  // The probe asks for size, date and Message-ID, the three values task() fills in. The literal
  // length {22} in the answers counts "Message-ID: <m1@x>" as 18 bytes plus two line ends of 2
  // bytes each; a changed id needs a new count.
  const std::string probe_items = " (UID RFC822.SIZE INTERNALDATE BODY.PEEK[HEADER.FIELDS (MESSAGE-ID)])\r\n";
  // Tags rise by one per command, so the script also proves what is not sent: A17 directly after
  // A16 leaves no room for a COPY to Travel. In "COPYUID 10 7 3" the numbers are the target's
  // UIDVALIDITY, the source UID and the new UID.
  connect({
      // prepare_labels: Work and Important are listed, Family is created,
      // Travel cannot be created.
      status_of("A3", "Work"), server(status_answer("A3", "Work", 10)),
      client("A4 CREATE \"Family\"\r\n"), server("A4 OK Success\r\n"),
      status_of("A5", "Family"), server(status_answer("A5", "Family", 20)),
      client("A6 CREATE \"Travel\"\r\n"), server("A6 NO [CANNOT] Invalid mailbox name\r\n"),
      status_of("A7", "[Gmail]/Important"), server(status_answer("A7", "[Gmail]/Important", 30)),
      // apply_labels, anchor folder Family (message 2): into Work.
      client("A8 EXAMINE \"Family\"\r\n"), server("* 1 EXISTS\r\n* OK [UIDVALIDITY 20] x\r\nA8 OK\r\n"),
      client("A9 UID SEARCH ALL\r\n"), server("* SEARCH 7\r\nA9 OK\r\n"),
      client("A10 UID COPY 7 \"Work\"\r\n"), server("A10 OK [COPYUID 10 7 3] done\r\n"),
      // Anchor folder Work: message 1 by its UID, message 3 (stale UID) by Message-ID.
      client("A11 EXAMINE \"Work\"\r\n"), server("* 2 EXISTS\r\n* OK [UIDVALIDITY 10] x\r\nA11 OK\r\n"),
      client("A12 UID SEARCH ALL\r\n"), server("* SEARCH 5 6\r\nA12 OK\r\n"),
      client("A13 UID FETCH 5:6" + probe_items),
      server("* 1 FETCH (UID 5 RFC822.SIZE 300 INTERNALDATE \"14-Nov-2023 22:13:20 +0000\" "
             "BODY[HEADER.FIELDS (MESSAGE-ID)] {22}\r\nMessage-ID: <m1@x>\r\n\r\n)\r\n"
             "* 2 FETCH (UID 6 RFC822.SIZE 300 INTERNALDATE \"14-Nov-2023 22:13:20 +0000\" "
             "BODY[HEADER.FIELDS (MESSAGE-ID)] {22}\r\nMessage-ID: <m3@x>\r\n\r\n)\r\nA13 OK\r\n"),
      // Family first answers as missing: one LIST, one retry.
      client("A14 UID COPY 5 \"Family\"\r\n"), server("A14 NO [TRYCREATE] No folder Family\r\n"),
      client("A15 LIST \"\" *\r\n"), server("* LIST (\\HasNoChildren) \"/\" \"Family\"\r\nA15 OK\r\n"),
      client("A16 UID COPY 5 \"Family\"\r\n"), server("A16 OK [COPYUID 20 5 8] done\r\n"),
      // Travel has no folder: no command. Important refuses.
      client("A17 UID COPY 5 \"[Gmail]/Important\"\r\n"), server("A17 NO [CANNOT] Not allowed\r\n"),
  });
  const std::vector<imap::RemoteFolder> folders = {listed("INBOX"), listed("Work"), listed("[Gmail]/Important")};
  // Message 2 names Work as its first label but already lies in Family, so Work becomes a copy
  // target for it. Message 3 wants only Travel besides Work, which ends in a failure without a
  // command.
  const std::vector<keep::LabelTask> tasks = {task(0, "Work", {"Family", "Travel"}, "[Gmail]/Important"),
                                              task(1, "Work", {"Family"}), task(2, "Work", {"Travel"})};

  auto prepared = restorer->prepare_labels(folders, tasks);
  // Two layers are checked: the outer result says that no error occurred, the inner optional would
  // hold an interruption such as a lost connection.
  ASSERT_TRUE(prepared && !*prepared);
  EXPECT_EQ(restorer->skip_ids, std::set<std::int64_t>{ids[1]});
  EXPECT_EQ(restorer->anchors.at(ids[1]), (Anchor{"Family", 20u, 7u}));
  EXPECT_TRUE(restorer->created_folders.contains("Family"));
  // The entry for Travel exists but has no folder. That is how apply_labels can count its messages
  // as failed without asking the server again.
  EXPECT_FALSE(restorer->label_folders.at("Travel").folder.has_value());

  // What the delivery records: message 1 appended to Work with its UID,
  // message 3 with a UID the server no longer has.
  restorer->anchor(ids[0], "Work", 10u, 5u);
  // UID 999 is not in the SEARCH answer "5 6", which is what leads to the probe; there UID 6
  // carries <m3@x>.
  restorer->anchor(ids[2], "Work", 10u, 999u);
  auto applied = restorer->apply_labels(tasks);
  ASSERT_TRUE(applied && !*applied);

  ASSERT_NE(label("Work"), nullptr);
  // The one copy into Work is message 2. Messages 1 and 3 have Work as their anchor, and a first
  // copy is not counted as an applied label.
  EXPECT_EQ(label("Work")->applied, 1u);
  EXPECT_EQ(label("Family")->applied, 1u);
  EXPECT_EQ(label("Family")->already_present, 0u);
  EXPECT_EQ(label("Travel")->failed, 2u);
  EXPECT_EQ(label("[Gmail]/Important")->failed, 1u);
  const auto& failures = restorer->report.failures;
  // Failures are grouped by folder and cause: one entry for Travel with both messages, and one for
  // the refused copy into Important.
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[0].reason, FailureReason::FolderUnusable);
  EXPECT_EQ(failures[0].answer, std::nullopt);
  EXPECT_EQ(failures[0].message_ids, (std::vector<std::int64_t>{ids[0], ids[2]}));
  EXPECT_EQ(failures[1].answer, "NO [CANNOT]: Not allowed");  // with the server's words
  EXPECT_EQ(failures[1].message_ids, std::vector<std::int64_t>{ids[0]});

  // The copies are in the index under the label folders' UIDVALIDITY.
  EXPECT_TRUE(index->restored_uids(account, "Work", 10)->contains(ids[1]));
  EXPECT_TRUE(index->restored_uids(account, "Family", 20)->contains(ids[0]));
  EXPECT_FALSE(index->restored_uids(account, "[Gmail]/Important", 30)->contains(ids[0]));

  // A later pass finds everything settled: no command, no second count.
  applied = restorer->apply_labels(tasks);
  ASSERT_TRUE(applied && !*applied);
  EXPECT_EQ(label("Family")->applied, 1u);
  EXPECT_EQ(label("Travel")->failed, 2u);
  // The script ends at A17, so a command sent by the second pass would find no step to match.
  EXPECT_EQ(peer->finish(), "");
}

TEST_F(GmailLabelTranscript, CopiesGoInBatchesOfFiveHundred) {
  // Every anchored UID appears in this answer, so no Message-ID probe is needed before the copies.
  std::string search = "* SEARCH";
  for (int uid = 1; uid <= 1234; ++uid) search += " " + std::to_string(uid);
  // 1234 messages make batches of 500, 500 and 234, each written as one range because the UIDs are
  // consecutive. The answers carry no COPYUID, and the copies still count as applied.
  connect({
      status_of("A3", "A"), server(status_answer("A3", "A", 10)),
      status_of("A4", "B"), server(status_answer("A4", "B", 11)),
      client("A5 EXAMINE \"A\"\r\n"), server("* 1234 EXISTS\r\n* OK [UIDVALIDITY 10] x\r\nA5 OK\r\n"),
      client("A6 UID SEARCH ALL\r\n"), server(search + "\r\nA6 OK\r\n"),
      client("A7 UID COPY 1:500 \"B\"\r\n"), server("A7 OK\r\n"),
      client("A8 UID COPY 501:1000 \"B\"\r\n"), server("A8 OK\r\n"),
      client("A9 UID COPY 1001:1234 \"B\"\r\n"), server("A9 OK\r\n"),
  });
  // Without a run nothing is recorded, so the tasks need no index rows.
  restorer->run_id.reset();
  std::vector<keep::LabelTask> tasks;
  for (std::uint32_t uid = 1; uid <= 1234; ++uid) {
    // The id is replaced so that each task is a message of its own, from 100001 to 101234. The
    // Message-ID stays the same for all, which does not matter while every UID is found.
    keep::LabelTask t = task(0, "A", {"B"});
    t.id = 100000 + uid;
    tasks.push_back(t);
    restorer->anchor(t.id, "A", 10u, uid);
  }
  auto prepared = restorer->prepare_labels({listed("A"), listed("B")}, tasks);
  ASSERT_TRUE(prepared && !*prepared);
  auto applied = restorer->apply_labels(tasks);
  ASSERT_TRUE(applied && !*applied);
  EXPECT_EQ(label("B")->applied, 1234u);
  EXPECT_EQ(peer->finish(), "");
}

TEST_F(GmailLabelTranscript, DryRunCreatesAndCopiesNothing) {
  connect({status_of("A3", "Work"), server(status_answer("A3", "Work", 10))}, /*dry_run=*/true);
  const std::vector<keep::LabelTask> tasks = {task(0, "Work", {"Family", "Travel"})};
  auto prepared = restorer->prepare_labels({listed("Work")}, tasks);
  ASSERT_TRUE(prepared && !*prepared);
  // A dry run appends nothing, so the anchor names a folder without UIDVALIDITY or UID.
  restorer->anchor(ids[0], "Work", std::nullopt, std::nullopt);
  auto applied = restorer->apply_labels(tasks);
  ASSERT_TRUE(applied && !*applied);
  // The counts say what a real run would attempt, for folders that do not exist yet as well.
  EXPECT_EQ(label("Family")->applied, 1u);
  EXPECT_EQ(label("Travel")->applied, 1u);
  EXPECT_TRUE(restorer->created_folders.empty());
  EXPECT_EQ(peer->finish(), "");
}

// The server hangs up after reading the COPY, so the client cannot know whether it was carried
// out.
TEST_F(GmailLabelTranscript, LostSessionEndsThePassWithoutBookingAnything) {
  connect({
      status_of("A3", "Work"), server(status_answer("A3", "Work", 10)),
      status_of("A4", "Family"), server(status_answer("A4", "Family", 20)),
      client("A5 EXAMINE \"Work\"\r\n"), server("* 1 EXISTS\r\n* OK [UIDVALIDITY 10] x\r\nA5 OK\r\n"),
      client("A6 UID SEARCH ALL\r\n"), server("* SEARCH 5\r\nA6 OK\r\n"),
      client("A7 UID COPY 5 \"Family\"\r\n"), imap::test::hang_up(),
  });
  const std::vector<keep::LabelTask> tasks = {task(0, "Work", {"Family"})};
  ASSERT_TRUE(restorer->prepare_labels({listed("Work"), listed("Family")}, tasks));
  restorer->anchor(ids[0], "Work", 10u, 5u);
  auto applied = restorer->apply_labels(tasks);
  ASSERT_TRUE(applied);
  ASSERT_TRUE(applied->has_value());
  EXPECT_EQ(**applied, retry::Interruption::Connection);
  EXPECT_TRUE(restorer->report.labels.empty());
  EXPECT_TRUE(restorer->report.failures.empty());
  // Had the label been marked as settled here, a later pass would send no command for it.
  EXPECT_TRUE(restorer->label_settled.empty());
  EXPECT_EQ(peer->finish(), "");
}

}  // namespace
}  // namespace tolm::restore
