// The pill, destination state, overall status, overview summary and backup
// availability, from hand-made statuses.
#include "index/status_pill.h"

#include "status_test_support.h"

#include <gtest/gtest.h>

namespace tolm {
namespace {

using namespace testing;
using StateCase = AccountState::Case;
using PillCase = AccountPill::Case;
using Type = AccountIssue::Type;

// Hand-made account and destination data go through the rules that turn them into what a user
// sees. An AccountStatus gives a pill, and lists of statuses are folded into an OverallStatus or
// an OverviewSummary; a SinkRecord together with Facts gives a DestinationState. This helper fills
// a status field by field, so a test can combine a state, issues and dates freely. Tests about
// waiting copies use the AccountStatus constructor instead, because there copiesWaiting is derived
// from the record and its destinations. Most tests are tables in which the case name is printed
// when a check fails.
AccountStatus status(AccountState state, std::vector<AccountIssue> issues = {}, bool offline = false,
                     std::optional<FirstCopy> firstCopy = std::nullopt, std::optional<Instant> lastCopy = std::nullopt,
                     NextBackup next = NextBackup::of(NextBackup::Case::manual))
{
    AccountStatus result;
    result.state = std::move(state);
    result.issues = std::move(issues);
    result.offline = offline;
    result.firstCopy = firstCopy;
    result.lastCopy = lastCopy;
    result.next = next;
    return result;
}

// Shorthand for states without progress. Running and uploading carry counts and are made with
// their own AccountState functions.
AccountState state(StateCase kind)
{
    return AccountState::of(kind);
}

// Its presence in a status is what marks the first copy as unfinished; no test here checks the
// numbers in it.
const FirstCopy kFirstCopyUnderWay{2, std::nullopt, std::nullopt, 500};

// The cases pin which rule wins when several apply. Paused and deleting hide a password issue, and
// so does running in an offline account. An unfinished first copy turns uploading and partial into
// firstBackup, but a failure still shows as failed.
TEST(AccountPill, RulesInOrder)
{
    // This issue asks for attention without blocking: alone it gives needsAttention(false), but
    // with a failed state or beside the password issue the flag becomes true.
    const auto offlineIssue = AccountIssue::of(Type::offline);
    const auto password = AccountIssue::of(Type::wrongPassword);
    // An informational issue leaves the pill alone: failed stays failed and ok stays up to date.
    const auto busyServer = AccountIssue::of(Type::serverBusy);
    const struct {
        const char *name;
        AccountStatus status;
        AccountPill expected;
    } cases[] = {
        {"paused with a password issue", status(state(StateCase::disabled), {password}), AccountPill::of(PillCase::paused)},
        {"stopped", status(state(StateCase::stopped)), AccountPill::of(PillCase::stopped)},
        {"deleting", status(state(StateCase::deleting), {password}), AccountPill::of(PillCase::deleting)},
        {"offline idle", status(state(StateCase::offline), {}, true), AccountPill::of(PillCase::offline)},
        {"offline importing", status(AccountState::running("import", 0, std::nullopt), {password}, true),
         AccountPill::of(PillCase::running)},
        {"failed, nothing else", status(state(StateCase::failed)), AccountPill::of(PillCase::failed)},
        {"failed with an informational issue", status(state(StateCase::failed), {busyServer}), AccountPill::of(PillCase::failed)},
        {"failed with an attention issue", status(state(StateCase::failed), {offlineIssue}), AccountPill::needsAttention(true)},
        {"ok with a blocking issue", status(state(StateCase::ok), {offlineIssue, password}), AccountPill::needsAttention(true)},
        {"ok with a non-blocking issue", status(state(StateCase::ok), {offlineIssue}), AccountPill::needsAttention(false)},
        {"ok", status(state(StateCase::ok), {busyServer}), AccountPill::of(PillCase::upToDate)},
        {"partial", status(state(StateCase::partial)), AccountPill::of(PillCase::withProblems)},
        {"never backed up", status(state(StateCase::neverBackedUp)), AccountPill::of(PillCase::neverBackedUp)},
        {"running", status(AccountState::running("fetch", 1, 2)), AccountPill::of(PillCase::running)},
        {"uploading after the first copy", status(AccountState::uploading(1, 2)), AccountPill::of(PillCase::running)},
        {"uploading the first copy", status(AccountState::uploading(1, 2), {}, false, kFirstCopyUnderWay),
         AccountPill::of(PillCase::firstBackup)},
        {"first copy, partial", status(state(StateCase::partial), {}, false, kFirstCopyUnderWay),
         AccountPill::of(PillCase::firstBackup)},
        {"first copy, failed", status(state(StateCase::failed), {}, false, kFirstCopyUnderWay),
         AccountPill::of(PillCase::failed)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.status.pill(), c.expected) << c.name;
}

TEST(AccountPill, UploadSummariesReadTheStateAndThePill)
{
    struct Case {
        const char *name;
        AccountStatus status;
        // Taken from the state alone, while the flag below is taken from the pill. The two part
        // for a first copy under way: the state is ok, so the activity is other, yet the flag is
        // true.
        AccountUploadState::Activity activity;
        bool runningOrFirst;
    };
    const Case cases[] = {
        {"running", status(AccountState::running("fetch", 1, 10)), AccountUploadState::Activity::running, true},
        {"uploading after a copy", status(AccountState::uploading(1, 4), {}, false, std::nullopt, utc(2025, 6, 1)),
         AccountUploadState::Activity::uploading, true},
        {"first copy under way", status(state(StateCase::ok), {}, false, kFirstCopyUnderWay),
         AccountUploadState::Activity::other, true},
        {"idle and up to date", status(state(StateCase::ok), {}, false, std::nullopt, utc(2025, 6, 1)),
         AccountUploadState::Activity::other, false},
    };
    for (const auto &c : cases) {
        const auto upload = c.status.uploadState();
        EXPECT_EQ(upload.activity, c.activity) << c.name;
        EXPECT_EQ(upload.pillRunningOrFirstBackup, c.runningOrFirst) << c.name;
    }
}

// The rules apply in that order, and the record's fields are changed step by step, so the order of
// the checks matters.
TEST(DestinationState, DisabledThenUnavailableThenLastUpload)
{
    SinkRecord sink;
    sink.enabled = false;
    const Instant down = utc(2025, 6, 9);
    const Instant uploaded = utc(2025, 6, 8);
    // A failure time is passed in as well, to show that a disabled destination is reported as
    // disabled whatever happened before.
    EXPECT_EQ(DestinationState::of(sink, down).kind, DestinationState::Case::disabled);
    sink.enabled = true;
    EXPECT_EQ(DestinationState::of(sink, std::nullopt), (DestinationState{DestinationState::Case::neverUploaded, {}, {}}));
    EXPECT_EQ(DestinationState::of(sink, down), (DestinationState{DestinationState::Case::unavailable, down, {}}));
    sink.lastUpload = uploaded;
    // Being unavailable doesn't erase the last upload: the state carries both the time the trouble
    // began and the time of the last copy.
    EXPECT_EQ(DestinationState::of(sink, down), (DestinationState{DestinationState::Case::unavailable, down, uploaded}));
    EXPECT_EQ(DestinationState::of(sink, std::nullopt), (DestinationState{DestinationState::Case::ok, {}, uploaded}));
}

// An enabled destination with an upload behind it.
SinkRecord uploadedSink()
{
    SinkRecord sink;
    // Upload records are matched to the destination by this id, so in the tests below a record
    // with sinkID 8 belongs to another one and must be ignored.
    sink.id = 7;
    sink.enabled = true;
    sink.lastUpload = utc(2025, 6, 8);
    return sink;
}

// What the application knows beyond the record: files going up make a
// destination uploading (never "up to date" meanwhile); a folder found gone
// is unavailable at once; one found back after its uploads failed has its
// copies waiting; a destination nobody looked at keeps its failure.
TEST(DestinationState, UploadsAndTheLookAtTheFolderComeFirst)
{
    using C = DestinationState::Case;
    SinkRecord sink = uploadedSink();
    const Instant down = utc(2025, 6, 9);
    // Differs from down, so that a check of since can tell which of the two times was used.
    const Instant gone = utc(2025, 6, 9, 10);
    auto upload = [](std::int64_t sinkID, const char *status, std::int64_t done, std::int64_t total) {
        RunSinkRecord record;
        record.sinkID = sinkID;
        record.status = status;
        record.filesDone = done;
        record.filesTotal = total;
        return record;
    };
    using Facts = DestinationState::Facts;

    // Uploading wins although down is set. Progress is summed over this destination's records, the
    // pending one included: 137 + 0 files done of 300 + 17 = 317. The 5 files of destination 8
    // stay out.
    const DestinationState sending =
        DestinationState::of(sink, Facts{down, {upload(7, "uploading", 137, 300), upload(7, "pending", 0, 17),
                                                upload(8, "uploading", 5, 5)},
                                         true, std::nullopt});
    EXPECT_EQ(sending.kind, C::uploading);
    EXPECT_EQ(sending.filesDone, 137);
    EXPECT_EQ(sending.filesTotal, 317);

    EXPECT_EQ(DestinationState::of(sink, Facts{std::nullopt, {}, false, gone}),
              (DestinationState{C::unavailable, gone, sink.lastUpload}))
        << "a folder found gone is unavailable before any upload fails";
    // With both times known, the start of the failures is kept as since; the time the folder was
    // found gone serves only when no upload has failed.
    EXPECT_EQ(DestinationState::of(sink, Facts{down, {}, false, gone}).since, down);

    EXPECT_EQ(DestinationState::of(sink, Facts{down, {}, true, std::nullopt}).kind, C::behind)
        << "a folder there again after failed uploads: its copies wait";
    // An empty look is not the same as a folder found: only true turns the failures into waiting
    // copies.
    EXPECT_EQ(DestinationState::of(sink, Facts{down, {}, std::nullopt, std::nullopt}).kind, C::unavailable)
        << "a bucket, or a folder not looked at: its failures stand";
    // A record in the upload list doesn't by itself mean uploading: this one has finished with ok,
    // so the state falls through to the last upload.
    EXPECT_EQ(DestinationState::of(sink, Facts{std::nullopt, {upload(7, "ok", 4, 4)}, true, std::nullopt}).kind, C::ok);
    sink.enabled = false;
    // Every other fact speaks for uploading or unavailable here, and the disabled record still
    // wins.
    EXPECT_EQ(DestinationState::of(sink, Facts{down, {upload(7, "uploading", 1, 2)}, false, gone}).kind, C::disabled);
}

// A destination follows the newest finished upload of each account it
// serves: one that failed or left files out has copies waiting, with the
// destination's words; files going up now, and a destination known to be
// unreachable, come first.
TEST(DestinationState, AnUploadThatLeftCopiesOutHasThemWaitingWithItsWords)
{
    using C = DestinationState::Case;
    SinkRecord sink = uploadedSink();
    const Instant down = utc(2025, 6, 9);
    // The account matters as much as the run. In the case with two accounts, run 4 of account 2 is
    // newer and went well, but it must not clear the failure of run 3, which belongs to account 1.
    auto finished = [](std::int64_t run, std::int64_t account, std::int64_t sinkID, const char *status,
                       std::optional<std::string> error = std::nullopt) {
        RunSinkRecord record;
        record.runID = run;
        record.accountID = account;
        record.sinkID = sinkID;
        record.status = status;
        record.error = std::move(error);
        return record;
    };
    // The texts must come out as the reason word for word, so the cases compare with these same
    // strings.
    const std::string readOnly = "I/O error: Read-only file system";
    const std::string http500 = "destination rejected the request: HTTP 500 InternalError";
    const struct {
        const char *name;
        std::optional<Instant> downSince;
        std::vector<RunSinkRecord> live;
        // Three answers: true for a folder that was found, false for one found gone, and empty
        // where nobody looked, as with a bucket.
        std::optional<bool> reachable;
        std::vector<RunSinkRecord> last;
        C kind;
        // Filled when the state is copiesMissing or unavailable and a failed or partial upload
        // left its words. While files go up again the old words are dropped, so a reason never
        // stands beside a fresh attempt.
        std::optional<std::string> reason;
    } cases[] = {
        {"its last upload went up", std::nullopt, {}, std::nullopt, {finished(3, 1, 7, "ok")}, C::ok, std::nullopt},
        {"a folder turned read-only", down, {}, true, {finished(3, 1, 7, "failed", readOnly)}, C::copiesMissing,
         readOnly},
        {"a file refused by the bucket", std::nullopt, {}, std::nullopt, {finished(3, 1, 7, "partial", http500)},
         C::copiesMissing, http500},
        {"one account's copies out, another's up",
         std::nullopt, {}, std::nullopt, {finished(3, 1, 7, "failed", readOnly), finished(4, 2, 7, "ok")},
         C::copiesMissing, readOnly},
        {"another destination's failure", std::nullopt, {}, std::nullopt, {finished(3, 1, 8, "failed", readOnly)},
         C::ok, std::nullopt},
        {"sending again now", std::nullopt, {finished(5, 1, 7, "uploading")}, true,
         {finished(3, 1, 7, "failed", readOnly)}, C::uploading, std::nullopt},
        {"a bucket that keeps failing", down, {}, std::nullopt, {finished(3, 1, 7, "failed", http500)},
         C::unavailable, http500},
        {"a folder found gone", down, {}, false, {finished(3, 1, 7, "failed", "destination unavailable")},
         C::unavailable, "destination unavailable"},
    };
    for (const auto &c : cases) {
        // The last member holds the newest finished uploads. It makes the difference for the
        // read-only folder: failures plus a folder found gave behind in the test above, but with a
        // failed upload on record the state is copiesMissing.
        DestinationState::Facts facts{c.downSince, c.live, c.reachable, std::nullopt, c.last};
        // The record itself has a last upload, so a case in which no fact applies, such as the
        // failure of another destination, ends as ok.
        const DestinationState state = DestinationState::of(sink, facts);
        EXPECT_EQ(state.kind, c.kind) << c.name;
        EXPECT_EQ(state.reason, c.reason) << c.name;
    }
}

// An account whose newest upload to one of its destinations left copies
// out has them waiting, also beside a destination that has all of its
// copies; an upload to a destination it no longer goes to, or one paused,
// does not count.
TEST(AccountStatus, CopiesLeftOutOfItsLastUploadWait)
{
    AccountRecord record = serverAccount(2);
    record.destinationIDs = {7, 8};
    // Makes a finished upload with whatever status the case names, "ok" included. Run and account
    // stay the same, so cases differ only in destination and outcome.
    const auto failedAt = [](std::int64_t sinkID, const char *status) {
        RunSinkRecord upload;
        upload.runID = 9;
        upload.accountID = 2;
        upload.sinkID = sinkID;
        upload.status = status;
        return upload;
    };
    // A failed upload counts only if its destination is in this list, is enabled and is one the
    // account still goes to. Destination 9 is not among the account's destinations, so its failure
    // is ignored.
    auto destination = [](std::int64_t id, bool enabled) {
        SinkRecord sink;
        sink.id = id;
        sink.enabled = enabled;
        sink.accountIDs = {2};
        return sink;
    };
    const struct {
        const char *name;
        std::vector<RunSinkRecord> last;
        std::vector<SinkRecord> sinks;
        bool waiting;
    } cases[] = {
        {"all went up", {failedAt(7, "ok"), failedAt(8, "ok")}, {destination(7, true), destination(8, true)}, false},
        {"one failed", {failedAt(7, "ok"), failedAt(8, "failed")}, {destination(7, true), destination(8, true)}, true},
        {"one partial", {failedAt(7, "partial")}, {destination(7, true), destination(8, true)}, true},
        {"the failed one paused", {failedAt(8, "failed")}, {destination(7, true), destination(8, false)}, false},
        {"no longer routed there", {failedAt(9, "failed")}, {destination(7, true), destination(8, true)}, false},
    };
    for (const auto &c : cases) {
        // The record is shared by all cases. The whole list is replaced each time, so no upload
        // carries over to the next case.
        record.lastUploads = c.last;
        // The destinations are passed in here because the constructor needs them to tell a paused
        // one from one in use.
        const AccountStatus status(record, true, utc(2025, 6, 10), Calendar("UTC"), c.sinks, false, std::nullopt);
        EXPECT_EQ(status.copiesWaiting, c.waiting) << c.name;
        EXPECT_EQ(status.pill().kind, c.waiting ? AccountPill::Case::copiesWaiting : AccountPill::Case::upToDate)
            << c.name;
        // Waiting copies are enough to raise the overall status, without a failed state or an
        // issue.
        EXPECT_EQ(OverallStatus::of({status}).kind,
                  c.waiting ? OverallStatus::Case::needsAttention : OverallStatus::Case::ok)
            << c.name;
    }
}

// Left-out accounts still affect the answer when nothing else remains: offline accounts alone give
// offlineOnly, but one offline and one paused account give noAccounts.
TEST(OverallStatus, CountsAllButPausedAndOfflineAccounts)
{
    using Case = OverallStatus::Case;
    const Instant earlier = utc(2025, 6, 1);
    const Instant later = utc(2025, 6, 5);
    const struct {
        const char *name;
        std::vector<AccountStatus> statuses;
        // The number counts the accounts behind the reported kind. One failed account beside two
        // busy ones gives needsAttention with 1, not 3; running and uploading together give
        // running with 2; an ok result has 0.
        OverallStatus expected;
    } cases[] = {
        {"no accounts", {}, {Case::noAccounts, 0, {}}},
        {"two offline", {status(state(StateCase::offline), {}, true), status(state(StateCase::offline), {}, true)},
         {Case::offlineOnly, 0, {}}},
        {"offline and paused", {status(state(StateCase::offline), {}, true), status(state(StateCase::disabled))},
         {Case::noAccounts, 0, {}}},
        {"a stopped account with a copy", {status(state(StateCase::stopped), {}, false, std::nullopt, later)},
         {Case::ok, 0, later}},
        {"attention beats running",
         {status(state(StateCase::failed)), status(AccountState::running("fetch", 0, 1)), status(AccountState::uploading(0, 1))},
         {Case::needsAttention, 1, {}}},
        {"running", {status(AccountState::running("fetch", 0, 1)), status(AccountState::uploading(0, 1)), status(state(StateCase::ok))},
         {Case::running, 2, {}}},
        {"earliest last copy", {status(state(StateCase::ok), {}, false, std::nullopt, later),
                                status(state(StateCase::ok), {}, false, std::nullopt, earlier), status(state(StateCase::neverBackedUp))},
         {Case::ok, 0, earlier}},
        {"no copies", {status(state(StateCase::neverBackedUp))}, {Case::neverBackedUp, 0, {}}},
    };
    // The date is the earliest last copy, so the least recent account sets it: June 1 wins over
    // June 5. An account that was never backed up has no date and doesn't clear it.
    for (const auto &c : cases)
        EXPECT_EQ(OverallStatus::of(c.statuses), c.expected) << c.name;
}

TEST(OverviewSummary, CountsActiveAndPausedServerAccounts)
{
    using Kind = OverviewSummary::Kind;
    const Instant copied = utc(2025, 6, 1);
    const Instant at18 = utc(2025, 6, 10, 18, 0);
    // An account that has a finished copy and no trouble; only its next backup varies, because the
    // summary collects that as well.
    const auto safe = [&](NextBackup next = NextBackup::of(NextBackup::Case::manual)) {
        return status(state(StateCase::ok), {}, false, std::nullopt, copied, next);
    };

    EXPECT_EQ(OverviewSummary::of(std::vector<OverviewSummary::Entry>{}).kind, Kind::noAccounts);

    // Entries exist, but a stopped, a deleting and an offline account don't count. The total is 0,
    // yet the kind is noneBackedUp and not noAccounts, which is for an empty list.
    const auto onlyStopped = OverviewSummary::of({{1, AccountLifecycle::stopped, safe()},
                                                  {2, AccountLifecycle::deleting, safe()},
                                                  {3, AccountLifecycle::active, status(state(StateCase::offline), {}, true)}});
    EXPECT_EQ(onlyStopped.kind, Kind::noneBackedUp);
    EXPECT_EQ(onlyStopped.total, 0);

    // Accounts 1 and 3 are safe, the paused one included, since its copy is still there. Account 2
    // has a copy from May 1 but has failed, so it needs attention and is not safe.
    const auto three = OverviewSummary::of({{1, AccountLifecycle::active, safe(NextBackup::of(NextBackup::Case::now))},
                                            {2, AccountLifecycle::active, status(state(StateCase::failed), {}, false, std::nullopt, utc(2025, 5, 1))},
                                            {3, AccountLifecycle::paused, safe(NextBackup::at(at18))}});
    EXPECT_EQ(three.kind, Kind::needsAttention);
    EXPECT_EQ(three.total, 3);
    EXPECT_EQ(three.safe, 2);
    EXPECT_EQ(three.attention, std::vector<std::int64_t>{2});
    EXPECT_EQ(three.paused, 1);
    // A backup due now and the next set time are kept apart: account 1 raises this flag, while
    // account 3 supplies the 18:00 below.
    EXPECT_TRUE(three.nextBackupDue);
    EXPECT_EQ(three.nextBackup, at18);
    // The failed account still takes part in the oldest date, though it is not counted as safe.
    EXPECT_EQ(three.oldestLastCopy, utc(2025, 5, 1));

    // Uploading counts as running here as well, and one busy account is enough to hide that the
    // other is safe.
    const auto running = OverviewSummary::of({{1, AccountLifecycle::active, safe()},
                                              {2, AccountLifecycle::active, status(AccountState::uploading(1, 2), {}, false, std::nullopt, copied)}});
    EXPECT_EQ(running.kind, Kind::running);
    EXPECT_EQ(running.running, 1);

    const auto allSafe = OverviewSummary::of({{1, AccountLifecycle::active, safe()}, {2, AccountLifecycle::active, safe()}});
    EXPECT_EQ(allSafe.kind, Kind::allSafe);
    EXPECT_EQ(allSafe.safe, 2);
}

// What counts is whether the first copy is complete, not whether a date exists: two of the cases
// have a last copy and are still not safe, because firstCopy is set.
TEST(OverviewSummary, AnAccountWithoutItsFirstCopyIsNotCountedSafe)
{
    using Kind = OverviewSummary::Kind;
    const Instant copied = utc(2025, 6, 1);
    const auto complete = status(state(StateCase::ok), {}, false, std::nullopt, copied);
    const struct {
        const char *name;
        AccountStatus status;
    } notYetSafe[] = {
        {"never backed up", status(state(StateCase::neverBackedUp))},
        {"first copy stopped part way", status(state(StateCase::neverBackedUp), {}, false, kFirstCopyUnderWay, copied)},
        {"first copy partial", status(state(StateCase::partial), {}, false, kFirstCopyUnderWay, copied)},
    };
    for (const auto &c : notYetSafe) {
        // The complete account is there to show that one unfinished account changes the kind for
        // the whole list, while the safe count still reaches 1.
        const auto summary = OverviewSummary::of({{1, AccountLifecycle::active, complete}, {2, AccountLifecycle::active, c.status}});
        EXPECT_EQ(summary.total, 2) << c.name;
        EXPECT_EQ(summary.safe, 1) << c.name;
        // Waiting for a first copy is no fault, so the account is left out of both the safe ones
        // and those needing attention.
        EXPECT_TRUE(summary.attention.empty()) << c.name;
        EXPECT_EQ(summary.kind, Kind::waitingForFirstBackup) << c.name;
    }
}

// An account whose copies wait for its only destination (unavailable, or
// back and not sent to yet) is neither up to date nor safe: its newest
// copies are only on this computer. The overview names it; beside another
// account that needs attention it is not among the safe ones.
TEST(OverviewSummary, CopiesWaitingForTheirDestinationAreNotSafe)
{
    using Kind = OverviewSummary::Kind;
    // The constructor derives copiesWaiting from the live facts. The state is replaced only
    // afterwards, which leaves that flag as it was, so a test can pair waiting copies with any
    // state.
    const auto withDestinations = [](bool unavailable, AccountState state = AccountState::of(StateCase::ok)) {
        AccountRecord record = serverAccount(2);
        AccountStatus::Live live;
        live.destinationsUnavailable = unavailable;
        AccountStatus status(record, true, utc(2025, 6, 10), Calendar("UTC"), std::nullopt, false, std::nullopt, live);
        status.state = state;
        return status;
    };
    const AccountStatus waiting = withDestinations(true);
    EXPECT_TRUE(waiting.copiesWaiting);
    EXPECT_EQ(waiting.pill().kind, AccountPill::Case::copiesWaiting);
    EXPECT_EQ(withDestinations(false).pill().kind, AccountPill::Case::upToDate);
    // A backup under way beats waiting copies in the pill, even though the destination is still
    // unavailable.
    EXPECT_EQ(withDestinations(true, AccountState::running("fetch", 1, 2)).pill().kind, AccountPill::Case::running);

    const AccountStatus failed = status(state(StateCase::failed), {}, false, std::nullopt, utc(2025, 5, 1));
    const AccountStatus safe = withDestinations(false);
    const struct {
        const char *name;
        std::vector<OverviewSummary::Entry> entries;
        Kind kind;
        int safe;
        // Ids of the accounts to name, in the order of the entries. An account being backed up is
        // in neither group: with copies waiting it is not safe, and while it runs it is not listed
        // for attention.
        std::vector<std::int64_t> attention;
    } cases[] = {
        {"its only account", {{2, AccountLifecycle::active, waiting}}, Kind::needsAttention, 0, {2}},
        {"beside a failed one", {{1, AccountLifecycle::active, failed}, {2, AccountLifecycle::active, waiting}},
         Kind::needsAttention, 0, {1, 2}},
        {"beside a safe one", {{1, AccountLifecycle::active, safe}, {2, AccountLifecycle::active, waiting}},
         Kind::needsAttention, 1, {2}},
        {"backing up", {{2, AccountLifecycle::active, withDestinations(true, AccountState::running("fetch", 1, 2))}},
         Kind::running, 0, {}},
        {"its destination reached", {{2, AccountLifecycle::active, safe}}, Kind::allSafe, 1, {}},
    };
    for (const auto &c : cases) {
        const OverviewSummary summary = OverviewSummary::of(c.entries);
        EXPECT_EQ(summary.kind, c.kind) << c.name;
        EXPECT_EQ(summary.safe, c.safe) << c.name;
        EXPECT_EQ(summary.attention, c.attention) << c.name;
    }
    // The menu bar's one line says so too.
    EXPECT_EQ(OverallStatus::of({safe, waiting}), (OverallStatus{OverallStatus::Case::needsAttention, 1, std::nullopt}));
    // The control case: without the waiting account the same safe one gives ok, so the attention
    // comes from the waiting copies alone.
    EXPECT_EQ(OverallStatus::of({safe}).kind, OverallStatus::Case::ok);
}

// This form takes records and a function that makes a status for a record. The lifecycle comes
// from the record itself: enabled = false is what makes the second account count as paused.
TEST(OverviewSummary, BuiltFromRecordsWithAStatusFunction)
{
    AccountRecord active = serverAccount(4);
    AccountRecord paused = serverAccount(5);
    paused.enabled = false;
    const auto summary = OverviewSummary::of(std::vector{active, paused}, [](const AccountRecord &record) {
        return AccountStatus(record, true, utc(2025, 6, 10), Calendar("UTC"), std::nullopt, false, std::nullopt);
    });
    EXPECT_EQ(summary.total, 2);
    EXPECT_EQ(summary.paused, 1);
    // The paused account doesn't stop the whole from being safe, just as it still counts in the
    // total.
    EXPECT_EQ(summary.kind, OverviewSummary::Kind::allSafe);
}

// Either the flag or one running job is enough to make the engine busy.
TEST(BackupAvailability, BusyEngineOrRunningJobBlocksABackup)
{
    // A finished job may still be in the list, so the test is for a running state and not for a
    // list that isn't empty.
    EngineStatus::Job done;
    done.state = "done";
    EngineStatus::Job running;
    running.state = "running";
    EXPECT_FALSE(BackupAvailability::engineBusy(false, {}));
    EXPECT_FALSE(BackupAvailability::engineBusy(false, {done}));
    EXPECT_TRUE(BackupAvailability::engineBusy(false, {done, running}));
    EXPECT_TRUE(BackupAvailability::engineBusy(true, {}));

    // The one combination that allows a backup. Each of the next three lines flips a single
    // argument, which shows that any one of them is enough to prevent it.
    EXPECT_TRUE(BackupAvailability::canBackUp(true, false, true));
    EXPECT_FALSE(BackupAvailability::canBackUp(false, false, true));
    EXPECT_FALSE(BackupAvailability::canBackUp(true, true, true));
    EXPECT_FALSE(BackupAvailability::canBackUp(true, false, false));
}

} // namespace
} // namespace tolm
