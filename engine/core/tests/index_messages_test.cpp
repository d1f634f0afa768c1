// Batch commits, recovery adoption and the message getters.
#include "core/index/index.h"
#include "index_test_support.h"
#include "param_name.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tolm::index {
namespace {

using namespace std::chrono_literals;
using testing::RawDb;
using testing::TempDir;

const Time kNow = std::chrono::sys_days{std::chrono::year{2024} / 3 / 5} + 7h;
constexpr const char* kFile = "accounts/work/folders/inbox/2024/2024-03.mbox";

Sha256 digest(std::uint8_t seed) {
  Sha256 d{};
  d.fill(seed);
  return d;
}

NewMessage message(std::uint8_t seed, std::uint32_t uid, std::uint64_t offset = 0) {
  NewMessage m;
  m.sha256 = digest(seed);
  m.message_id = "<" + std::to_string(seed) + "@example.org>";
  m.internal_date = std::chrono::sys_days{std::chrono::year{2024} / 3 / 1} + 8h + 5min + 9s;
  m.size = 100;
  m.mbox_path = kFile;
  m.mbox_offset = offset;
  m.mbox_length = 150;
  m.subject = "Factura de marzo " + std::to_string(seed);
  m.from_addr = "ana@example.org";
  m.to_addrs = "me@example.org";
  m.has_attachments = false;
  m.body_text = "el café está listo";
  m.uid = uid;
  m.flags = {"\\Seen"};
  return m;
}

struct IndexMessages : ::testing::Test {
  TempDir dir;
  Index index = testing::open_fresh(dir);
  RawDb db{dir.path / "index.sqlite"};
  std::int64_t account = 0;
  std::int64_t inbox = 0;
  std::int64_t archive = 0;

  void SetUp() override {
    NewAccount a{"A", "imap", "password", "u", "r", std::nullopt, std::nullopt, {schedule::Interval{360}}};
    account = *index.add_account(a, kNow);
    inbox = *index.upsert_folder(account, "INBOX", std::nullopt, true);
    archive = *index.upsert_folder(account, "Archive", std::string("archive"), true);
  }

  Batch batch(std::vector<NewMessage> messages, std::uint32_t last_uid = 10) {
    Batch b;
    b.folder_id = inbox;
    b.uidvalidity = 7;
    b.last_uid = last_uid;
    b.new_messages = std::move(messages);
    return b;
  }
  std::string count(const std::string& table) { return db.value("SELECT count(*) FROM " + table); }
};

TEST_F(IndexMessages, NewMessagesGetRowsFullTextAndLocations) {
  auto first = message(1, 1);
  first.attachment_names = "factura.pdf";
  first.has_attachments = true;
  first.attachment_kinds = 1;
  auto b = batch({first, message(2, 2, 150)});
  b.highest_modseq = 500;
  auto counts = index.commit_batch(b);
  ASSERT_TRUE(counts) << counts.error().message();
  EXPECT_EQ(*counts, (CommitCounts{2, 0, 2}));
  EXPECT_EQ(db.value("SELECT internal_date FROM messages WHERE subject LIKE '%1'"), "2024-03-01T08:05:09Z");
  // Accents are folded, so "cafe" finds "café".
  EXPECT_EQ(db.value("SELECT count(*) FROM messages_fts WHERE messages_fts MATCH 'cafe'"), "2");
  EXPECT_EQ(db.value("SELECT count(*) FROM messages_fts WHERE messages_fts MATCH 'subject:marzo'"), "2");
  EXPECT_EQ(db.value("SELECT m.subject FROM attachment_names_fts a JOIN messages m ON m.id = a.rowid "
                     "WHERE attachment_names_fts MATCH 'factura'"),
            "Factura de marzo 1");
  EXPECT_EQ(count("attachment_names_fts"), "1");  // none for the message without names
  auto folder = *index.folder(inbox);
  EXPECT_EQ(folder.uidvalidity, std::optional<std::uint32_t>(7));
  EXPECT_EQ(folder.last_uid, 10u);
  EXPECT_EQ(folder.highest_modseq, std::optional<std::uint64_t>(500));
  auto id = *index.message_by_sha(account, digest(1));
  ASSERT_TRUE(id);
  auto where = *index.locations(*id);
  ASSERT_EQ(where.size(), 1u);
  EXPECT_EQ(where[0], (Location{inbox, 7, 1, {"\\Seen"}, std::nullopt, std::nullopt}));
}

// A statement left mid-step across the COMMIT keeps a read open on the
// writer's connection, and the automatic checkpoint that runs at the commit
// cannot copy the log into the database: the log would grow for ever.
TEST_F(IndexMessages, CommitLetsTheAutomaticCheckpointRun) {
  auto main_file = dir.path / "index.sqlite";
  // The schema and the fixture's rows are still in the log: the default
  // checkpoint waits for 1000 pages.
  const auto before = std::filesystem::file_size(main_file);
  index.connection().exec("PRAGMA wal_autocheckpoint = 1");
  ASSERT_TRUE(index.commit_batch(batch({message(1, 1), message(2, 2, 150)})));
  EXPECT_GT(std::filesystem::file_size(main_file), before);
}

// A batch keeps its statement journal in memory; the connection's setting
// is back to files after it, committed or refused, so a later large sort
// does not stay in memory.
TEST_F(IndexMessages, CommitLeavesTemporaryStorageInFiles) {
  auto temp_store = [&] {
    auto statement = index.connection().prepare("PRAGMA temp_store");
    EXPECT_TRUE(statement.step());
    return statement.int64(0);
  };
  ASSERT_TRUE(index.commit_batch(batch({message(1, 1)})));
  EXPECT_EQ(temp_store(), 0);
  auto bad = batch({message(2, 2)});
  bad.known_messages = {KnownMessage{digest(9), 3, {}, std::nullopt}};
  ASSERT_FALSE(index.commit_batch(bad));
  EXPECT_EQ(temp_store(), 0);
  EXPECT_EQ(count("messages"), "1");
}

TEST_F(IndexMessages, SameDigestTwiceInABatchIsOneRowWithTwoLocations) {
  auto counts = index.commit_batch(batch({message(1, 1), message(1, 2)}));
  ASSERT_TRUE(counts);
  EXPECT_EQ(*counts, (CommitCounts{1, 1, 2}));
  EXPECT_EQ(count("messages"), "1");
  EXPECT_EQ(count("message_locations"), "2");
}

TEST_F(IndexMessages, RecommittingABatchInsertsNothingAndKeepsTheHigherMarks) {
  auto b = batch({message(1, 1), message(2, 2, 150)}, 20);
  b.highest_modseq = 900;
  ASSERT_TRUE(index.commit_batch(b));
  b.last_uid = 5;
  b.highest_modseq = std::nullopt;
  b.uidvalidity = 7;
  auto again = index.commit_batch(b);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, (CommitCounts{0, 2, 2}));
  EXPECT_EQ(count("messages"), "2");
  EXPECT_EQ(count("message_locations"), "2");
  auto folder = *index.folder(inbox);
  EXPECT_EQ(folder.last_uid, 20u);
  EXPECT_EQ(folder.highest_modseq, std::optional<std::uint64_t>(900));
}

TEST_F(IndexMessages, KnownMessageAddsALocationAndAnUnknownDigestRollsBackTheBatch) {
  ASSERT_TRUE(index.commit_batch(batch({message(1, 1)})));
  Batch b;
  b.folder_id = archive;
  b.uidvalidity = 3;
  b.last_uid = 40;
  b.known_messages = {KnownMessage{digest(1), 40, {}, std::vector<std::string>{"Work"}}};
  auto counts = index.commit_batch(b);
  ASSERT_TRUE(counts) << counts.error().message();
  EXPECT_EQ(*counts, (CommitCounts{0, 0, 1}));
  EXPECT_EQ(db.value("SELECT gmail_labels FROM message_locations WHERE folder_id = " + std::to_string(archive)),
            "[\"Work\"]");

  Batch bad = batch({message(5, 5)});
  bad.folder_id = archive;
  bad.known_messages = {KnownMessage{digest(9), 41, {}, std::nullopt}};
  auto refused = index.commit_batch(bad);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "not found: message for known hash");
  EXPECT_EQ(count("messages"), "1");
  EXPECT_EQ(count("messages_fts"), "1");
  EXPECT_EQ(index.folder(archive)->last_uid, 40u);
}

TEST_F(IndexMessages, BatchForAMissingFolderChangesNothing) {
  auto b = batch({message(1, 1)});
  b.folder_id = 999;
  auto refused = index.commit_batch(b);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "not found: folder");
  EXPECT_EQ(count("messages"), "0");
}

TEST_F(IndexMessages, ValueBeyondTheSignedRangeFailsTheWholeBatch) {
  auto big = message(2, 2);
  big.mbox_offset = std::uint64_t{1} << 63;
  auto refused = index.commit_batch(batch({message(1, 1), big}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), IndexError::Kind::Sqlite);
  EXPECT_EQ(count("messages"), "0");
  EXPECT_EQ(count("message_locations"), "0");
  EXPECT_EQ(index.folder(inbox)->uidvalidity, std::nullopt);
}

TEST_F(IndexMessages, ReturningUidRevivesItsLocationAndClearsTheDeletedMark) {
  ASSERT_TRUE(index.commit_batch(batch({message(1, 1)})));
  ASSERT_EQ(*index.mark_vanished(inbox, 7, {1}, kNow), 1u);
  auto id = **index.message_by_sha(account, digest(1));
  EXPECT_EQ(index.stored_message(id)->value().deleted_on_server_at, std::optional<std::string>("2024-03-05T07:00:00Z"));
  ASSERT_TRUE(index.commit_batch(batch({message(1, 1)})));
  EXPECT_EQ(index.locations(id)->at(0).gone_at, std::nullopt);
  EXPECT_EQ(index.stored_message(id)->value().deleted_on_server_at, std::nullopt);
}

// Batches larger than one statement's rows, a statement reused by the next
// batch with other values (NULLs where the first had text), duplicates in
// the batch and rows from an earlier batch among the new ones: every
// location points at the row of its own digest and every row holds its own
// message's values.
TEST_F(IndexMessages, LargeBatchesKeepEveryRowWithItsOwnMessage) {
  std::vector<NewMessage> first;
  for (std::uint8_t seed = 1; seed <= 70; ++seed) first.push_back(message(seed, 1000 + seed, seed * 150u));
  first[64].subject = std::string("with\0nul", 8);
  ASSERT_TRUE(index.commit_batch(batch(first, 2000)));
  ASSERT_EQ(*index.mark_vanished(inbox, 7, {1003}, kNow), 1u);

  std::vector<NewMessage> second;
  for (std::uint8_t seed = 71; seed <= 150; ++seed) {
    auto m = message(seed, 1000 + seed, seed * 150u);
    m.message_id.reset();
    m.subject.reset();
    m.from_addr.reset();
    m.to_addrs.reset();
    m.body_text = "segundo lote";
    second.push_back(std::move(m));
  }
  second.insert(second.begin() + 40, message(3, 3003));     // a row of the first batch, marked deleted
  second.insert(second.begin() + 66, message(71, 3071));    // the batch's own first message again
  second.push_back(message(150, 3150));                     // and its last
  Batch b = batch(second, 4000);
  b.known_messages = {KnownMessage{digest(5), 3005, {}, std::nullopt},
                      KnownMessage{digest(100), 3100, {"\\Flagged"}, std::nullopt}};
  auto counts = index.commit_batch(b);
  ASSERT_TRUE(counts) << counts.error().message();
  EXPECT_EQ(*counts, (CommitCounts{80, 3, 85}));
  EXPECT_EQ(count("messages"), "150");
  EXPECT_EQ(db.value("SELECT max(id) FROM messages"), "150");  // no id left out where a row was there already

  // uid 1000 + n and 3000 + n are both at the message of digest n.
  auto hex_of = [](int seed) {
    std::string hex;
    for (int i = 0; i < 32; ++i) hex += fmt::format("{:02X}", seed);
    return hex;
  };
  for (const auto& row :
       db.rows("SELECT l.uid, hex(m.sha256) FROM message_locations l JOIN messages m ON m.id = l.message_id")) {
    const int uid = std::stoi(row[0]);
    EXPECT_EQ(row[1], hex_of(uid % 1000)) << "uid " << uid;
  }
  EXPECT_EQ(count("message_locations"), "155");
  for (const auto& row : db.rows("SELECT mbox_offset, ifnull(subject, 'NULL'), ifnull(message_id, 'NULL'), "
                                 "ifnull(from_addr, 'NULL'), length(CAST(subject AS BLOB)) FROM messages")) {
    const int seed = std::stoi(row[0]) / 150;
    if (seed == 65) {
      EXPECT_EQ(row[4], "8");  // the NUL and what follows it are kept
    } else if (seed <= 70) {
      EXPECT_EQ(row[1], "Factura de marzo " + std::to_string(seed));
      EXPECT_EQ(row[2], "<" + std::to_string(seed) + "@example.org>");
      EXPECT_EQ(row[3], "ana@example.org");
    } else {
      EXPECT_EQ(row[1] + row[2] + row[3], "NULLNULLNULL") << "seed " << seed;
    }
  }
  EXPECT_EQ(db.value("SELECT count(*) FROM messages WHERE deleted_on_server_at IS NOT NULL"), "0");
  EXPECT_EQ(db.value("SELECT count(*) FROM messages_fts WHERE messages_fts MATCH 'cafe'"), "70");
  EXPECT_EQ(db.value("SELECT count(*) FROM messages_fts WHERE messages_fts MATCH 'segundo'"), "80");
  EXPECT_EQ(db.value("SELECT messages || ' ' || bytes || ' ' || deleted_on_server FROM message_totals"),
            "150 15000 0");
  EXPECT_EQ(db.value("SELECT messages FROM folder_totals WHERE folder_id = " + std::to_string(inbox)), "150");
}

// A word of letters only, different for every number.
std::string word_for(int number) {
  std::string word = "w";
  for (int n = number; n > 0; n /= 26) word += static_cast<char>('a' + n % 26);
  return word;
}

// Real mail brings tens of thousands of distinct words to a batch, more
// than FTS5 keeps in memory by default before it writes them out as a
// segment of their own. The batch is still one segment, and every word of
// every message is found.
TEST_F(IndexMessages, BatchOfManyDistinctWordsIsOneFullTextSegmentAndEveryWordIsFound) {
  constexpr int kMessages = 200;
  constexpr int kWordsEach = 150;
  std::vector<NewMessage> messages;
  for (int n = 1; n <= kMessages; ++n) {
    auto m = message(static_cast<std::uint8_t>(n), static_cast<std::uint32_t>(n), static_cast<std::uint64_t>(n) * 150);
    std::string body;
    for (int k = 0; k < kWordsEach; ++k) body += word_for(n * 1000 + k) + ' ';
    m.body_text = body;
    messages.push_back(std::move(m));
  }
  ASSERT_TRUE(index.commit_batch(batch(messages, kMessages)));
  EXPECT_EQ(db.value("SELECT count(DISTINCT segid) FROM messages_fts_idx"), "1");

  ASSERT_EQ(db.exec("CREATE VIRTUAL TABLE temp.terms USING fts5vocab(main, messages_fts, row)"), "");
  EXPECT_EQ(db.value("SELECT count(*) FROM temp.terms WHERE term GLOB 'w*'"),
            std::to_string(kMessages * kWordsEach));
  EXPECT_EQ(db.value("SELECT count(*) FROM temp.terms WHERE term GLOB 'w*' AND doc <> 1"), "0");
  for (int n : {1, kMessages / 2, kMessages}) {
    for (int k : {0, kWordsEach - 1}) {
      const std::string found = db.value("SELECT group_concat(m.uid) FROM messages_fts f JOIN message_locations m "
                                         "ON m.message_id = f.rowid WHERE messages_fts MATCH '" +
                                         word_for(n * 1000 + k) + "'");
      EXPECT_EQ(found, std::to_string(n)) << word_for(n * 1000 + k);
    }
  }
}

int segments(RawDb& db) { return std::stoi(db.value("SELECT count(DISTINCT segid) FROM messages_fts_idx")); }

// The uid of the message whose full text holds `word`, or all of them.
std::string found_in(RawDb& db, const std::string& word) {
  return db.value("SELECT ifnull(group_concat(m.uid), 'none') FROM messages_fts f JOIN message_locations m "
                  "ON m.message_id = f.rowid WHERE messages_fts MATCH '" + word + "'");
}

// Each commit adds a full-text segment. The commits merge 16 of a level at
// a time, and the end of a run merges what they left, so a search reads
// few segments afterwards; every word is still found in its own message.
TEST_F(IndexMessages, EndOfRunMergeLeavesFewFullTextSegmentsAndEveryWordIsFound) {
  constexpr int kBatches = 30;
  for (int n = 1; n <= kBatches; ++n) {
    auto m = message(static_cast<std::uint8_t>(n), static_cast<std::uint32_t>(n), static_cast<std::uint64_t>(n) * 150);
    m.body_text = word_for(n) + " " + word_for(n + 1000);
    ASSERT_TRUE(index.commit_batch(batch({m}, static_cast<std::uint32_t>(n))));
  }
  EXPECT_GE(segments(db), 14);  // as the commits left them
  ASSERT_TRUE(index.merge_full_text());
  EXPECT_LE(segments(db), 2);
  ASSERT_TRUE(index.merge_full_text());  // nothing left to merge: the same index
  EXPECT_LE(segments(db), 2);
  for (int n = 1; n <= kBatches; ++n) {
    EXPECT_EQ(found_in(db, word_for(n)), std::to_string(n)) << word_for(n);
    EXPECT_EQ(found_in(db, word_for(n + 1000)), std::to_string(n)) << word_for(n + 1000);
  }
  EXPECT_EQ(found_in(db, "café"), "none");  // replaced in every message above
  EXPECT_EQ(db.value("SELECT count(*) FROM messages_fts WHERE messages_fts MATCH 'factura'"),
            std::to_string(kBatches));
}

// An index written before the merge settings holds FTS5's defaults; the
// first writer to open it stores the settings, and the full-text rows
// written before are found as they were, also after the end-of-run merge.
TEST_F(IndexMessages, IndexFromBeforeTheMergeSettingsGetsThemWhenAWriterOpensIt) {
  const auto settings = [&] {
    return db.value("SELECT group_concat(k || '=' || v, ' ') FROM (SELECT k, v FROM messages_fts_config "
                    "WHERE k IN ('automerge', 'hashsize', 'usermerge') ORDER BY k)");
  };
  EXPECT_EQ(settings(), "automerge=16 hashsize=8388608 usermerge=8");
  { Index closing(std::move(index)); }
  // The index as the build before left it, with full-text rows it wrote
  // one commit each.
  ASSERT_EQ(db.exec("DELETE FROM messages_fts_config WHERE k IN ('automerge', 'usermerge')"), "");
  for (int n = 1; n <= 6; ++n) {
    ASSERT_EQ(db.exec("INSERT INTO messages_fts (rowid, subject, body_text) VALUES (" + std::to_string(1000 + n) +
                      ", 'antes', '" + word_for(n) + "')"),
              "");
  }
  const int segments_before = segments(db);

  auto reopened = Index::open(dir.path / "index.sqlite");
  ASSERT_TRUE(reopened) << reopened.error().message();
  index = std::move(*reopened);
  EXPECT_EQ(settings(), "automerge=16 hashsize=8388608 usermerge=8");
  EXPECT_EQ(segments(db), segments_before);
  ASSERT_TRUE(index.commit_batch(batch({message(1, 1)})));
  ASSERT_TRUE(index.merge_full_text());
  for (int n = 1; n <= 6; ++n) {
    EXPECT_EQ(db.value("SELECT group_concat(rowid) FROM messages_fts WHERE messages_fts MATCH '" + word_for(n) + "'"),
              std::to_string(1000 + n));
  }
  EXPECT_EQ(db.value("SELECT count(*) FROM messages_fts WHERE messages_fts MATCH 'antes'"), "6");
  EXPECT_EQ(found_in(db, "marzo"), "1");
}

struct LabelCase {
  std::optional<std::vector<std::string>> labels;
  const char* stored;
};

class LabelsAsStored : public ::testing::TestWithParam<LabelCase> {};

TEST_P(LabelsAsStored, LocationKeepsTheExactJson) {
  TempDir dir;
  auto index = testing::open_fresh(dir);
  NewAccount a{"A", "gmail", "app_password", "u", "r", std::nullopt, std::nullopt, {schedule::Interval{360}}};
  auto account = *index.add_account(a, kNow);
  auto folder = *index.upsert_folder(account, "[Gmail]/All Mail", std::string("all"), true);
  auto m = message(1, 1);
  m.gmail_labels = GetParam().labels;
  Batch b;
  b.folder_id = folder;
  b.uidvalidity = 1;
  b.new_messages = {m};
  ASSERT_TRUE(index.commit_batch(b));
  RawDb db(dir.path / "index.sqlite");
  EXPECT_EQ(db.value("SELECT ifnull(gmail_labels, 'NULL') FROM message_locations"), GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(
    IndexMessages, LabelsAsStored,
    ::testing::Values(LabelCase{std::nullopt, "NULL"}, LabelCase{std::vector<std::string>{}, "[]"},
                      LabelCase{std::vector<std::string>{"Say \"hi\""}, R"(["Say \"hi\""])"},
                      LabelCase{std::vector<std::string>{"a\tb", "c\\d"}, R"(["a\u0009b","c\\d"])"},
                      LabelCase{std::vector<std::string>{"Reçus/2024", "\\Important"}, R"(["Reçus/2024","\\Important"])"}),
    [](const auto& info) { return ::tolm::test::param_name(info.param.stored, info.index); });

TEST_F(IndexMessages, AdoptionWritesALocationOnlyUnderTheFolderCurrentUidvalidity) {
  ASSERT_TRUE(index.commit_batch(batch({message(1, 1)})));  // INBOX now at UIDVALIDITY 7
  std::vector<AdoptedMessage> records = {
      {message(2, 2), inbox, 7},             // located
      {message(3, 0), inbox, 7},             // UID 0: no location
      {message(4, 4), inbox, std::nullopt},  // no UIDVALIDITY
      {message(5, 5), inbox, 6},             // an older UIDVALIDITY
      {message(6, 6), archive, 1},           // folder without a known UIDVALIDITY
      {message(1, 9), inbox, 7},             // already indexed: a duplicate, still located
  };
  auto counts = index.adopt_messages(records);
  ASSERT_TRUE(counts) << counts.error().message();
  EXPECT_EQ(*counts, (AdoptCounts{5, 1, 2}));
  EXPECT_EQ(count("messages"), "6");
  EXPECT_EQ(count("messages_fts"), "6");
  EXPECT_EQ(db.value("SELECT group_concat(uid) FROM (SELECT uid FROM message_locations ORDER BY uid)"), "1,2,9");
  EXPECT_EQ(index.folder(inbox)->last_uid, 10u);  // folder bookkeeping untouched

  auto missing = index.adopt_messages({{message(8, 8), 999, 7}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "not found: folder");
}

TEST_F(IndexMessages, GettersOverAnEmptyAndAFilledIndex) {
  EXPECT_TRUE(index.mbox_ends()->empty());
  EXPECT_EQ(*index.max_location_uid(inbox), 0u);
  EXPECT_EQ(*index.total_messages(), 0u);
  auto other = message(3, 30, 0);
  other.mbox_path = "accounts/work/folders/inbox/2024/2024-04.mbox";
  ASSERT_TRUE(index.commit_batch(batch({message(1, 10, 0), message(2, 20, 150), other})));
  ASSERT_TRUE(index.mark_vanished(inbox, 7, {20}, kNow));
  EXPECT_EQ(*index.mbox_ends(), (std::map<std::string, std::uint64_t>{{kFile, 300}, {other.mbox_path, 150}}));
  EXPECT_EQ(*index.max_location_uid(inbox), 30u);
  EXPECT_EQ(*index.live_uids(inbox, 7), (std::set<std::uint32_t>{10, 30}));
  EXPECT_EQ(*index.message_count(account), 3u);
  EXPECT_EQ(*index.total_messages(), 3u);
  auto stored = *index.stored_messages(account);
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[1].sha256, digest(2));
  EXPECT_EQ(stored[1].mbox_offset, 150u);
  EXPECT_EQ(stored[1].message_id, std::optional<std::string>("<2@example.org>"));
  auto by_file = *index.stored_by_file(account);
  ASSERT_EQ(by_file.size(), 2u);
  EXPECT_EQ(by_file[kFile].size(), 2u);
  EXPECT_EQ(by_file[kFile][0].id, stored[0].id);
  auto live = *index.live_locations(inbox, 7);
  EXPECT_EQ(live, (std::vector<std::pair<std::uint32_t, std::int64_t>>{{10, stored[0].id}, {30, stored[2].id}}));
  EXPECT_EQ(*index.stored_message(424242), std::nullopt);
}

}  // namespace
}  // namespace tolm::index
