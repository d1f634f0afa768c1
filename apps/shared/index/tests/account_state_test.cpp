// The state of an account from its lifecycle, runs, progress and uploads.
#include "index/account_state.h"

#include "status_test_support.h"

#include <gtest/gtest.h>

namespace tolm {
namespace {

using namespace testing;
using Case = AccountState::Case;

// Checks the single state derived from an account record against a table of named cases. Each row
// takes a ready record from the support code, changes the few fields that matter through a small
// lambda, and states the full result expected. The rows together fix the precedence: lifecycle
// first, then a running run, then live uploads, and last the run that is judged. Fields a row
// leaves alone keep the support record's values, so changing those defaults can change what a row
// tests.
struct StateCase {
    const char *name;
    AccountRecord record;
    AccountState expected;
};

// The record comes in by value, so `change` edits a private copy and the rows can't affect each
// other. The lambda must take its argument by reference, or its edits would be lost.
AccountRecord with(AccountRecord record, auto change)
{
    change(record);
    return record;
}

TEST(AccountState, FollowsLifecycleThenRunsThenUploadsThenTheJudgingRun)
{
    // The phase and the two counts reappear in the expected running state; the time does not.
    // Without progress the counts are 0 and no total, and the phase is "connect", or "import" for
    // an offline account.
    const ProgressSummary progress{"fetch", 40, 120, "2025-06-01T10:00:05Z"};
    // Uploads are summed over the uploading and pending ones: 100 + 50 done of 400 + 50 gives 150
    // of 450. Failed and ok entries in the same list add nothing. A stopped run is not judged
    // itself: the last settled run decides, and without one the account counts as never backed up.
    // Any status text not known exactly, "OK" included, is taken as failed.
    const StateCase cases[] = {
        {"paused with a running run", with(serverAccount(), [](auto &r) { r.enabled = false; r.lastRun = run("running"); }),
         AccountState::of(Case::disabled)},
        {"stopped", with(serverAccount(), [](auto &r) { r.stoppedAt = utc(2025, 6, 1); }), AccountState::of(Case::stopped)},
        {"deleting wins over stopped",
         with(serverAccount(), [](auto &r) { r.stoppedAt = utc(2025, 6, 1); r.deleteStartedAt = utc(2025, 6, 2); }),
         AccountState::of(Case::deleting)},
        {"running with progress", with(serverAccount(), [&](auto &r) { r.lastRun = run("running"); r.progress = progress; }),
         AccountState::running("fetch", 40, 120)},
        {"running without progress", with(serverAccount(), [](auto &r) { r.lastRun = run("running"); }),
         AccountState::running("connect", 0, std::nullopt)},
        {"running beats uploading",
         with(serverAccount(), [](auto &r) { r.lastRun = run("running"); r.liveUploads = {upload("uploading", 1, 2)}; }),
         AccountState::running("connect", 0, std::nullopt)},
        {"two live uploads summed",
         with(serverAccount(), [](auto &r) { r.liveUploads = {upload("uploading", 100, 400), upload("pending", 50, 50, 2)}; }),
         AccountState::uploading(150, 450)},
        {"finished uploads ignored",
         with(serverAccount(), [](auto &r) { r.liveUploads = {upload("failed", 1, 2), upload("ok", 2, 2, 2)}; }),
         AccountState::of(Case::ok)},
        {"no run", with(serverAccount(), [](auto &r) { r.lastRun.reset(); }), AccountState::of(Case::neverBackedUp)},
        {"stopped run, never settled",
         with(serverAccount(), [](auto &r) { r.lastRun = run("stopped"); r.lastSettled.reset(); }),
         AccountState::of(Case::neverBackedUp)},
        {"stopped run, settled ok", with(serverAccount(), [](auto &r) { r.lastRun = run("stopped"); }), AccountState::of(Case::ok)},
        {"stopped run, settled partial",
         with(serverAccount(), [](auto &r) { r.lastRun = run("stopped"); r.lastSettled = run("partial"); }),
         AccountState::of(Case::partial)},
        {"stopped run, settled failed",
         with(serverAccount(), [](auto &r) { r.lastRun = run("stopped"); r.lastSettled = run("failed"); }),
         AccountState::of(Case::failed)},
        {"last run partial", with(serverAccount(), [](auto &r) { r.lastRun = run("partial"); }), AccountState::of(Case::partial)},
        {"last run failed", with(serverAccount(), [](auto &r) { r.lastRun = run("failed"); }), AccountState::of(Case::failed)},
        {"unknown status", with(serverAccount(), [](auto &r) { r.lastRun = run("exploded"); }), AccountState::of(Case::failed)},
        {"status compared exactly", with(serverAccount(), [](auto &r) { r.lastRun = run("OK"); }), AccountState::of(Case::failed)},
        {"offline idle", offlineAccount(), AccountState::of(Case::offline)},
        {"offline with a failed import", with(offlineAccount(), [](auto &r) { r.lastRun = run("failed"); }),
         AccountState::of(Case::offline)},
        {"offline importing without progress", with(offlineAccount(), [](auto &r) { r.lastRun = run("running"); }),
         AccountState::running("import", 0, std::nullopt)},
        {"offline uploading", with(offlineAccount(), [](auto &r) { r.liveUploads = {upload("pending", 0, 10)}; }),
         AccountState::uploading(0, 10)},
        {"offline paused", with(offlineAccount(), [](auto &r) { r.enabled = false; }), AccountState::of(Case::disabled)},
    };
    // The whole state is compared, counts and phase included, and the case name marks the failing
    // row.
    for (const auto &c : cases)
        EXPECT_EQ(AccountState::from(c.record), c.expected) << c.name;
}

} // namespace
} // namespace tolm
