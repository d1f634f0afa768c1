// The per-destination index copy: its content digest and the filter that
// leaves only the routed accounts in a copy.
#include "core/index/index.h"
#include "core/index/snapshot.h"
#include "index_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

namespace tolm::index {
namespace {

using namespace std::chrono_literals;
using testing::RawDb;
using testing::TempDir;

// These tests check the index copy made for one destination. The fixture builds two accounts of
// the same shape that share one sink, differing mainly in slug and subject. Some tests take a copy
// with snapshot_to, narrow it in place with filter_snapshot, and inspect it through SQL and as raw
// bytes. Others call content_digest on the live index before and after a change to see which
// changes count. The last test needs no database, only the parsing of account ids out of meta
// keys.
const Time kNow = std::chrono::sys_days{std::chrono::year{2024} / 3 / 5} + 7h;

// Two accounts with mail, folders, runs, routes, uploads and keys; the
// second one's subject carries a word found nowhere else.
struct IndexSnapshot : ::testing::Test {
  TempDir dir;
  Index index = testing::open_fresh(dir);
  RawDb db{dir.path / "index.sqlite"};
  std::int64_t keep = 0;
  std::int64_t drop = 0;
  std::int64_t sink = 0;

  // The accounts come first, because the routes, uploads, meta keys and restore below all need
  // their ids.
  void SetUp() override {
    keep = account("keep", "kept", 1, "ordinary subject");
    drop = account("drop", "gone", 2, "zanzibarquokka secret plans");
    sink = *index.add_sink({"local", "Disk", R"({"path":"/backup","prefix":""})", std::nullopt, false, std::nullopt});
    ASSERT_TRUE(index.set_account_sinks(keep, {sink}, kNow));
    ASSERT_TRUE(index.set_account_sinks(drop, {sink}, kNow));
    // Both accounts get the same set of rows, so whatever is left in a filtered copy shows which
    // account it came from.
    for (auto [id, slug] : {std::pair{keep, "kept"}, std::pair{drop, "gone"}}) {
      auto path = std::string("accounts/") + slug + "/f.mbox";
      ASSERT_TRUE(index.record_remote_object({sink, "p/" + path, path, {}, 1, std::nullopt, std::nullopt}, kNow));
      ASSERT_TRUE(index.update_mbox_hashes({{path, {1, 1, {}}}}, {}, kNow));
      // The two key forms carry the account id in different places, at the end here and in the
      // middle below. "store_id" has none and must survive any filtering.
      ASSERT_TRUE(index.set_meta("metadata_backfill_after:" + std::to_string(id), "1"));
      ASSERT_TRUE(index.set_meta("import:" + std::to_string(id) + ":done", "1"));
    }
    ASSERT_TRUE(index.set_meta("store_id", "s"));
    // A restore of the kept account into the dropped one.
    auto run = *index.start_run(keep, RunKind::Restore, kNow);
    // The run belongs to the kept account but names the dropped one by id and label, so the filter
    // has to blank columns here instead of deleting the row.
    ASSERT_TRUE(index.record_run_restore(
        {run, keep, std::nullopt, drop, std::string("Gone"), "INBOX", "keep_folders", "all", "{}"}));
  }

  // Returns the new id, so its checks are EXPECT: the ASSERT macros only work in functions
  // returning void.
  std::int64_t account(const char* label, const char* slug, std::uint8_t seed, const char* subject) {
    NewAccount a{label, "imap", "password", "u", "account-secret-ref", std::nullopt, std::nullopt,
                 {schedule::Interval{360}}};
    auto id = *index.add_account(a, kNow);
    // Sets the slug directly, so that it agrees with the fixed mbox paths used by the fixture.
    EXPECT_EQ(db.exec(std::string("UPDATE accounts SET slug = '") + slug + "' WHERE id = " + std::to_string(id)), "");
    Batch b;
    b.folder_id = *index.upsert_folder(id, "INBOX", std::nullopt, true);
    b.uidvalidity = 1;
    NewMessage m;
    m.sha256.fill(seed);
    // The same words go into subject, body and attachment name, so a leak through any of these
    // fields would show up in the byte search.
    m.subject = subject;
    m.body_text = subject;
    m.attachment_names = std::string(subject) + ".pdf";
    m.mbox_path = std::string("accounts/") + slug + "/f.mbox";
    m.uid = 1;
    b.new_messages = {m};
    EXPECT_TRUE(index.commit_batch(b));
    auto run = *index.start_run(id, RunKind::Backup, kNow);
    EXPECT_TRUE(index.record_error(run, {id, b.folder_id, 1, 1}, "fetch", "x", kNow));
    EXPECT_TRUE(index.set_progress(id, run, "fetch", 1, 1, kNow));
    return id;
  }

  // On failure the error is reported and a default digest returned, so the calling test can go on.
  Sha256 digest(const std::set<std::int64_t>& kept) {
    auto d = index.content_digest(kept);
    EXPECT_TRUE(d) << d.error().message();
    return d.value_or(Sha256{});
  }
};

// Runs the sqlite3 program on a file and returns what it printed.
std::string sqlite_cli(const std::filesystem::path& file, const std::string& sql) {
  // The shell sees the path in single quotes and the SQL in double quotes, so queries may use
  // single quotes but no double ones. Error output is merged in, which makes a failing query show
  // up in the comparison.
  std::string command = "sqlite3 -batch '" + file.string() + "' \"" + sql + "\" 2>&1";
  // pclose runs on every way out and waits for the program to end.
  std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), &pclose);
  if (!pipe) return "<cannot run sqlite3>";
  std::string out;
  char buffer[4096];
  while (auto read = fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, read);
  return out;
}

TEST_F(IndexSnapshot, CopyForADestinationHoldsOnlyItsAccounts) {
  auto copy = dir.path / "copy.sqlite";
  ASSERT_TRUE(index.snapshot_to(copy));
  auto filtered = snapshot::filter_snapshot(copy, {keep});
  ASSERT_TRUE(filtered) << filtered.error().message();

  // Without the program the rest of the test is skipped, the byte search included; only the
  // success of the copy and filter has been checked by then.
  if (std::system("sqlite3 -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sqlite3 program";
  auto d = std::to_string(drop);
  // The program ends its output with a newline, hence the "\n" in each expected text.
  EXPECT_EQ(sqlite_cli(copy, "PRAGMA integrity_check"), "ok\n");
  EXPECT_EQ(sqlite_cli(copy, "SELECT count(*) FROM accounts WHERE id = " + d), "0\n");
  for (const char* table : {"folders", "messages", "runs", "account_sinks", "errors", "progress"}) {
    EXPECT_EQ(sqlite_cli(copy, std::string("SELECT count(*) FROM ") + table + " WHERE account_id = " + d), "0\n")
        << table;
  }
  EXPECT_EQ(sqlite_cli(copy, "SELECT count(*) FROM message_locations"), "1\n");
  // group_concat puts all paths on one line, so a leftover row would change the text and not just
  // a count.
  EXPECT_EQ(sqlite_cli(copy, "SELECT group_concat(local_path) FROM remote_objects"), "accounts/kept/f.mbox\n");
  EXPECT_EQ(sqlite_cli(copy, "SELECT group_concat(path) FROM mbox_hashes"), "accounts/kept/f.mbox\n");
  // The inner query sorts the keys, as group_concat alone promises no order.
  EXPECT_EQ(sqlite_cli(copy, "SELECT group_concat(key, ' ') FROM (SELECT key FROM schema_meta ORDER BY key)"),
            "import:" + std::to_string(keep) + ":done metadata_backfill_after:" + std::to_string(keep) + " store_id\n");
  // The restore into the dropped account keeps its row without naming it.
  EXPECT_EQ(sqlite_cli(copy, "SELECT ifnull(dest_account_id, 'NULL') || ' ' || ifnull(dest_account_label, 'NULL') "
                             "FROM run_restores"),
            "NULL NULL\n");
  EXPECT_EQ(sqlite_cli(copy, "SELECT label FROM sinks"), "Disk\n");

  // No trace of the dropped account's words anywhere in the file, full-text
  // index included.
  std::ifstream in(copy, std::ios::binary);
  // A query cannot prove this: SQLite may leave deleted content in free pages until the file is
  // rebuilt or overwritten, so the raw bytes are searched.
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(bytes.find("zanzibarquokka"), std::string::npos);
  // Shows that indexed words are readable in the bytes at all; otherwise the search above would
  // pass for the wrong reason.
  EXPECT_NE(bytes.find("ordinary"), std::string::npos);

  // The kept account's text is still searchable.
  RawDb reader(copy);
  EXPECT_EQ(reader.value("SELECT count(*) FROM messages_fts WHERE messages_fts MATCH 'ordinary'"), "1");
  EXPECT_EQ(reader.value("SELECT count(*) FROM messages_fts WHERE messages_fts MATCH 'zanzibarquokka'"), "0");
}

TEST_F(IndexSnapshot, CopyWithEveryAccountKeptIsLeftAlone) {
  auto copy = dir.path / "copy.sqlite";
  ASSERT_TRUE(index.snapshot_to(copy));
  std::ifstream before_in(copy, std::ios::binary);
  std::string before{std::istreambuf_iterator<char>(before_in), std::istreambuf_iterator<char>()};
  // Id 99 belongs to no account. It must neither fail nor cause a rewrite, since nothing is to be
  // dropped.
  ASSERT_TRUE(snapshot::filter_snapshot(copy, {keep, drop, 99}));
  std::ifstream after_in(copy, std::ios::binary);
  std::string after{std::istreambuf_iterator<char>(after_in), std::istreambuf_iterator<char>()};
  // Compared as a bool, so that a failure does not print two whole database files.
  EXPECT_TRUE(before == after);
}

TEST_F(IndexSnapshot, DigestIgnoresVolatileBookkeepingOnly) {
  auto base = digest({keep});
  EXPECT_EQ(digest({keep}), base);
  ASSERT_TRUE(index.set_meta("index_copy:" + std::to_string(sink), "abc"));
  // The first star unwraps the result of the call, the second the optional folder.
  auto folder = **index.folder_by_name(keep, "INBOX");
  ASSERT_TRUE(index.set_highest_modseq(folder, 1, 77));
  ASSERT_TRUE(index.set_flags_full_at(folder, kNow));
  auto run = *index.start_run(keep, RunKind::Backup, kNow);
  ASSERT_TRUE(index.finish_run(run, RunStatus::Ok, {}, kNow));
  // The dropped account's changes are not this copy's business.
  ASSERT_TRUE(index.update_flags(**index.folder_by_name(drop, "INBOX"), 1, {{1, {"\\Deleted"}}}));
  // One check covers all the changes above: the copy's meta key, the folder's sync state, a
  // finished run and the other account's flags.
  EXPECT_EQ(digest({keep}), base);

  ASSERT_TRUE(index.update_flags(folder, 1, {{1, {"\\Answered"}}}));
  auto flagged = digest({keep});
  EXPECT_NE(flagged, base);
  // No account is routed to this new sink, yet the digest must change, so sink rows count by
  // themselves.
  ASSERT_TRUE(index.add_sink({"local", "Another", "{}", std::nullopt, false, std::nullopt}));
  EXPECT_NE(digest({keep}), flagged);
}

TEST_F(IndexSnapshot, DigestOfSetsIsOrderFreeAndNamesEveryId) {
  EXPECT_EQ(digest({keep, drop}), digest({drop, keep}));
  // 4242 is not an account here and adds no rows, so the difference comes from the set of ids
  // itself.
  EXPECT_NE(digest({keep}), digest({keep, 4242}));
  EXPECT_NE(digest({}), digest({keep}));
}

TEST(SnapshotKeys, AccountOfAMetaKey) {
  using snapshot::meta_key_account;
  EXPECT_EQ(meta_key_account("pending_download:42"), 42);
  EXPECT_EQ(meta_key_account("import:7:done"), 7);
  // The "import:" form needs a further part after the number, unlike the backfill keys.
  EXPECT_EQ(meta_key_account("import:7"), std::nullopt);
  EXPECT_EQ(meta_key_account("metadata_backfill_after:"), std::nullopt);
  EXPECT_EQ(meta_key_account("metadata_backfill_after:-3"), -3);
  EXPECT_EQ(meta_key_account("attachment_backfill_after:+8"), 8);
  // Twenty digits exceed the largest 64-bit signed value, 9223372036854775807; the key then yields
  // no account rather than a wrapped number.
  EXPECT_EQ(meta_key_account("attachment_backfill_after:99999999999999999999"), std::nullopt);
  // The prefix decides: a number after any other name is not taken for an account id.
  EXPECT_EQ(meta_key_account("sink_caps:5"), std::nullopt);
  EXPECT_EQ(meta_key_account("store_id"), std::nullopt);
}

}  // namespace
}  // namespace tolm::index
