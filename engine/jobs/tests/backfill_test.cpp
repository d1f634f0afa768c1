// Metadata and attachment-kind backfill over a real store and index: pages
// and cursors across several passes, a time budget on an injected clock,
// damaged records counted and left alone, and the done mark that keeps the
// attachment pass from reading them again and again.
#include "jobs/backfill/attachment_backfill.h"
#include "jobs/backfill/metadata_backfill.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/tests/recovery_test_support.h"

namespace tolm::backfill {
namespace {

using namespace tolm::recovery::testing_support;
using namespace std::chrono_literals;

// A message with a PDF attached, numbered so each one hashes differently.
std::string with_attachment(int n) {
  return "Message-ID: <a" + std::to_string(n) + "@example.org>\r\n"
         "From: Ana <ana@example.org>\r\nTo: bo@example.org\r\nSubject: invoice " + std::to_string(n) + "\r\n"
         "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
         "--b\r\nContent-Type: text/plain\r\n\r\nplease pay\r\n"
         "--b\r\nContent-Type: application/pdf; name=\"invoice.pdf\"\r\n"
         "Content-Disposition: attachment; filename=\"invoice.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
         "JVBERi0xLjQK\r\n--b--\r\n";
}

// One account "acme" with one folder; messages go in with no metadata, the
// way rows written before extraction existed look.
class Backfill : public ::testing::Test {
 protected:
  Backfill() {
    account = d.add_account("acme");
    folder = d.add_folder(account, "INBOX", "inbox");
  }

  // `count` messages more, committed in batches, their ids returned.
  std::vector<std::int64_t> add(int count, bool attachments = false) {
    std::vector<std::int64_t> ids;
    for (int start = 0; start < count; start += 500) {
      std::vector<std::string> raws;
      std::vector<store::AppendedRecord> records;
      for (int i = start; i < std::min(count, start + 500); ++i) {
        const int n = next_number++;
        raws.push_back(attachments ? with_attachment(n) : sample_message(n));
        records.push_back(d.append("acme", "inbox", raws.back(), static_cast<std::uint32_t>(n)));
      }
      EXPECT_TRUE(d.store->sync().has_value());
      auto batch = d.batch(folder, records, raws, static_cast<std::uint32_t>(next_number - raws.size()));
      for (auto& m : batch.new_messages) m.message_id.reset();
      EXPECT_TRUE(d.idx->commit_batch(batch).has_value());
      for (const auto& r : records) ids.push_back(*d.idx->message_by_sha(account, r.sha256).value());
    }
    return ids;
  }

  // Messages known to carry attachments whose kinds the index lacks.
  void mark_attachments_without_kinds() {
    d.raw_sql("UPDATE messages SET has_attachments = 1, attachment_kinds = NULL");
  }

  std::string sql(const std::string& query) {
    index::testing::RawDb raw(d.index_file());
    return raw.value(query);
  }
  std::string cursor_text(const std::string& key) { return d.idx->meta(key + std::to_string(account)).value().value_or("<none>"); }

  // Changes one byte of a message's body in the archive (same length).
  void damage(std::int64_t message_id) {
    auto stored = d.idx->stored_message(message_id).value().value();
    const auto path = d.root() / stored.mbox_path;
    std::string bytes = slurp(path);
    bytes[stored.mbox_offset + stored.mbox_length - 4] ^= 0x01;
    spit(path, bytes);
  }

  MetadataBackfill metadata(std::optional<std::uint64_t> limit) {
    auto result = backfill_metadata(*d.idx, *d.store, account, limit);
    EXPECT_TRUE(result.has_value()) << result.error().message();
    return result.value_or(MetadataBackfill{});
  }

  // start, step until false, finish, as a backup run drives it.
  AttachmentSummary attachments(std::optional<std::chrono::steady_clock::duration> budget, MonotonicClock clock = {}) {
    auto pass = AttachmentBackfill::start(*d.idx, account, budget, std::move(clock));
    EXPECT_TRUE(pass.has_value());
    if (!pass) return {};
    while (true) {
      auto more = pass->step(*d.idx, *d.store);
      EXPECT_TRUE(more.has_value());
      if (!more || !*more) break;
    }
    auto summary = pass->finish(*d.idx);
    EXPECT_TRUE(summary.has_value());
    return summary.value_or(AttachmentSummary{});
  }

  DataDir d;
  std::int64_t account = 0;
  std::int64_t folder = 0;
  int next_number = 1;
};

// --- Metadata pass ---------------------------------------------------------

TEST_F(Backfill, NothingMissingReadsOnePageAndLogsNothing) {
  CapturedEvents events("tolm_core::backfill");
  d.idx->set_meta("metadata_backfill_after:" + std::to_string(account), "77").value();
  EXPECT_EQ(metadata(2000), (MetadataBackfill{0, 0, true}));
  EXPECT_EQ(cursor_text("metadata_backfill_after:"), "0");
  EXPECT_TRUE(events.events.empty());
}

TEST_F(Backfill, FillsColumnsAndFullTextRowsKeepingAStoredMessageId) {
  const auto ids = add(2, true);
  d.raw_sql("UPDATE messages SET message_id = '<kept@example.org>' WHERE id = " + std::to_string(ids[1]));
  EXPECT_EQ(metadata(std::nullopt), (MetadataBackfill{2, 0, true}));

  const std::string first = std::to_string(ids[0]);
  EXPECT_EQ(sql("SELECT subject FROM messages WHERE id = " + first), "invoice 1");
  EXPECT_EQ(sql("SELECT message_id FROM messages WHERE id = " + first), "<a1@example.org>");
  EXPECT_EQ(sql("SELECT has_attachments || ',' || attachment_kinds FROM messages WHERE id = " + first), "1,1");
  EXPECT_NE(sql("SELECT from_addr FROM messages WHERE id = " + first).find("ana@example.org"), std::string::npos);
  EXPECT_EQ(sql("SELECT message_id FROM messages WHERE id = " + std::to_string(ids[1])), "<kept@example.org>");
  EXPECT_EQ(sql("SELECT count(*) FROM messages_fts WHERE messages_fts MATCH 'pay'"), "2");
  EXPECT_EQ(sql("SELECT rowid FROM attachment_names_fts WHERE attachment_names_fts MATCH 'invoice' ORDER BY rowid "
                "LIMIT 1"),
            first);
  // Nothing left: a second pass fills nothing.
  EXPECT_EQ(metadata(std::nullopt), (MetadataBackfill{0, 0, true}));
}

TEST_F(Backfill, ExactlyOneFullPageEndsOnTheEmptyPageAfterIt) {
  const auto ids = add(200);
  EXPECT_EQ(metadata(200), (MetadataBackfill{200, 0, false}));
  EXPECT_EQ(cursor_text("metadata_backfill_after:"), std::to_string(ids[199]));
  EXPECT_EQ(metadata(2000), (MetadataBackfill{0, 0, true}));
  EXPECT_EQ(cursor_text("metadata_backfill_after:"), "0");
}

TEST_F(Backfill, LimitSplitsALargeAccountOverTwoRuns) {
  const auto ids = add(2500);
  EXPECT_EQ(metadata(2000), (MetadataBackfill{2000, 0, false}));
  EXPECT_EQ(cursor_text("metadata_backfill_after:"), std::to_string(ids[1999]));
  EXPECT_EQ(sql("SELECT count(*) FROM messages WHERE has_attachments IS NULL"), "500");
  EXPECT_EQ(metadata(2000), (MetadataBackfill{500, 0, true}));
  EXPECT_EQ(sql("SELECT count(*) FROM messages WHERE has_attachments IS NULL"), "0");
}

TEST_F(Backfill, ZeroLimitDoesNothing) {
  add(3);
  EXPECT_EQ(metadata(0), (MetadataBackfill{0, 0, false}));
  EXPECT_EQ(sql("SELECT count(*) FROM messages WHERE has_attachments IS NULL"), "3");
}

TEST_F(Backfill, DamagedRecordIsCountedOnEveryPassAndLeftAlone) {
  const auto ids = add(3);
  damage(ids[1]);
  for (int pass = 0; pass < 2; ++pass) {
    CapturedEvents events("tolm_core::backfill");
    EXPECT_EQ(metadata(2000), (MetadataBackfill{pass == 0 ? 2u : 0u, 1, true}));
    ASSERT_FALSE(events.events.empty());
    EXPECT_EQ(events.events[0],
              std::make_pair(std::string("backfill: message unreadable in the store"), log::Level::Warn));
  }
  EXPECT_EQ(sql("SELECT id FROM messages WHERE has_attachments IS NULL"), std::to_string(ids[1]));
}

TEST_F(Backfill, UnparsableMetadataCursorStartsFromTheBeginning) {
  add(3);
  d.idx->set_meta("metadata_backfill_after:" + std::to_string(account), "12x").value();
  EXPECT_EQ(metadata(2000), (MetadataBackfill{3, 0, true}));
}

// --- Attachment pass ---------------------------------------------------------

TEST_F(Backfill, AttachmentPassFillsKindsAndMarksDone) {
  add(3, true);
  mark_attachments_without_kinds();
  const auto summary = attachments(120s);
  EXPECT_EQ(summary.filled, 3u);
  EXPECT_EQ(summary.unreadable, 0u);
  EXPECT_EQ(summary.pending, 0u);
  EXPECT_TRUE(summary.done);
  EXPECT_GT(summary.bytes, 0u);
  EXPECT_EQ(sql("SELECT count(*) FROM messages WHERE attachment_kinds = 1"), "3");
  EXPECT_EQ(cursor_text("attachment_backfill_after:"), "done:0");
}

TEST_F(Backfill, BudgetCutsThePassAndTheNextRunResumesAfterIt) {
  add(1000, true);
  mark_attachments_without_kinds();
  // A clock that moves one tick per reading. The pass reads it when it
  // starts, before each page and before each message: with 303 ticks the
  // deadline falls right after the 300th message.
  auto ticks = std::make_shared<int>(0);
  MonotonicClock ticking = [ticks] { return std::chrono::steady_clock::time_point{} + std::chrono::seconds{(*ticks)++}; };
  const auto first = attachments(std::chrono::seconds{303}, ticking);
  EXPECT_EQ(first.filled, 300u);
  EXPECT_EQ(first.pending, 700u);
  EXPECT_FALSE(first.done);

  auto stored = d.idx->attachment_backfill_cursor(account).value();
  auto place = std::get_if<index::AttachmentCursorAfter>(&stored);
  ASSERT_NE(place, nullptr);
  index::testing::RawDb raw(d.index_file());
  auto three_hundredth = raw.rows("SELECT mbox_path, mbox_offset FROM messages ORDER BY mbox_path, mbox_offset LIMIT 1 OFFSET 299");
  ASSERT_EQ(three_hundredth.size(), 1u);
  EXPECT_EQ(place->path, three_hundredth[0][0]);
  EXPECT_EQ(std::to_string(place->offset), three_hundredth[0][1]);

  const auto second = attachments(120s);
  EXPECT_EQ(second.filled, 700u);
  EXPECT_TRUE(second.done);
  EXPECT_EQ(second.pending, 0u);
}

TEST_F(Backfill, UnreadableMessagesAreNotReadAgainUntilMoreArePending) {
  const auto ids = add(5, true);
  for (int i : {0, 2, 4}) damage(ids[i]);
  mark_attachments_without_kinds();
  const auto first = attachments(120s);
  EXPECT_EQ(first.filled, 2u);
  EXPECT_EQ(first.unreadable, 3u);
  EXPECT_EQ(first.pending, 3u);
  EXPECT_TRUE(first.done);
  EXPECT_EQ(cursor_text("attachment_backfill_after:"), "done:3");

  // While 3 or fewer are pending, later runs read nothing.
  CapturedEvents quiet("tolm_core::backfill");
  const auto again = attachments(120s);
  EXPECT_EQ(again, (AttachmentSummary{0, 0, 0, 3, true}));
  EXPECT_TRUE(quiet.events.empty());

  // A fourth message lacking its kinds starts a new pass from the beginning.
  add(1, true);
  d.raw_sql("UPDATE messages SET has_attachments = 1, attachment_kinds = NULL WHERE id = (SELECT max(id) FROM messages)");
  const auto renewed = attachments(120s);
  EXPECT_EQ(renewed.filled, 1u);
  EXPECT_EQ(renewed.unreadable, 3u);
  EXPECT_EQ(cursor_text("attachment_backfill_after:"), "done:3");
}

TEST_F(Backfill, ZeroBudgetReadsNothingAndNoBudgetIgnoresTheCursor) {
  add(4, true);
  mark_attachments_without_kinds();
  EXPECT_EQ(attachments(std::chrono::seconds{0}), (AttachmentSummary{0, 0, 0, 4, false}));

  // A stored place past every message: a budgeted pass resumes there and
  // finds nothing, a pass without budget starts from the beginning.
  d.idx->set_meta("attachment_backfill_after:" + std::to_string(account), "0:zzz").value();
  EXPECT_EQ(attachments(120s).filled, 0u);
  EXPECT_EQ(attachments(std::nullopt).filled, 4u);
}

TEST_F(Backfill, UnparsableAttachmentCursorStartsFromTheBeginning) {
  add(2, true);
  mark_attachments_without_kinds();
  d.idx->set_meta("attachment_backfill_after:" + std::to_string(account), "done:lots").value();
  EXPECT_EQ(attachments(120s).filled, 2u);
}

}  // namespace
}  // namespace tolm::backfill
