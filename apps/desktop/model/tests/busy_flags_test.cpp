// The activity flags from engine statuses, and how failed reads keep them.
#include "busy_flags.h"

#include <gtest/gtest.h>

namespace tolm {
namespace {

// Checks how one engine status turns into three flags, and how a series of readings carries those
// flags forward. The two helpers build statuses by hand, so no engine runs. BusyReadings keeps
// state between calls, so the order of the readings within a test decides each result.
EngineStatus::Job job(const std::string &kind, const std::string &state, std::optional<std::string> phase = {})
{
    EngineStatus::Job job;
    job.kind = kind;
    job.state = state;
    job.phase = std::move(phase);
    return job;
}

EngineStatus status(bool busy, std::vector<EngineStatus::Job> jobs)
{
    EngineStatus status;
    status.busy = busy;
    status.jobs = std::move(jobs);
    return status;
}

TEST(BusyFlags, FromAStatus)
{
    struct Case {
        const char *name;
        EngineStatus status;
        BusyFlags flags;
    };
    // The first flag comes from the status's own busy or a running job, the second from a running
    // job in phase upload, the third from a running backup. A restore uploading thus gives true,
    // true, false, and a backup that is done gives none, though its phase still says upload.
    const Case cases[] = {
        {"idle", status(false, {}), {}},
        {"busy without jobs", status(true, {}), {true, false, false}},
        {"backup uploading", status(false, {job("backup", "running", "upload")}), {true, true, true}},
        {"backup fetching", status(false, {job("backup", "running", "fetch")}), {true, false, true}},
        {"restore uploading", status(false, {job("restore", "running", "upload")}), {true, true, false}},
        {"finished backup", status(false, {job("backup", "done", "upload")}), {}},
        {"texts compared exactly", status(false, {job("Backup", "Running", "upload")}), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BusyFlags::of(c.status), c.flags);
    }
}

TEST(BusyReadings, TwoFailedReadsKeepTheLastFlagsAndTheThirdClearsThem)
{
    BusyReadings readings;
    const BusyFlags running{true, false, true};
    EXPECT_EQ(readings.take(BusyReading::of(status(false, {job("backup", "running")}))), running);
    EXPECT_EQ(readings.take(BusyReading::failed()), running);
    EXPECT_EQ(readings.take(BusyReading::failed()), running);
    EXPECT_EQ(readings.take(BusyReading::failed()), BusyFlags{});
    // A good read starts the count again.
    EXPECT_EQ(readings.take(BusyReading::of(status(true, {}))), (BusyFlags{true, false, false}));
    // The fourth failure in all but the first since the good read, so the flags stay; a count that
    // ran on would clear them here.
    EXPECT_EQ(readings.take(BusyReading::failed()), (BusyFlags{true, false, false}));
}

TEST(BusyReadings, NoSourceClearsAtOnceAndAssumedFlagsAreKept)
{
    BusyReadings readings;
    readings.take(BusyReading::of(status(true, {})));
    EXPECT_EQ(readings.take(BusyReading::noSource()), BusyFlags{});
    // Sets flags without a reading, after the missing source cleared them; one failed read then
    // leaves them standing.
    readings.assume({true, false, true});
    EXPECT_EQ(readings.take(BusyReading::failed()), (BusyFlags{true, false, true}));
}

} // namespace
} // namespace tolm
