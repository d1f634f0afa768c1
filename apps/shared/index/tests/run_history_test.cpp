// What the statistics views derive from one run: its result, the outcome
// with its uploads, what it moved, its duration.
#include "index/account_statistics.h"

#include <gtest/gtest.h>

namespace tolm {
namespace {

using HistoryRun = AccountStatistics::Run;
using RunResult = HistoryRun::Result;

// The sink id decides the order in which destinations are listed, while the label is what the
// outcome reports for them. The run id of 1 matches the one that run() gives its runs.
RunSinkRecord upload(std::int64_t sink, std::string status, std::string label)
{
    RunSinkRecord record;
    record.runID = 1;
    record.sinkID = sink;
    record.status = std::move(status);
    record.label = std::move(label);
    return record;
}

// Builds a run in memory with just the fields that result() and outcome() are tested on. No start
// or finish is set, so the duration test adds its own times.
HistoryRun run(std::string kind, std::string status, std::vector<RunSinkRecord> uploads = {}, std::int64_t errors = 0)
{
    HistoryRun r;
    r.id = 1;
    r.kind = std::move(kind);
    r.status = std::move(status);
    r.errors = errors;
    r.destinations = std::move(uploads);
    return r;
}

// The status text is matched exactly: "OK" in capitals and the empty string count as failed, so a
// status the code does not know never passes for a success.
TEST(RunResult, FromTheStatus)
{
    const struct {
        const char *status;
        RunResult expected;
    } cases[] = {
        {"running", RunResult::running()}, {"ok", RunResult::completed()}, {"stopped", RunResult::stopped()},
        {"partial", RunResult::problems(3)}, {"failed", RunResult::failed()}, {"OK", RunResult::failed()},
        {"", RunResult::failed()},
    };
    // Each row is given 3 errors, but only "partial" carries the number into its result; an "ok"
    // run with errors still equals completed().
    for (const auto &c : cases)
        EXPECT_EQ(run("backup", c.status, {}, 3).result(), c.expected) << c.status;
}

// The worse of the run's own result and its uploads' result is shown. A skipped upload was not
// attempted, so one failed beside one skipped means that each attempt failed, while one failed
// beside one ok is only a problem.
TEST(RunOutcome, CombinesTheRunWithItsUploads)
{
    // An upload still going turns a stopped run into a running one, but cannot lift a failed run.
    // When both sides are partial the run's own result is kept, so its 4 errors survive instead of
    // the 0 that an upload problem carries.
    const struct {
        const char *name;
        HistoryRun run;
        RunResult result;
        // Both lists hold labels ordered by destination id, not by name or arrival. The row with Z
        // as 9 and Y as 4, passed in that order, comes out as Y, Z.
        std::vector<std::string> failedOn;
        std::vector<std::string> partlyOn;
        // Independent of the result: the failed run whose upload is still going reports failed and
        // uploading at once.
        bool uploading;
    } cases[] = {
        {"every attempted upload failed", run("backup", "ok", {upload(2, "skipped", "B"), upload(1, "failed", "A")}),
         RunResult::failed(), {"A"}, {}, false},
        {"one of two failed", run("backup", "ok", {upload(2, "ok", "B"), upload(1, "failed", "A")}),
         RunResult::problems(0), {"A"}, {}, false},
        {"partly uploaded, listed by destination id",
         run("import", "ok", {upload(9, "partial", "Z"), upload(4, "partial", "Y")}), RunResult::problems(0), {},
         {"Y", "Z"}, false},
        {"a stopped run still uploading shows running", run("backup", "stopped", {upload(1, "uploading", "A")}),
         RunResult::running(), {}, {}, true},
        {"a failed run outranks its upload", run("backup", "failed", {upload(1, "uploading", "A")}),
         RunResult::failed(), {}, {}, true},
        {"a running run stays running", run("backup", "running", {upload(1, "failed", "A")}), RunResult::running(),
         {"A"}, {}, false},
        {"a stopped upload after a good run", run("upload", "ok", {upload(1, "stopped", "A")}), RunResult::stopped(),
         {}, {}, false},
        {"a tie keeps the run's own count", run("backup", "partial", {upload(1, "partial", "A")}, 4),
         RunResult::problems(4), {}, {"A"}, false},
        {"a restore keeps its own result", run("restore", "ok", {upload(1, "failed", "A")}), RunResult::completed(),
         {}, {}, false},
        {"no uploads", run("backup", "ok"), RunResult::completed(), {}, {}, false},
    };
    for (const auto &c : cases) {
        const HistoryRun::Outcome outcome = c.run.outcome();
        EXPECT_EQ(outcome.result, c.result) << c.name;
        // The outcome also keeps the run's own result apart, so a view can tell a bad backup from
        // a good one with a bad upload.
        EXPECT_EQ(outcome.read, c.run.result()) << c.name;
        EXPECT_EQ(outcome.failedOn, c.failedOn) << c.name;
        EXPECT_EQ(outcome.partlyOn, c.partlyOn) << c.name;
        EXPECT_EQ(outcome.uploading, c.uploading) << c.name;
        // Trouble means that at least one list has an entry. The stopped upload has none, and
        // neither does the restore, whose upload records are left out of its outcome altogether.
        EXPECT_EQ(outcome.uploadTrouble(), !c.failedOn.empty() || !c.partlyOn.empty()) << c.name;
    }
}

// One run changes its kind while both byte counts stay set, so each check shows which of the two
// counts the kind selects and under what name.
TEST(RunTransfer, ByKind)
{
    using Kind = HistoryRun::Transfer::Kind;
    HistoryRun r = run("backup", "ok");
    r.bytesDown = 100;
    r.bytesUp = 40;
    EXPECT_EQ(r.transfer(), (HistoryRun::Transfer{Kind::downloaded, 100}));
    EXPECT_EQ(r.sentToDestinations(), 40);
    r.kind = "import";
    EXPECT_EQ(r.transfer(), (HistoryRun::Transfer{Kind::read, 100}));
    r.kind = "restore";
    EXPECT_EQ(r.transfer(), (HistoryRun::Transfer{Kind::uploaded, 40}));
    // A restore has bytesUp too, but they are its own transfer and not a copy sent on to
    // destinations, so this is empty and the bytes are not shown twice.
    EXPECT_EQ(r.sentToDestinations(), std::nullopt);
    r.kind = "upload";
    EXPECT_EQ(r.transfer(), (HistoryRun::Transfer{Kind::sent, 40}));
    r.kind = "verify";
    // Both counts are still non-zero here, so the empty result comes from the kind alone.
    EXPECT_EQ(r.transfer(), std::nullopt);
    r.kind = "backup";
    r.bytesUp = 0;
    // For a backup, zero bytes read as nothing sent and give an empty value instead of 0.
    EXPECT_EQ(r.sentToDestinations(), std::nullopt);
}

TEST(RunDuration, NeverNegative)
{
    HistoryRun r = run("backup", "ok");
    r.started = rfc3339("2024-01-01T10:00:00Z");
    // Without a finish there is no duration yet; empty keeps that apart from a run that took no
    // time.
    EXPECT_EQ(r.duration(), std::nullopt);
    r.finished = rfc3339("2024-01-01T10:01:30Z");
    EXPECT_EQ(r.duration(), 90.0);
    r.finished = rfc3339("2024-01-01T09:00:00Z");
    // A finish an hour before the start, as after a clock correction, gives 0 and not −3,600.
    EXPECT_EQ(r.duration(), 0.0);
}

TEST(RestoreRecord, WhereFromAndWhereTo)
{
    AccountStatistics::RestoreRecord record;
    record.sourceKind = "local";
    record.sourceAccountID = 1;
    EXPECT_TRUE(record.fromThisMac());
    // No destination account is set yet. An absent id must not count as a different account.
    EXPECT_FALSE(record.intoOtherAccount());
    record.destAccountID = 1;
    EXPECT_FALSE(record.intoOtherAccount());
    // Changing both the destination and the source kind shows the two answers turning over; the
    // earlier checks had them the other way round.
    record.destAccountID = 2;
    record.sourceKind = "sink";
    EXPECT_TRUE(record.intoOtherAccount());
    EXPECT_FALSE(record.fromThisMac());

    using Scope = AccountStatistics::RestoreRecord::Scope;
    // Scope details that cannot be used give the default scope instead of an error. That covers an
    // empty object, JSON that is not an object, and a folder count of the wrong type.
    EXPECT_EQ(Scope::decode("{}"), Scope{});
    EXPECT_EQ(Scope::decode("[1]"), Scope{});
    EXPECT_EQ(Scope::decode(R"({"folders": "two"})"), Scope{});
    EXPECT_EQ(Scope::decode(R"({"folders": 2, "month": "2024-03"})"), (Scope{2, "2024-03", std::nullopt}));
}

} // namespace
} // namespace tolm
