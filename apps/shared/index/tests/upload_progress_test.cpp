// Upload progress rules: the failure class of an error text, the phase of
// one run-sink record, the short list and the one-line summaries.
#include "index/upload_progress.h"

#include <gtest/gtest.h>

namespace tolm {
namespace {

using P = DestinationProgress;

// Checks the upload rules as tables of input and expected value, without files or a database. The
// tests build up in the order the rules do: an error text gives a failure class, a record's status
// and counts give a phase, rows are sorted and shortened, and live records are summed up into one
// activity. This helper gives a record with no counts and no error set, so each case adds what it
// is about.
RunSinkRecord record(std::int64_t sink, std::string status, std::string label = "Disk")
{
    RunSinkRecord r;
    r.runID = 1;
    r.accountID = 1;
    r.sinkID = sink;
    r.label = std::move(label);
    r.kind = "local";
    r.status = std::move(status);
    return r;
}

// Case does not matter, and unavailability wins when both kinds of word appear, as in "host
// unreachable while encrypting". An absent or empty text falls into the class `other`.
TEST(UploadFailure, ClassifiesByWholeWords)
{
    const struct {
        std::optional<std::string> text;
        UploadFailure expected;
    } cases[] = {
        {std::nullopt, UploadFailure::other},
        {"", UploadFailure::other},
        {"the destination is not available", UploadFailure::unavailable},
        {"Bucket UNAVAILABLE", UploadFailure::unavailable},
        {"host unreachable while encrypting", UploadFailure::unavailable},
        {"the encryption keys of this destination are missing or invalid", UploadFailure::encryption},
        {"cannot encrypt the file", UploadFailure::encryption},
        {"no recipients for this destination", UploadFailure::encryption},
        {"cannot write the encrypted copy", UploadFailure::encryption},
        {"age: header too short", UploadFailure::encryption},
        {"the age tool failed", UploadFailure::encryption},
        // Words that merely hold "age " inside them are no encryption failure.
        {"storage error", UploadFailure::other},
        {"message too large", UploadFailure::other},
        {"usage limit reached", UploadFailure::other},
        {"page not found", UploadFailure::other},
        {"a notavailable flag", UploadFailure::other},
    };
    for (const auto &c : cases)
        EXPECT_EQ(uploadFailure(c.text), c.expected) << c.text.value_or("(absent)");
}

TEST(DestinationProgress, PhaseFollowsTheStatusWord)
{
    auto uploading = record(4, "uploading");
    uploading.filesDone = 1;
    uploading.filesTotal = 4;
    uploading.bytesDone = 10;
    uploading.bytesTotal = 40;
    auto failed = record(4, "failed");
    failed.error = "the destination is not available";
    // Status words are matched exactly: "OK" is not "ok", so the record counts as failed and its
    // error text decides the class. An unknown word without an error, such as "exploded", ends up
    // as `other`.
    auto shouting = record(4, "OK");
    shouting.error = "cannot encrypt";
    const struct {
        RunSinkRecord in;
        P::Phase expected;
    } cases[] = {
        {record(4, "pending"), P::Waiting{}},
        {uploading, P::Uploading{1, 4, 10, 40}},
        {record(4, "ok"), P::Done{}},
        {record(4, "stopped"), P::Stopped{}},
        {record(4, "skipped"), P::TurnedOff{}},
        {failed, P::Failed{UploadFailure::unavailable}},
        {shouting, P::Failed{UploadFailure::encryption}},
        {record(4, "exploded"), P::Failed{UploadFailure::other}},
    };
    for (const auto &c : cases) {
        const P row(c.in);
        EXPECT_EQ(row.phase, c.expected) << c.in.status;
        EXPECT_EQ(row.sinkID, 4);
        EXPECT_EQ(row.label, "Disk");
    }
}

TEST(DestinationProgress, PartialCountsTheFilesNotSent)
{
    // The expected number is the larger of the failed count and total minus done, and at least 0.
    // So 3 failed with 10 - 5 = 5 unsent gives 5, 6 failed with 10 - 9 = 1 gives 6, and -2 with 3
    // - 9 = -6 gives 0.
    const struct {
        std::int64_t failed, total, done, expected;
    } cases[] = {{3, 10, 5, 5}, {0, 7, 7, 0}, {-2, 3, 9, 0}, {6, 10, 9, 6}};
    for (const auto &c : cases) {
        auto r = record(1, "partial");
        r.filesFailed = c.failed;
        r.filesTotal = c.total;
        r.filesDone = c.done;
        EXPECT_EQ(P(r).phase, P::Phase(P::Partial{c.expected}));
    }
}

TEST(DestinationProgress, Fraction)
{
    // Bytes decide when their total is known: 30 of 40 gives 0.75 although only 1 of 4 files is
    // done. Without a byte total the files count, 1/4 = 0.25. Going past the total, 50 of 40, is
    // capped at 1.0, and with no totals there is no fraction.
    const struct {
        P::Phase phase;
        std::optional<double> expected;
    } cases[] = {
        {P::Uploading{1, 4, 0, 0}, 0.25},
        {P::Uploading{1, 4, 30, 40}, 0.75},
        {P::Uploading{1, 4, 50, 40}, 1.0},
        {P::Uploading{0, 0, 0, 0}, std::nullopt},
        {P::Waiting{}, std::nullopt},
        {P::Done{}, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(P(1, "x", "local", c.phase).fraction(), c.expected);
    // Live means that work is still to come, so waiting counts as well as uploading, while a
    // partial upload is over.
    EXPECT_TRUE(P(1, "x", "local", P::Waiting{}).isLive());
    EXPECT_TRUE(P(1, "x", "local", P::Uploading{}).isLive());
    EXPECT_FALSE(P(1, "x", "local", P::Partial{}).isLive());
}

TEST(DestinationProgress, ListOrdersByDestinationKeepingInputOrder)
{
    // The sort goes by destination number and must be stable: 3 comes first, and the two rows for
    // 7 keep their order, "a" before "c".
    const auto rows = P::list({record(7, "ok", "a"), record(3, "ok", "b"), record(7, "failed", "c")});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].label, "b");
    EXPECT_EQ(rows[1].label, "a");
    EXPECT_EQ(rows[2].label, "c");
}

TEST(DestinationProgress, CompactKeepsTheImportantRowsInInputOrder)
{
    const P a(1, "A", "local", P::Done{}), b(2, "B", "local", P::Waiting{}), c(3, "C", "local", P::Uploading{}),
        d(4, "D", "local", P::Failed{});
    // With room for two, the uploading and failed rows push out the done and waiting ones. They
    // are listed in input order, not by importance, and the second number counts the rows left
    // out: 4 - 2 = 2.
    EXPECT_EQ(P::compact({a, b, c, d}, 2), (P::Compact{{c, d}, 2}));
    const P s(1, "A", "local", P::Stopped{}), p(2, "B", "local", P::Partial{1}), k(3, "C", "local", P::Done{});
    EXPECT_EQ(P::compact({s, p, k}, 2), (P::Compact{{s, p}, 1}));
    // A limit of 0 hides all three rows, and a limit at or above the number of rows hides none.
    EXPECT_EQ(P::compact({s, p, k}, 0), (P::Compact{{}, 3}));
    EXPECT_EQ(P::compact({s, p, k}, 3), (P::Compact{{s, p, k}, 0}));
    EXPECT_EQ(P::compact({s, p, k}, 9), (P::Compact{{s, p, k}, 0}));
}

TEST(UploadActivity, SummarisesLiveRecords)
{
    auto first = record(5, "uploading", "Disk");
    first.filesDone = 2;
    first.filesTotal = 10;
    auto second = record(5, "pending", "Disk again");
    second.accountID = 2;
    second.filesTotal = 4;
    // Both records go to destination 5, so they count as one although the accounts differ. The
    // files are added up, 2 + 0 done of 10 + 4 = 14, and the label is the first record's.
    EXPECT_EQ(UploadActivity::of({first, second}), (UploadActivity{UploadActivity::One{"Disk", 2, 14}}));
    // Distinct destinations are counted here, 5 and 6, and no file numbers are given. Finished
    // records, as in the next check, give no activity at all.
    EXPECT_EQ(UploadActivity::of({first, record(6, "pending")}), (UploadActivity{UploadActivity::Many{2}}));
    EXPECT_EQ(UploadActivity::of({record(5, "ok"), record(6, "failed"), record(7, "skipped")}), std::nullopt);
}

TEST(UploadActivity, OverallHeadlineLineAndMenuBar)
{
    using A = AccountUploadState::Activity;
    AccountRecord quiet, busy, other;
    quiet.id = 1;
    busy.id = 2;
    busy.liveUploads = {record(5, "uploading", "Disk")};
    other.id = 3;
    other.liveUploads = {record(6, "uploading", "Bucket")};

    // The flag alone gives `Starting`, and only while no account has a live upload. As soon as one
    // has, the upload itself is shown, as the third check does.
    EXPECT_EQ(UploadActivity::overall({quiet}, true), (UploadActivity{UploadActivity::Starting{}}));
    EXPECT_EQ(UploadActivity::overall({quiet}, false), std::nullopt);
    EXPECT_EQ(UploadActivity::overall({quiet, busy}, true), (UploadActivity{UploadActivity::One{"Disk", 0, 0}}));

    const AccountUploadState running{A::running, true}, uploading{A::uploading, true};
    // One account that is still running keeps the headline empty, even though the other is
    // uploading. Once both are uploading, their destinations 5 and 6 make two.
    EXPECT_EQ(UploadActivity::headline({{&busy, running}, {&other, uploading}}), std::nullopt);
    EXPECT_EQ(UploadActivity::headline({{&busy, uploading}, {&other, uploading}}),
              (UploadActivity{UploadActivity::Many{2}}));
    EXPECT_EQ(UploadActivity::headline({{&quiet, {A::other, false}}}), std::nullopt);

    // The line appears only when the account's activity is uploading and the state's second field
    // is true; the next two checks break one condition each.
    EXPECT_EQ(UploadActivity::line(busy, uploading), (UploadActivity{UploadActivity::One{"Disk", 0, 0}}));
    EXPECT_EQ(UploadActivity::line(busy, {A::uploading, false}), std::nullopt); // pill needs attention
    EXPECT_EQ(UploadActivity::line(busy, running), std::nullopt);

    // A false first argument leaves both slots empty, even with an upload under way.
    EXPECT_EQ(UploadActivity::menuBar(false, {{&busy, uploading}}, true), UploadMenuBar{});
    EXPECT_EQ(UploadActivity::menuBar(true, {{&busy, uploading}}, true),
              (UploadMenuBar{UploadActivity{UploadActivity::One{"Disk", 0, 0}}, std::nullopt}));
    // The same live upload moves to the second slot when its account is running. The quiet account
    // has no live uploads and adds nothing.
    EXPECT_EQ(UploadActivity::menuBar(true, {{&busy, running}, {&quiet, running}}, false),
              (UploadMenuBar{std::nullopt, UploadActivity{UploadActivity::One{"Disk", 0, 0}}}));
}

} // namespace
} // namespace tolm
