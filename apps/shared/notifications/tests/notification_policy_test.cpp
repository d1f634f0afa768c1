// The notification policy as sequences of backup results and health checks:
// what each step announces and what it remembers.
#include "notifications/notification_policy.h"

#include "notice_test_support.h"

#include <gtest/gtest.h>

namespace tolm {
namespace {

using namespace test;
using Notices = std::vector<TolmNotice>;
namespace Policy = NotificationPolicy;

// One backup result after another, each evaluated at its own time with its
// own disk flag, and the notices each step must give.
struct Step {
    // The id and status word of each account in the result, in the order the engine would report
    // them. A step that leaves one of the two lists empty exercises the other half of the policy
    // alone.
    Statuses accounts;
    Statuses sinks;
    // Seconds added to the fixed base instant of at(). Steps give rising times, because the policy
    // compares the current time with instants it kept from earlier steps.
    std::int64_t time = 0;
    bool diskFull = false;
    Notices expected;
};

// Feeds the steps through one state, so each step sees what the earlier ones left in it. A test
// may call this again with the same state to carry on the story; the step numbers in the messages
// then start at 1 again.
void runSteps(const std::vector<Step> &steps, NotificationState &state)
{
    int number = 0;
    for (const Step &step : steps) {
        ++number;
        // The policy returns the notices and updates the state in the same call, so a step can't
        // be evaluated twice without changing what follows.
        const Notices got = Policy::evaluate(backupResult(step.accounts, step.sinks), state, at(step.time),
                                             step.diskFull);
        // The vectors are compared as a whole, so the order of the notices counts too. A mismatch
        // does not end the loop, and since the state is carried on, later failures may only follow
        // from the first one printed.
        EXPECT_EQ(got, step.expected) << "step " << number;
    }
}

// The state is filled beforehand so that a policy which cleared or aged entries on an empty result
// would be caught; with a fresh state that mistake would not show.
TEST(NotificationPolicy, AResultWithoutAccountsOrSinksChangesNothing)
{
    NotificationState state;
    state.failures[4] = 2;
    state.sinkDownSince[9] = at();
    const NotificationState before = state;
    // The disk flag is set and a day has passed, yet there is no account a disk notice could name,
    // so nothing is said and nothing is marked.
    EXPECT_TRUE(Policy::evaluate(EngineStatus::Job::Result{}, state, at(kDay), true).empty());
    EXPECT_EQ(state, before);
}

// The set of finished first copies is the memory here. The second step reports account 1 again
// beside account 2, and only account 2 is new to the set; the third step finds account 1 still in
// it and stays silent.
TEST(NotificationPolicy, FirstCopyIsAnnouncedOncePerAccount)
{
    NotificationState state;
    runSteps({
                 {{{1, "ok"}}, {}, 0, false, {TolmNotice::firstCopyFinished(1)}},
                 {{{1, "ok"}, {2, "ok"}}, {}, 10, false, {TolmNotice::firstCopyFinished(2)}},
                 {{{1, "ok"}}, {}, 20, false, {}},
             },
             state);
    EXPECT_EQ(state.firstCopyDone, (std::set<std::int64_t>{1, 2}));
}

// The notice comes when the count reaches three, not whenever it is three or more: failures at 0,
// 10 and 20 count 1, 2 and 3, and the fourth and fifth find the run already announced.
TEST(NotificationPolicy, ThreeFailuresInARowGiveOneFailingNoticeAndCountAfreshAfterSuccess)
{
    NotificationState state;
    // Without this entry the successful backup at 40 would also give a first copy notice, which is
    // not the subject here.
    state.firstCopyDone = {7};
    runSteps({
                 {{{7, "failed"}}, {}, 0, false, {}},
                 {{{7, "failed"}}, {}, 10, false, {}},
                 {{{7, "failed"}}, {}, 20, false, {TolmNotice::failingAccount(7, 3)}},
                 {{{7, "failed"}}, {}, 30, false, {}},
                 {{{7, "failed"}}, {}, 35, true, {}},  // the run was announced already
             },
             state);
    // Counting goes on after the notice, so five failures are kept, while the notice's time stays
    // that of the third failure.
    EXPECT_EQ(state.failures.at(7), 5);
    EXPECT_EQ(state.failuresNotifiedAt.at(7), at(20));

    // The success at 40 takes the count of 5 back to nothing and lets the run be announced anew.
    // The failures at 50, 60 and 70 count 1, 2 and 3, so the notice says 3 and not 8.
    runSteps({
                 {{{7, "ok"}}, {}, 40, false, {}},
                 {{{7, "failed"}}, {}, 50, false, {}},
                 {{{7, "failed"}}, {}, 60, false, {}},
                 {{{7, "failed"}}, {}, 70, false, {TolmNotice::failingAccount(7, 3)}},
             },
             state);
    EXPECT_EQ(state.failuresNotifiedAt.at(7), at(70));
}

// Two failures, then a status that is neither a failure nor a success, then two more: the count
// goes 1, 2, none, 1, 2. The capitalised word at 50 is no failure either, so it ends the second
// run where a third failure would have been announced.
TEST(NotificationPolicy, AnotherStatusEndsTheRunWithoutAFirstCopyNotice)
{
    NotificationState state;
    runSteps({
                 {{{3, "failed"}}, {}, 0, false, {}},
                 {{{3, "failed"}}, {}, 10, false, {}},
                 {{{3, "partial"}}, {}, 20, false, {}},
                 {{{3, "failed"}}, {}, 30, false, {}},
                 {{{3, "failed"}}, {}, 40, false, {}},
                 {{{3, "Failed"}}, {}, 50, false, {}},  // status words are exact
             },
             state);
    // Only the exact word for a good backup counts as a first copy; a partial one does not, so a
    // later full one can still be announced.
    EXPECT_TRUE(state.firstCopyDone.empty());
    EXPECT_FALSE(state.failures.contains(3));
}

// The disk notice takes the place of the failing notice for the run. It marks the run as announced
// at the first failure, so the third failure stays silent even though the disk no longer reads as
// full by then.
TEST(NotificationPolicy, ADiskFullNoticeComesAtOnceAndStandsForTheWholeRun)
{
    NotificationState state;
    runSteps({
                 {{{5, "failed"}}, {}, 0, true, {TolmNotice::diskFull(5)}},
                 {{{5, "failed"}}, {}, 10, true, {}},
                 {{{5, "failed"}}, {}, 20, false, {}},  // third failure: no failing notice either
                 {{{5, "failed"}}, {}, 30, false, {}},
             },
             state);
    // The count still rises with each failure, to 4, but the notice's time remains that of the
    // first, because nothing was announced after it.
    EXPECT_EQ(state.failures.at(5), 4);
    EXPECT_EQ(state.failuresNotifiedAt.at(5), at(0));
}

// Accounts 8 and 2 both fail on the full disk, but one notice is enough for one disk: it names 8,
// which comes first in the result. Account 2 must be marked all the same, or its third failure
// would bring a failing notice for a cause already told.
TEST(NotificationPolicy, OneDiskFullNoticePerResultButEveryFailingAccountIsMarked)
{
    NotificationState state;
    runSteps({{{{8, "failed"}, {6, "ok"}, {2, "failed"}}, {}, 100, true,
               {TolmNotice::diskFull(8), TolmNotice::firstCopyFinished(6)}}},
             state);
    // A set compares in order of id, whatever the order of the result; what matters is that
    // account 2 is in it although no notice named it.
    EXPECT_EQ(state.failuresNotified, (std::set<std::int64_t>{2, 8}));
    EXPECT_EQ(state.failuresNotifiedAt.at(2), at(100));
    EXPECT_EQ(state.failuresNotifiedAt.at(8), at(100));
}

// The disk reads as full, but an account's failure has a known cause of its
// own (no connection, a refused sign-in, a locked keyring): the disk is told
// beside it, once while it stays full, and its failures still count towards
// the failing notice. A storage failure, or one the engine gives no cause
// for, is the disk's.
TEST(NotificationPolicy, AFullDiskIsTheCauseOnlyOfAFailureItCanHaveCausedAndBesideTheOthers)
{
    using Failure = EngineStatus::Job::Failure;
    using Code = TolmError::Code;
    // The helper that builds results takes only ids and statuses, so the cause is put on the
    // single account afterwards. It relies on that list holding exactly this one account.
    const auto failedWith = [](std::optional<Failure> error) {
        EngineStatus::Job::Result result = backupResult({{5, "failed"}});
        result.accounts->front().error = std::move(error);
        return result;
    };
    const auto code = [](Code value) { return static_cast<std::int32_t>(value); };
    // The second argument marks a disk told beside another cause. Equality of notices takes it
    // into account, so the plain disk notice would not match in the cases that expect this one.
    const TolmNotice beside = TolmNotice::diskFull(5, true);
    const struct {
        const char *name;
        std::optional<Failure> error;
        Notices first;
        // True when the disk notice stands for the failure itself and marks the run as announced.
        // False leaves the run unmarked, so that its third failure can still bring the failing
        // notice.
        bool diskIsTheCause;
    } cases[] = {
        {"server unreachable", Failure{code(Code::network), "cannot connect", "unreachable"}, {beside}, false},
        {"login refused", Failure{code(Code::auth), "login rejected", "login_rejected"},
         {TolmNotice::passwordRefused(5), beside}, false},
        {"server refused", Failure{code(Code::network), "refused", "server_refused"}, {beside}, false},
        {"keyring locked", Failure{code(Code::keychain), "keyring locked", std::nullopt}, {beside}, false},
        {"storage failure", Failure{code(Code::storage), "store I/O error", std::nullopt}, {TolmNotice::diskFull(5)},
         true},
        {"no cause given", std::nullopt, {TolmNotice::diskFull(5)}, true},
    };
    // Each case gets a state of its own; a shared one would carry the count and the told disk from
    // one cause into the next.
    for (const auto &c : cases) {
        NotificationState state;
        EXPECT_EQ(Policy::evaluate(failedWith(c.error), state, at(), true), c.first) << c.name;
        // This mark decides what the third failure does, so it is checked after the first one,
        // before any later step can change it.
        EXPECT_EQ(state.failuresNotified.contains(5), c.diskIsTheCause) << c.name;
        if (!c.diskIsTheCause) {
            // Two more failures of the same cause on the full disk: no
            // second disk notice, the failing notice on the third.
            EXPECT_EQ(Policy::evaluate(failedWith(c.error), state, at(10), true), Notices{}) << c.name;
            // The failures at 0, 10 and 20 count 1, 2 and 3. For the refused sign-in this also
            // shows that neither the password nor the disk is told again beside the failing
            // notice.
            EXPECT_EQ(Policy::evaluate(failedWith(c.error), state, at(20), true),
                      Notices{TolmNotice::failingAccount(5, 3)})
                << c.name;
        }
    }
}

// Room made, then full again: the disk is told again beside a backup that
// ended well, and with room nothing is said of it.
TEST(NotificationPolicy, AFullDiskBesideGoodBackupsIsToldOnceWhileItStaysFull)
{
    NotificationState state;
    // Both accounts have had their first copy, so the disk notices stand alone in the expected
    // lists.
    state.firstCopyDone = {5, 6};
    // Two accounts meet the full disk in the first step, and one notice naming the first of them
    // is enough. The step with room, at 20, holds only account 5, yet account 6 is told at 30 when
    // the disk is full again.
    runSteps({
                 {{{5, "ok"}, {6, "partial"}}, {}, 0, true, {TolmNotice::diskFull(5, true)}},
                 {{{5, "ok"}, {6, "partial"}}, {}, 10, true, {}},
                 {{{5, "ok"}}, {}, 20, false, {}},
                 {{{6, "partial"}}, {}, 30, true, {TolmNotice::diskFull(6, true)}},
             },
             state);
}

// A password the server refused is told at the first refusal, once: the
// refused account waits for a new password. A backup that gets past the
// sign-in (or fails for another cause) ends the refusal, so the next
// refusal is told again.
TEST(NotificationPolicy, ARefusedPasswordIsToldAtTheFirstRefusalOncePerRefusal)
{
    using Failure = EngineStatus::Job::Failure;
    // Also builds the good result in the middle of the sequence, with an empty error, so that each
    // step goes through the same kind of result.
    const auto withError = [](const char *status, std::optional<Failure> error) {
        EngineStatus::Job::Result result = backupResult({{5, status}});
        result.accounts->front().error = std::move(error);
        return result;
    };
    const Failure refused{5, "the server rejected the user name or password", "login_rejected"};
    // Another message and another third field, yet it gives the same password notice as the plain
    // refusal.
    const Failure gmail{5, "Gmail rejected the login: it needs an app password, not your normal password",
                        "gmail_app_password"};
    const Failure unreachable{6, "cannot connect to the server: I/O error", "unreachable"};
    // Carries the same code as the two refusals but a third field of its own. It comes as the
    // fourth failure of the run and must add no notice.
    const Failure oauth{5, "sign in again", "oauth_reauth"};
    NotificationState state;
    state.firstCopyDone = {5};
    // The good backup in the third step also resets the failure count. The Gmail refusal is then
    // failure 1, the unreachable server 2 and the next refusal 3, which is why that step gives two
    // notices, the password first and the failing account after it.
    const struct {
        EngineStatus::Job::Result result;
        Notices expected;
    } steps[] = {
        {withError("failed", refused), {TolmNotice::passwordRefused(5)}},
        {withError("failed", refused), {}},
        {withError("ok", std::nullopt), {}},
        {withError("failed", gmail), {TolmNotice::passwordRefused(5)}},
        {withError("failed", unreachable), {}},
        {withError("failed", refused), {TolmNotice::passwordRefused(5), TolmNotice::failingAccount(5, 3)}},
        {withError("failed", oauth), {}},
    };
    int number = 0;
    // The number is raised inside the call, which the macro evaluates once: the first step runs at
    // 10 and the seventh at 70, and the message prints the raised number.
    for (const auto &step : steps)
        EXPECT_EQ(Policy::evaluate(step.result, state, at(10 * ++number), false), step.expected) << "step " << number;
}

// The bound is strict: at exactly 48 hours nothing is said, one second later the notice comes,
// dated from the first failure. The partial result ends that outage, so the next one is measured
// from its own first failure at grace + 4 and is told at 2 * grace + 5, again one second past the
// 48 hours.
TEST(NotificationPolicy, ADestinationIsAnnouncedOnlyAfterMoreThanFortyEightHoursOfFailures)
{
    constexpr std::int64_t grace = 48 * kHour;
    NotificationState state;
    runSteps({
                 {{}, {{4, "failed"}}, 0, false, {}},
                 {{}, {{4, "failed"}}, grace, false, {}},
                 {{}, {{4, "failed"}}, grace + 1, false, {TolmNotice::destinationUnavailable(4, at(0))}},
                 {{}, {{4, "failed"}}, grace + 2, false, {}},
                 {{}, {{4, "partial"}}, grace + 3, false, {}},
                 {{}, {{4, "failed"}}, grace + 4, false, {}},
                 {{}, {{4, "failed"}}, 2 * grace + 4, false, {}},
                 {{}, {{4, "failed"}}, 2 * grace + 5, false,
                  {TolmNotice::destinationUnavailable(4, at(grace + 4))}},
             },
             state);
}

// The ids are given from high to low on both sides, so notices sorted by id instead of following
// the result would fail here.
TEST(NotificationPolicy, AccountNoticesComeBeforeDestinationNoticesInTheResultsOrder)
{
    NotificationState state;
    // Both destinations have been down for three days when the result comes, well past the 48
    // hours, so a single step is enough to announce them. The map holds 1 before 2, while the
    // result names 2 first.
    state.sinkDownSince = {{1, at(0)}, {2, at(0)}};
    runSteps({{{{20, "ok"}, {10, "ok"}}, {{2, "failed"}, {1, "failed"}}, 3 * kDay, false,
               {TolmNotice::firstCopyFinished(20), TolmNotice::firstCopyFinished(10),
                TolmNotice::destinationUnavailable(2, at(0)), TolmNotice::destinationUnavailable(1, at(0))}}},
             state);
}

// Health checks: one list of incidents after another.
struct Check {
    // An empty list is a check like any other: it says that no account is stale, and the policy
    // forgets the reminders of accounts that are not listed.
    std::vector<HealthIncident> incidents;
    std::int64_t time = 0;
    Notices expected;
};

// The counterpart of runSteps for the overload of the policy that takes incidents. That one gets
// no disk flag, and it works on the stale fields of the same state while reading when a failure
// was last announced.
void runChecks(const std::vector<Check> &checks, NotificationState &state)
{
    int number = 0;
    for (const Check &check : checks) {
        ++number;
        EXPECT_EQ(Policy::evaluate(check.incidents, state, at(check.time)), check.expected) << "check " << number;
    }
}

// Seven days are counted from the last notice, and the bound is inclusive: an hour or a second
// short is silent, the full week speaks. The first notice is not a reminder, so the reminders fall
// at weeks 1, 2 and 3, and after the third nothing more is said, even at week 60.
TEST(NotificationPolicy, AStaleAccountGetsOneNoticeAndAtMostThreeRemindersSevenDaysApart)
{
    constexpr std::int64_t week = 7 * kDay;
    // The start of the stale period stays the same throughout; a start later than the last notice
    // would open a new period and reset the reminders. Only the number of days changes, and it
    // goes into the notice.
    const Instant since = at(-10 * kDay);
    const auto stale = [&](int days) { return std::vector{incident(1, since, days)}; };
    NotificationState state;
    runChecks({
                  {stale(10), 0, {TolmNotice::noRecentBackup(1, 10, std::nullopt)}},
                  {stale(16), week - kHour, {}},
                  {stale(17), week, {TolmNotice::noRecentBackup(1, 17, std::nullopt)}},
                  {stale(24), 2 * week, {TolmNotice::noRecentBackup(1, 24, std::nullopt)}},
                  {stale(31), 3 * week - 1, {}},
                  {stale(31), 3 * week, {TolmNotice::noRecentBackup(1, 31, std::nullopt)}},
                  {stale(38), 4 * week, {}},
                  {stale(400), 60 * week, {}},
              },
              state);
    // The count stops at the limit and the time at the last reminder; the silent checks at weeks 4
    // and 60 leave both alone.
    EXPECT_EQ(state.staleReminders.at(1), 3);
    EXPECT_EQ(state.staleNotifiedAt.at(1), at(3 * week));
}

// The stale notice is held back, not dropped: it is silent one second before the full day and
// comes at exactly one day after the failure notice.
TEST(NotificationPolicy, NoStaleNoticeWithinADayOfAFailureNotice)
{
    NotificationState state;
    state.failuresNotifiedAt[2] = at(0);
    // The fourth argument says whether the incident is to be announced, and the fifth gives the
    // reason, which must reach the notice unchanged.
    const std::vector incidents{incident(2, at(-5 * kDay), 5, true, StaleReason::needsPassword)};
    runChecks({
                  {incidents, 12 * kHour, {}},
                  {incidents, kDay - 1, {}},
                  {incidents, kDay, {TolmNotice::noRecentBackup(2, 5, StaleReason::needsPassword)}},
              },
              state);

    // A later stale period starts even while the quiet hours hold its notice
    // back.
    NotificationState quiet;
    // The last stale notice lies 20 days back with all three reminders spent. The incident begins
    // 5 days back, after that notice, so it is a new period. If the old entries were kept, the new
    // period would never be announced, since its limit would already be reached.
    quiet.failuresNotifiedAt[2] = at(0);
    quiet.staleNotifiedAt[2] = at(-20 * kDay);
    quiet.staleReminders[2] = 3;
    EXPECT_TRUE(Policy::evaluate({incident(2, at(-5 * kDay), 5)}, quiet, at(kHour)).empty());
    EXPECT_FALSE(quiet.staleNotifiedAt.contains(2));
    EXPECT_FALSE(quiet.staleReminders.contains(2));

    // A failure notice dated in the future (the clock went back) holds
    // nothing back.
    NotificationState later;
    later.failuresNotifiedAt[2] = at(kHour);
    EXPECT_EQ(Policy::evaluate(incidents, later, at(0)),
              Notices{TolmNotice::noRecentBackup(2, 5, StaleReason::needsPassword)});
}

// A new period is recognised by its start: day 8 lies after the last notice on day 7. The notice
// on day 12 comes only 5 days after the previous one, too soon for a reminder, so it can only be a
// first notice.
TEST(NotificationPolicy, StaleCountStartsAfreshAfterASuccessfulBackup)
{
    NotificationState state;
    runChecks({
                  {{incident(3, at(-4 * kDay), 4)}, 0, {TolmNotice::noRecentBackup(3, 4, std::nullopt)}},
                  {{incident(3, at(-4 * kDay), 11)}, 7 * kDay, {TolmNotice::noRecentBackup(3, 11, std::nullopt)}},
                  // A backup succeeded a day later; the account is stale
                  // again from then: a first notice, and the reminders
                  // start from nothing.
                  {{incident(3, at(8 * kDay), 4)}, 12 * kDay, {TolmNotice::noRecentBackup(3, 4, std::nullopt)}},
              },
              state);
    // The first notice of a period leaves no reminder count, so a missing entry stands for none
    // sent.
    EXPECT_FALSE(state.staleReminders.contains(3));
    EXPECT_EQ(state.staleNotifiedAt.at(3), at(12 * kDay));
}

// The incident comes back with the same start as before, so it is the check without it that ends
// the period. The second notice follows two hours after the first, far inside the seven days a
// reminder would have to wait.
TEST(NotificationPolicy, AnAccountThatLeavesTheIncidentsStartsOverWhenItComesBack)
{
    NotificationState state;
    const std::vector incidents{incident(4, at(-4 * kDay), 4)};
    runChecks({
                  {incidents, 0, {TolmNotice::noRecentBackup(4, 4, std::nullopt)}},
                  {{}, kHour, {}},
                  {incidents, 2 * kHour, {TolmNotice::noRecentBackup(4, 4, std::nullopt)}},
              },
              state);
    EXPECT_FALSE(state.staleReminders.contains(4));
}

// Account 5 is due for its third reminder, 8 days after the last notice, but its incident is not
// to be announced: it stays silent and keeps its count and time. Account 6 is in no incident, so
// both of its entries go.
TEST(NotificationPolicy, AnUnannouncedIncidentKeepsTheRemindersAlive)
{
    NotificationState state;
    state.staleNotifiedAt = {{5, at(0)}, {6, at(0)}};
    state.staleReminders = {{5, 2}, {6, 1}};
    runChecks({{{incident(5, at(-9 * kDay), 9, false)}, 8 * kDay, {}}}, state);
    EXPECT_EQ(state.staleReminders, (std::map<std::int64_t, int>{{5, 2}}));
    EXPECT_EQ(state.staleNotifiedAt, (std::map<std::int64_t, Instant>{{5, at(0)}}));
}

// Unlike the notices of a backup result, these are ordered by account id: 4 comes before 9
// although 9 was listed first. Account 2 appears twice, and its first incident, which is not to be
// announced, silences the second one.
TEST(NotificationPolicy, HealthNoticesAreSortedByAccountAndTheFirstIncidentOfAnAccountCounts)
{
    NotificationState state;
    runChecks({{{incident(9, at(-3 * kDay), 3), incident(2, at(-6 * kDay), 6, false),
                 incident(4, at(-4 * kDay), 4, true, StaleReason::waitingForPower),
                 incident(2, at(-6 * kDay), 6, true)},
                0,
                {TolmNotice::noRecentBackup(4, 4, StaleReason::waitingForPower),
                 TolmNotice::noRecentBackup(9, 3, std::nullopt)}}},
              state);
}

// The thread depends on the subject alone, so different kinds of notice about account 3 share one
// thread.
TEST(TolmNotice, LinkThreadAndPayloadNameTheSubject)
{
    const struct {
        TolmNotice notice;
        const char *url;
        const char *thread;
        NoticeUserInfo userInfo;
    } cases[] = {
        {TolmNotice::firstCopyFinished(3), "zarizeruzidive://account/3", "account-3", {{"account_id", 3}}},
        {TolmNotice::failingAccount(3, 4), "zarizeruzidive://account/3", "account-3", {{"account_id", 3}}},
        {TolmNotice::diskFull(5), "zarizeruzidive://account/5", "account-5", {{"account_id", 5}}},
        {TolmNotice::destinationUnavailable(9, at()), "zarizeruzidive://sink/9", "sink-9", {{"sink_id", 9}}},
        {TolmNotice::noRecentBackup(6, 3, std::nullopt), "zarizeruzidive://account/6", "account-6",
         {{"account_id", 6}}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.notice.link().url().toString().toStdString(), c.url);
        EXPECT_EQ(c.notice.threadIdentifier(), c.thread);
        EXPECT_EQ(c.notice.userInfo(), c.userInfo);
        // The way back: the payload alone must lead to the same link, because it is all that the
        // opener is given besides the action when a notification is clicked.
        EXPECT_EQ(linkOf(c.notice.userInfo()), c.notice.link());
    }
}

} // namespace
} // namespace tolm
