// When the copies waiting for a destination go up by themselves: which
// destinations lack copies (read from an index the real engine made), and
// the tries over time with their backoff (the clock handed in).
#include "destinations/waiting_copies.h"

#include "destinations/destination_presence.h"
#include "index/dashboard.h"
#include "index/tests/engine_index.h"
#include "index/tolm_index.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace tolm {
namespace {

using std::chrono::seconds;
using Ids = std::set<std::int64_t>;

const Instant start{seconds(1'700'000'000)};

TEST(WaitingCopies, EachPauseLiesBetweenHalfAndAllOfTheDoubledPauseUpToItsCap)
{
    struct Case {
        int tries;
        double jitter;
        seconds pause;
    };
    // With 2 tries the full pause is 5 × 4 = 20 s, and jitter 0.5 gives 10 + 5 = 15. Half of 5 s
    // is rounded down to 2. Six tries would give 320 s and are cut to 300. A jitter outside 0 to 1
    // counts as the nearer end: after 3 tries -4 gives 20 s and 9 gives 40.
    const std::vector<Case> cases{
        {0, 0.0, seconds(2)},   {0, 1.0, seconds(5)},   {1, 1.0, seconds(10)}, {2, 0.5, seconds(15)},
        {5, 1.0, seconds(160)}, {6, 1.0, seconds(300)}, {6, 0.0, seconds(150)}, {1000, 1.0, seconds(300)},
        {3, -4.0, seconds(20)}, {3, 9.0, seconds(40)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WaitingCopies::pause(c.tries, c.jitter), c.pause) << c.tries << " tries, jitter " << c.jitter;
}

// One look of a timeline: seconds after the start, what is waiting, which
// folders are there, whether a backup may start, and whether one starts.
struct Look {
    int at;
    Ids waiting;
    std::map<std::int64_t, bool> present;
    bool mayStart;
    bool starts;
    const char *why;
};

// Jitter 1.0 picks the full pause each time, so the waits are exactly 5, 10, 20 s and so on. One
// object sees all the looks, so they must be listed in order of time and each depends on those
// before it.
void play(const std::vector<Look> &looks)
{
    WaitingCopies copies([] { return 1.0; });
    for (const Look &look : looks)
        EXPECT_EQ(copies.due(look.waiting, look.present, look.mayStart, start + seconds(look.at)), look.starts)
            << "at " << look.at << " s: " << look.why;
}

TEST(WaitingCopies, ABucketThatLacksCopiesIsTriedAgainWithAPauseThatDoublesUntilTheBackupsTakeOver)
{
    const Ids bucket{4};
    // The bucket is first seen waiting at 1, so its pause ends at 6. The job running then blocks
    // the try without counting it. The try at 7 sets the next one at 7 + 10 = 17, and that one
    // sets 17 + 20 = 37.
    std::vector<Look> looks{
        {0, {}, {}, true, false, "nothing waits"},
        {1, bucket, {}, true, false, "its upload just failed: a first pause"},
        {5, bucket, {}, true, false, "still within the first pause"},
        {6, bucket, {}, false, false, "a job runs"},
        {7, bucket, {}, true, true, "the first try, once the job is over"},
        {16, bucket, {}, true, false, "the second pause is twice as long"},
        {17, bucket, {}, true, true, "the second try"},
        {36, bucket, {}, true, false, "then 20 s"},
        {37, bucket, {}, true, true, "the third try"},
    };
    // Tries four to twenty: pauses of 40, 80, 160 s, then 300 s at most.
    int at = 37;
    // Here tries is the number already made, three by 37 s. The first round adds 40 s and looks at
    // 76 and 77; from six tries on each round adds 300 s. The loop ends with twenty made.
    for (int tries = 3; tries < WaitingCopies::triesBeforeWaiting; ++tries) {
        at += static_cast<int>(WaitingCopies::pause(tries, 1.0).count());
        looks.push_back({at - 1, bucket, {}, true, false, "within its pause"});
        looks.push_back({at, bucket, {}, true, true, "the next try"});
    }
    EXPECT_EQ(at - looks[looks.size() - 3].at, 300) << "the pause stops growing at five minutes";
    // An hour later the pause is long over; only the count of tries holds the bucket back. The
    // empty set in the next look clears that count, so the new failure gets a first pause of 5 s
    // again.
    looks.push_back({at + 3600, bucket, {}, true, false, "after twenty tries the next backup sends them"});
    looks.push_back({at + 3601, {}, {}, true, false, "an upload went through"});
    looks.push_back({at + 3602, bucket, {}, true, false, "a new failure starts with the first pause"});
    looks.push_back({at + 3607, bucket, {}, true, true, "and is tried again"});
    play(looks);
}

TEST(WaitingCopies, AFolderIsTriedOnlyWhileItIsThereAndAtOnceWhenItComesBack)
{
    const Ids disk{1};
    // Being away resets the count and leaves no pause, so the try at 602 goes at once. It counts
    // as the first, hence 10 s until 612. After the second return the try at 614 sets 624 for the
    // disk, while the bucket, new at 620, has its own 5 s until 625.
    play({
        {0, disk, {{1, false}}, true, false, "unplugged: nothing to try"},
        {600, disk, {{1, false}}, true, false, "still unplugged"},
        {601, disk, {{1, true}}, false, false, "back, but a job runs"},
        {602, disk, {{1, true}}, true, true, "back: at once"},
        {603, disk, {{1, true}}, true, false, "the same return sends once"},
        {612, disk, {{1, true}}, true, true, "still lacking copies (read-only): tried again after its pause"},
        {613, disk, {{1, false}}, true, false, "unplugged again"},
        {614, disk, {{1, true}}, true, true, "back again: at once"},
        // A backup sends to every destination; each keeps its own pauses.
        {620, {1, 4}, {{1, true}}, true, false, "a bucket joins: its first pause while the disk's runs"},
        {624, {1, 4}, {{1, true}}, true, true, "the disk's pause is over"},
        {625, {1, 4}, {{1, true}}, true, true, "the bucket's first try"},
        {626, {1, 4}, {{1, true}}, true, false, "both in their pauses"},
    });
}

// Upload rows the engine would write after the first upload, newest last.
struct Outcome {
    std::string status;  // of the newest row; "" for no row
    Ids waiting;
};

TEST(WaitingCopies, ADestinationLacksCopiesWhenTheNewestFinishedUploadOfAnAccountFailedOrWasPartial)
{
    test::EngineIndex engine;
    ASSERT_NO_FATAL_FAILURE(engine.build());
    const std::string sink = std::to_string(engine.sinkId);
    const std::string account = std::to_string(engine.accountId);
    // Each row is added on top of the earlier ones, so the open upload has the failed one below
    // it, and the stopped one hides the partial one before it.
    const std::vector<std::pair<std::string, Ids>> newest{
        {"", {}},  // the engine's own upload, ok
        {"failed", {engine.sinkId}},
        {"uploading", {engine.sinkId}},  // still open: the last finished one counts
        {"ok", {}},
        {"partial", {engine.sinkId}},
        {"stopped", {}},  // the person's choice: the next backup sends them
        {"failed", {engine.sinkId}},
    };
    const std::filesystem::path copy = engine.copy();
    test::Sql sql(copy);
    for (const auto &[status, waiting] : newest) {
        if (!status.empty()) {
            // Every upload row gets a run of its own, because the newest is the one with the
            // highest run_id. lastId() has to be read straight after this insert to name that run.
            sql.exec("INSERT INTO runs (account_id, kind, status, started_at) VALUES (" + account +
                     ", 'backup', 'ok', '2030-01-01T00:00:00Z')");
            sql.exec("INSERT INTO run_sinks (run_id, sink_id, sink_label, sink_kind, status, updated_at) VALUES (" +
                     std::to_string(sql.lastId()) + ", " + sink + ", 'Backup disk', 'local', '" + status +
                     "', '2030-01-01T00:00:00Z')");
        }
        const auto index = TolmIndex::open(copy.string());
        ASSERT_TRUE(index);
        const IndexResult<Ids> read = WaitingCopies::read(**index);
        ASSERT_TRUE(read) << read.error().message;
        EXPECT_EQ(*read, waiting) << "newest row: " << (status.empty() ? "the engine's" : status);
    }
    // Only destinations in use count.
    sql.exec("UPDATE sinks SET enabled = 0 WHERE id = " + sink);
    // The newest row is still the failed one, so the empty set can come only from the switch. It
    // is turned on again below, so that the next check rests on the deletion alone.
    EXPECT_EQ(*WaitingCopies::read(**TolmIndex::open(copy.string())), Ids{}) << "turned off";
    sql.exec("UPDATE sinks SET enabled = 1 WHERE id = " + sink);
    sql.exec("UPDATE accounts SET delete_started_at = '2030-01-02T00:00:00Z' WHERE id = " + account);
    EXPECT_EQ(*WaitingCopies::read(**TolmIndex::open(copy.string())), Ids{}) << "its only account is being deleted";
}

TEST(WaitingCopies, OnlyEnabledFolderDestinationsAreLookedAtAndAFolderCountsWithItsMarker)
{
    const test::TempDir root{"tolm-waiting-copies"};
    const std::filesystem::path marked = root / "marked";
    const std::filesystem::path empty = root / "empty";
    std::filesystem::create_directories(marked);
    std::filesystem::create_directories(empty);
    std::ofstream(marked / DestinationPresence::markerName) << "";
    // Sink 3 shares the marked folder with sink 1, so only its being disabled leaves it out.
    const std::vector<SinkRecord> sinks{
        {.id = 1, .kind = "local", .enabled = true, .path = marked.string()},
        {.id = 2, .kind = "local", .enabled = true, .path = empty.string()},
        {.id = 3, .kind = "local", .enabled = false, .path = marked.string()},
        {.id = 4, .kind = "s3", .enabled = true},
    };
    const WaitingCopies::Folders folders = WaitingCopies::folderDestinations(sinks);
    ASSERT_EQ(folders.size(), 2u);
    // The folder without a marker has to appear with false: due() takes a destination absent from
    // the map for reachable.
    EXPECT_EQ(WaitingCopies::lookAt(folders), (std::map<std::int64_t, bool>{{1, true}, {2, false}}));
}

} // namespace
} // namespace tolm
