// The index side of the metadata and attachment backfills.
#include "core/index/backfill.h"
#include "core/index/index.h"
#include "index_test_support.h"

#include <gtest/gtest.h>

namespace tolm::index {
namespace {

using namespace std::chrono_literals;
using testing::RawDb;
using testing::TempDir;

// Fixed instead of read from the clock, so a run gives the same rows on any day: 2024-03-05 07:00
// UTC.
const Time kNow = std::chrono::sys_days{std::chrono::year{2024} / 3 / 5} + 7h;

// Both parsers are total: text they can't read in full gives the start of the pass, not an error.
// "12x" is not cut down to 12, and the twenty-digit number, beyond the range of int64, reads as 0.
// A sign is accepted, so "+12" is 12 and "-5" stays -5.
TEST(BackfillCursors, MalformedTextsReadAsTheStart) {
  struct Case {
    std::optional<std::string> text;
    std::int64_t expected;
  };
  for (const auto& c : std::vector<Case>{{std::nullopt, 0}, {"abc", 0}, {"+", 0}, {"-", 0}, {"-5", -5}, {"+12", 12},
                                         {"99999999999999999999", 0}, {"12x", 0}, {"", 0}}) {
    EXPECT_EQ(parse_metadata_cursor(c.text), c.expected) << c.text.value_or("<none>");
  }
  struct AttachmentCase {
    std::optional<std::string> text;
    AttachmentCursor expected;
  };
  const std::string path = "accounts/a/folders/b/2024/2024-01.mbox";
  // A position is written as offset, colon, path, and the split is at the first colon: "+12:x:y"
  // is offset 12 in path "x:y". A missing, non-numeric or overflowing offset falls back to the
  // start, and so does "done:" without a number.
  for (const auto& c : std::vector<AttachmentCase>{
           {std::nullopt, AttachmentCursorStart{}},
           {"", AttachmentCursorStart{}},
           {"done:", AttachmentCursorStart{}},
           {"done:+", AttachmentCursorStart{}},
           {"done:7", AttachmentCursorDone{7}},
           {"12:" + path, AttachmentCursorAfter{path, 12}},
           {"+12:x:y", AttachmentCursorAfter{"x:y", 12}},
           {":x", AttachmentCursorStart{}},
           {"x:y", AttachmentCursorStart{}},
           {"99999999999999999999:x", AttachmentCursorStart{}},
       }) {
    EXPECT_EQ(parse_attachment_cursor(c.text), c.expected) << c.text.value_or("<none>");
  }
  // Each alternative of the cursor has to survive being formatted and parsed, because a pass
  // resumes from the stored text.
  for (const auto& cursor : std::vector<AttachmentCursor>{AttachmentCursorStart{}, AttachmentCursorDone{3},
                                                          AttachmentCursorAfter{path, 4096}}) {
    EXPECT_EQ(parse_attachment_cursor(format_attachment_cursor(cursor)), cursor);
  }
  // Pins the exact text as well: the round trip above would still pass if both functions changed
  // their format together, yet cursors already stored would then no longer be read.
  EXPECT_EQ(format_attachment_cursor(AttachmentCursorAfter{path, 4096}), "4096:" + path);
}

// Holds two connections to one database file: the index under test, and a raw one that checks or
// alters rows behind its back. Members are initialized in declaration order, so dir must come
// first, then index, which creates the file, then db.
struct IndexBackfill : ::testing::Test {
  TempDir dir;
  Index index = testing::open_fresh(dir);
  RawDb db{dir.path / "index.sqlite"};
  std::int64_t account = 0;
  std::vector<std::int64_t> ids;

  // Four adopted-style messages without metadata, in two files.
  void SetUp() override {
    NewAccount a{"A", "imap", "password", "u", "r", std::nullopt, std::nullopt, {schedule::Interval{360}}};
    account = *index.add_account(a, kNow);
    Batch b;
    b.folder_id = *index.upsert_folder(account, "INBOX", std::nullopt, true);
    b.uidvalidity = 1;
    for (std::uint8_t i = 0; i < 4; ++i) {
      NewMessage m;
      // Gives each message a different digest, so the four don't look like copies of one mail.
      m.sha256.fill(i);
      m.mbox_path = i < 2 ? "accounts/a/2.mbox" : "accounts/a/1.mbox";
      // File order is the reverse of insertion order: messages 0 and 1 land in 2.mbox at offsets
      // 400 and 300, messages 2 and 3 in 1.mbox at 200 and 100. A walk by id therefore can't pass
      // for a walk by file.
      m.mbox_offset = 100u * (4 - i);
      // Only the first message has a Message-ID, which lets a test tell keeping a value from
      // filling one.
      m.message_id = i == 0 ? std::optional<std::string>("<kept@x>") : std::nullopt;
      m.uid = i + 1u;
      b.new_messages.push_back(m);
    }
    ASSERT_TRUE(index.commit_batch(b));
    // Kept in a named variable because the loop runs over a reference into it. The tests rely on
    // ids[i] being message i of the batch.
    auto stored = index.stored_messages(account);
    for (auto& message : stored.value()) ids.push_back(message.id);
  }
  // Every item carries the same new Message-ID and body text, so a test can count the filled rows
  // by searching for one word.
  MetadataItem item(std::int64_t id, bool attachments, std::optional<std::string> names = std::nullopt) {
    return MetadataItem{id, "<new@x>", "Informe anual", "ana@x", "me@x", "texto del cuerpo", attachments,
                        attachments ? 1u : 0u, names};
  }
};

TEST_F(IndexBackfill, MetadataFillsOnlyMessagesStillMissingIt) {
  EXPECT_EQ(*index.metadata_backfill_cursor(account), 0);
  auto page = *index.messages_missing_metadata(account, 0, 2);
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0].id, ids[0]);
  // Three items go in but two are counted, since no message has id 999. The cursor stored is the
  // one passed here, not one derived from the items.
  auto filled = index.fill_metadata(account, {item(ids[0], true, "informe.pdf"), item(ids[1], false), item(999, false)},
                                    ids[1]);
  ASSERT_TRUE(filled) << filled.error().message();
  EXPECT_EQ(*filled, 2u);
  EXPECT_EQ(*index.metadata_backfill_cursor(account), ids[1]);
  // The stored Message-ID stays; a missing one is filled.
  EXPECT_EQ(db.value("SELECT group_concat(message_id) FROM (SELECT message_id FROM messages WHERE id IN (" +
                     std::to_string(ids[0]) + "," + std::to_string(ids[1]) + ") ORDER BY id)"),
            "<kept@x>,<new@x>");
  EXPECT_EQ(db.value("SELECT count(*) FROM messages_fts WHERE messages_fts MATCH 'cuerpo'"), "2");
  // Only the first item had attachment names, so this search finds one row where the body search
  // finds two.
  EXPECT_EQ(db.value("SELECT count(*) FROM attachment_names_fts WHERE attachment_names_fts MATCH 'informe'"), "1");
  // A second fill of a filled message changes nothing.
  EXPECT_EQ(*index.fill_metadata(account, {item(ids[0], false)}, 0), 0u);
  // The repeated item said there were no attachments; the value from the first fill stands.
  EXPECT_EQ(db.value("SELECT has_attachments FROM messages WHERE id = " + std::to_string(ids[0])), "1");
  EXPECT_EQ(*index.fill_metadata(account, {}, 0), 0u);
  // The cursor may move backwards: it stood at ids[1] before the repeat fill and is 0 again now.
  EXPECT_EQ(*index.metadata_backfill_cursor(account), 0);
  // The cursor is exclusive: after ids[1] just the two unfilled messages are left.
  EXPECT_EQ(index.messages_missing_metadata(account, ids[1], 10)->size(), 2u);
}

TEST_F(IndexBackfill, AttachmentPassWalksTheArchiveInFileOrder) {
  ASSERT_TRUE(index.fill_metadata(account, {item(ids[0], true), item(ids[1], true), item(ids[2], true),
                                            item(ids[3], false)},
                                  0));
  // Clearing attachment_kinds makes the three messages with attachments pending again. The fourth
  // has none and must not be counted.
  ASSERT_EQ(db.exec("UPDATE messages SET attachment_kinds = NULL WHERE has_attachments = 1"), "");
  EXPECT_EQ(*index.attachments_pending(account), 3u);
  // Without a position the walk starts at the first file. The expected order is ids[2] (1.mbox,
  // 200), ids[1] (2.mbox, 300), ids[0] (2.mbox, 400).
  auto all = *index.messages_missing_attachments(account, std::nullopt, 10);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].mbox_path, "accounts/a/1.mbox");
  EXPECT_EQ(all[1].mbox_path, "accounts/a/2.mbox");
  EXPECT_LT(all[1].mbox_offset, all[2].mbox_offset);
  // Resuming compares path and offset as a pair and excludes the position itself, so the first
  // message's position leaves two and the last one's leaves none.
  auto rest = *index.messages_missing_attachments(account, std::pair{all[0].mbox_path, all[0].mbox_offset}, 10);
  EXPECT_EQ(rest.size(), 2u);
  EXPECT_TRUE(index.messages_missing_attachments(account, std::pair{all[2].mbox_path, all[2].mbox_offset}, 10)->empty());

  // Plants a name row under the first message's id. The fill below has no names for that message
  // and must remove the row, not just skip the insert.
  ASSERT_TRUE(db.exec("INSERT INTO attachment_names_fts (rowid, names) VALUES (" + std::to_string(all[0].id) +
                      ", 'stale')") == "");
  auto filled = index.fill_attachments(account, {{all[0].id, 2, std::nullopt}, {all[1].id, 4, "hoja.xlsx"}},
                                       AttachmentCursorAfter{all[1].mbox_path, all[1].mbox_offset});
  ASSERT_TRUE(filled);
  EXPECT_EQ(*filled, 2u);
  EXPECT_EQ(db.value("SELECT count(*) FROM attachment_names_fts WHERE attachment_names_fts MATCH 'stale'"), "0");
  EXPECT_EQ(*index.attachments_pending(account), 1u);
  EXPECT_EQ(*index.attachment_backfill_cursor(account),
            (AttachmentCursor{AttachmentCursorAfter{all[1].mbox_path, all[1].mbox_offset}}));
  ASSERT_TRUE(index.fill_attachments(account, {}, AttachmentCursorDone{1}));
  // Reads the raw stored text through the key the cursor lives under, one per account.
  EXPECT_EQ(*index.meta("attachment_backfill_after:" + std::to_string(account)), std::optional<std::string>("done:1"));
}

// An empty page that leaves a cursor where it is writes nothing (it goes
// through while another connection holds the write lock) and ends with the
// same rows; a page with another cursor, or the first cursor of an account,
// is still written.
TEST_F(IndexBackfill, EmptyPageWithTheStoredCursorWritesNothing) {
  const std::string metadata = "metadata_backfill_after:" + std::to_string(account);
  const std::string attachments = "attachment_backfill_after:" + std::to_string(account);
  // Shows the cursor rows as one line, with the attachment key sorted first. ifnull is needed
  // because joining text with NULL gives NULL, which group_concat drops, so such a row would
  // vanish from the result.
  auto cursors = [&] {
    return db.value("SELECT group_concat(key || '=' || ifnull(value, 'NULL'), ' ') FROM "
                    "(SELECT * FROM schema_meta WHERE key LIKE '%backfill_after:%' ORDER BY key)");
  };
  // A fingerprint of the columns a fill could change, with '-' for NULL, to compare before and
  // after.
  auto rows = [&] {
    return db.value("SELECT group_concat(id || ':' || ifnull(has_attachments, '-') || ':' || "
                    "ifnull(attachment_kinds, '-'), ' ') FROM (SELECT * FROM messages ORDER BY id)");
  };
  const std::string messages = rows();

  // No cursor row yet: the empty pages write them.
  EXPECT_EQ(index.fill_metadata(account, {}, 0), Result<std::uint64_t>(0u));
  EXPECT_EQ(index.fill_attachments(account, {}, AttachmentCursorStart{}), Result<std::uint64_t>(0u));
  EXPECT_EQ(cursors(), attachments + "= " + metadata + "=0");

  struct Step {
    std::int64_t metadata_cursor;
    AttachmentCursor attachment_cursor;
    const char* after;  // the cursor rows afterwards, with %A and %M for their keys
    bool write_locked;  // another connection holds the write lock meanwhile
  };
  const std::string path = "accounts/a/1.mbox";
  // Each locked step repeats the cursors of the state before it, so nothing needs writing. Each
  // unlocked step changes at least one of them; the one from offset 200 to 300 moves the
  // attachment cursor alone.
  for (const auto& step : std::vector<Step>{
           {0, AttachmentCursorStart{}, "%A= %M=0", true},
           {ids[1], AttachmentCursorAfter{path, 200}, "%A=200:accounts/a/1.mbox %M=", false},
           {ids[1], AttachmentCursorAfter{path, 200}, "%A=200:accounts/a/1.mbox %M=", true},
           {ids[1], AttachmentCursorAfter{path, 300}, "%A=300:accounts/a/1.mbox %M=", false},
           {0, AttachmentCursorDone{3}, "%A=done:3 %M=0", false},
           {0, AttachmentCursorDone{3}, "%A=done:3 %M=0", true},
       }) {
    std::string expected = step.after;
    expected.replace(expected.find("%A"), 2, attachments);
    expected.replace(expected.find("%M"), 2, metadata);
    // Message ids are known only at run time, so the table leaves the text after "%M=" open and
    // the id is added here.
    if (step.metadata_cursor != 0) expected += std::to_string(step.metadata_cursor);
    if (step.write_locked) {
      // Takes SQLite's single write lock on the raw connection at once, so a write attempted by
      // the index could not go through.
      ASSERT_EQ(db.exec("BEGIN IMMEDIATE"), "");
    }
    EXPECT_EQ(index.fill_metadata(account, {}, step.metadata_cursor), Result<std::uint64_t>(0u)) << expected;
    EXPECT_EQ(index.fill_attachments(account, {}, step.attachment_cursor), Result<std::uint64_t>(0u)) << expected;
    if (step.write_locked) {
      // Gives the lock back, as the next step may have to write.
      ASSERT_EQ(db.exec("ROLLBACK"), "");
    }
    EXPECT_EQ(cursors(), expected);
    EXPECT_EQ(rows(), messages);
    EXPECT_EQ(*index.metadata_backfill_cursor(account), step.metadata_cursor);
    EXPECT_EQ(*index.attachment_backfill_cursor(account), step.attachment_cursor);
  }

  // A cursor row without a text value is written over.
  ASSERT_EQ(db.exec("UPDATE schema_meta SET value = NULL WHERE key LIKE '%backfill_after:%'"), "");
  // A NULL value reads as the start, the same cursor as the one passed, yet the row must be
  // written: equal parsed cursors alone don't justify skipping.
  EXPECT_EQ(index.fill_metadata(account, {}, 0), Result<std::uint64_t>(0u));
  EXPECT_EQ(index.fill_attachments(account, {}, AttachmentCursorStart{}), Result<std::uint64_t>(0u));
  EXPECT_EQ(cursors(), attachments + "= " + metadata + "=0");

  // A page with items is written as before, cursor included.
  EXPECT_EQ(index.fill_metadata(account, {item(ids[2], true)}, 0), Result<std::uint64_t>(1u));
  // The cursor stays at 0 here, so an unchanged cursor must not cause the items to be skipped.
  EXPECT_EQ(db.value("SELECT has_attachments FROM messages WHERE id = " + std::to_string(ids[2])), "1");
  EXPECT_EQ(*index.metadata_backfill_cursor(account), 0);
}

}  // namespace
}  // namespace tolm::index
