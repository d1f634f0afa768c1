// The schedule form: stored schedules to form fields and back, the frequency
// menu, the time picker and the two switches in the shared settings.
#include "services/schedule_plan.h"

#include "services/tolm_settings.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <ostream>

namespace tolm {

// googletest finds this printer by argument-dependent lookup, so it has to sit in the namespace of
// SchedulePlan. Inside the unnamed namespace below it would not be found, and failed comparisons
// would show raw bytes.
void PrintTo(const SchedulePlan::Frequency &frequency, std::ostream *out)
{
    // Indexed by the numeric value of the kind, so the order here must follow the enum's
    // declaration. A kind added there needs a name at the same position, or the lookup reads past
    // the array.
    static const char *const names[] = {"manual", "hours", "daily", "weekly", "monthly"};
    *out << names[static_cast<int>(frequency.kind)];
    // Two hour choices can differ only in their count, so the count is printed too: everyHours(6)
    // shows as "hours(6)".
    if (frequency.kind == SchedulePlan::Frequency::Kind::Hours)
        *out << "(" << frequency.hours << ")";
}

namespace {

using Frequency = SchedulePlan::Frequency;

// Builds the instants for the time picker test in UTC, so that the expected values do not depend
// on the zone of the machine.
Instant utc(int year, int month, int day, int hour = 0, int minute = 0)
{
    using namespace std::chrono;
    return Instant{sys_days{std::chrono::year{year} / month / day}} + hours{hour} + minutes{minute};
}

// googletest makes a new fixture for each test, so every test starts with its own folder and no
// stored switches. The folder is declared first because the path of the settings file is built
// from it.
class SchedulePlanTest : public testing::Test {
protected:
    test::TempDir folder{"tolm-schedule-plan"};
    TolmSettings settings{folder / "shared.conf"};
};

TEST_F(SchedulePlanTest, IntervalsRoundToWholeHoursHalvesUpAndNeverBelowOne)
{
    // Half an hour decides: 89 minutes are under 1.5 hours and give 1, 90 are exactly 1.5 and give
    // 2. Zero and negative minutes end at 1. The largest int divides to 35791394.1 hours, so it
    // also shows that rounding must not add its 30 minutes in plain int, which would overflow.
    const struct {
        int minutes;
        int hours;
    } cases[] = {
        {20, 1}, {29, 1}, {30, 1}, {89, 1}, {90, 2}, {149, 2}, {150, 3}, {360, 6}, {10080, 168},
        {10, 1}, {0, 1}, {-90, 1}, {std::numeric_limits<int>::max(), 35791394},
    };
    for (const auto &c : cases) {
        const auto plan = SchedulePlan::fromSchedule(BackupSchedule::interval(c.minutes), settings);
        EXPECT_EQ(plan.frequency, Frequency::everyHours(c.hours)) << c.minutes << " minutes";
        // An interval carries no time of day, so the form falls back to 180 minutes after
        // midnight, 03:00.
        EXPECT_EQ(plan.time, 180) << c.minutes << " minutes";
    }
}

TEST_F(SchedulePlanTest, ANewAccountStartsAtEverySixHoursWithTheStoredSwitches)
{
    // Set before the plan is made, because the switches come from the settings even when there is
    // no schedule. The other switch stays at its default and shows that the two are not mixed up.
    settings.setOnlyOnPower(true);
    const auto plan = SchedulePlan::fromSchedule(std::nullopt, settings);
    EXPECT_EQ(plan, (SchedulePlan{Frequency::everyHours(6), 180, 1, 1, true, false}));
    EXPECT_EQ(plan.schedule(), BackupSchedule::interval(360));
}

TEST_F(SchedulePlanTest, EachScheduleFillsItsOwnFieldsAndConvertsBack)
{
    // Only the interval comes back changed: 90 minutes become 2 hours in the form and so 120
    // minutes. In the other rows the fields the schedule lacks hold their defaults, 180 for the
    // time and 1 for both the weekday and the day of the month.
    const struct {
        BackupSchedule stored;
        SchedulePlan plan;
        BackupSchedule back;
    } cases[] = {
        {BackupSchedule::interval(90), {Frequency::everyHours(2), 180, 1, 1, false, false}, BackupSchedule::interval(120)},
        {BackupSchedule::daily(45), {Frequency::daily(), 45, 1, 1, false, false}, BackupSchedule::daily(45)},
        {BackupSchedule::weekly(5, 1290), {Frequency::weekly(), 1290, 5, 1, false, false}, BackupSchedule::weekly(5, 1290)},
        {BackupSchedule::monthly(31, 120), {Frequency::monthly(), 120, 1, 31, false, false}, BackupSchedule::monthly(31, 120)},
        {BackupSchedule::manual(), {Frequency::manual(), 180, 1, 1, false, false}, BackupSchedule::manual()},
    };
    for (const auto &c : cases) {
        const auto plan = SchedulePlan::fromSchedule(c.stored, settings);
        EXPECT_EQ(plan, c.plan);
        EXPECT_EQ(plan.schedule(), c.back);
    }
}

TEST_F(SchedulePlanTest, SwitchingFrequencyKeepsTheOtherFields)
{
    // The plan holds all fields at once and schedule() picks those its frequency needs. That is
    // why weekday 5 and minute 1290 survive the detour through daily and hourly.
    auto plan = SchedulePlan::fromSchedule(BackupSchedule::weekly(5, 1290), settings);
    plan.frequency = Frequency::daily();
    EXPECT_EQ(plan.schedule(), BackupSchedule::daily(1290));
    plan.frequency = Frequency::everyHours(3);
    EXPECT_EQ(plan.schedule(), BackupSchedule::interval(180));
    plan.frequency = Frequency::weekly();
    EXPECT_EQ(plan.schedule(), BackupSchedule::weekly(5, 1290));
}

TEST_F(SchedulePlanTest, HoursBeyondIntKeepTheIntervalPositive)
{
    // The largest int times 60 does not fit an int. The conversion has to stop at the largest
    // interval instead of wrapping round to a negative one.
    SchedulePlan plan;
    plan.frequency = Frequency::everyHours(std::numeric_limits<int>::max());
    EXPECT_EQ(plan.schedule(), BackupSchedule::interval(std::numeric_limits<int>::max()));
}

TEST_F(SchedulePlanTest, TheMenuKeepsACustomHourCountInOrder)
{
    const std::vector<Frequency> tail = {Frequency::daily(), Frequency::weekly(), Frequency::monthly()};
    // Builds the expected menu: manual first, then the hour counts in the order given, then the
    // three calendar choices.
    auto menu = [&](std::vector<int> hours) {
        std::vector<Frequency> expected{Frequency::manual()};
        for (int h : hours)
            expected.push_back(Frequency::everyHours(h));
        expected.insert(expected.end(), tail.begin(), tail.end());
        return expected;
    };
    SchedulePlan plan;
    // 2 is not among the standard counts 1, 3, 6 and 12, so it is slotted in by size, and 168
    // lands after 12. The standard 6 must not appear twice, and a weekly plan adds no hour count.
    plan.frequency = Frequency::everyHours(2);
    EXPECT_EQ(plan.frequencies(), menu({1, 2, 3, 6, 12}));
    plan.frequency = Frequency::everyHours(168);
    EXPECT_EQ(plan.frequencies(), menu({1, 3, 6, 12, 168}));
    plan.frequency = Frequency::everyHours(6);
    EXPECT_EQ(plan.frequencies(), menu({1, 3, 6, 12}));
    plan.frequency = Frequency::weekly();
    EXPECT_EQ(plan.frequencies(), menu({1, 3, 6, 12}));
}

TEST_F(SchedulePlanTest, OnlyDailyWeeklyAndMonthlyShowATime)
{
    SchedulePlan plan;
    for (const auto &[frequency, shows] : std::vector<std::pair<Frequency, bool>>{
             {Frequency::manual(), false}, {Frequency::everyHours(1), false}, {Frequency::everyHours(12), false},
             {Frequency::daily(), true}, {Frequency::weekly(), true}, {Frequency::monthly(), true}}) {
        plan.frequency = frequency;
        EXPECT_EQ(plan.hasTime(), shows) << testing::PrintToString(frequency);
    }
}

TEST_F(SchedulePlanTest, TheTimePickerReadsAndWritesLocalWallClockTime)
{
    const Calendar madrid("Europe/Madrid");
    SchedulePlan plan;
    // 19:30 UTC is 21:30 in Madrid, and 21 * 60 + 30 gives the 1290 stored below.
    plan.setTime(utc(2025, 7, 14, 19, 30), madrid);  // 21:30 in summer time
    EXPECT_EQ(plan.time, 1290);
    // The second argument only chooses the local day; the time of day comes from the plan.
    EXPECT_EQ(plan.timeDate(madrid, utc(2025, 7, 14, 8, 0)), utc(2025, 7, 14, 19, 30));
    // Late at night UTC is already the next day in Madrid.
    EXPECT_EQ(plan.timeDate(madrid, utc(2025, 7, 14, 23, 0)), utc(2025, 7, 15, 19, 30));

    // 02:30 does not exist on the day New York springs forward: 03:00.
    const Calendar newYork("America/New_York");
    // 150 minutes are 02:30. The clocks go from 02:00 to 03:00 that day, and 03:00 at four hours
    // behind UTC is the expected 07:00 UTC.
    plan.time = 150;
    EXPECT_EQ(plan.timeDate(newYork, utc(2025, 3, 9, 16, 0)), utc(2025, 3, 9, 7, 0));

    // The last minute of a day is 1439, so 1440 names no time and the reference instant comes back
    // unchanged.
    plan.time = 1440;
    EXPECT_EQ(plan.timeDate(madrid, utc(2025, 7, 14, 8, 0)), utc(2025, 7, 14, 8, 0)) << "no such time of day";
}

TEST_F(SchedulePlanTest, SavingWritesOnlyTheTwoSwitches)
{
    auto plan = SchedulePlan::fromSchedule(BackupSchedule::daily(60), settings);
    plan.onlyOnPower = true;
    plan.avoidExpensiveNetworks = true;
    plan.save(settings);
    // The daily schedule at minute 60 must leave no key behind: save() stores the switches and
    // nothing of the frequency or time.
    auto stored = settings.values();
    EXPECT_EQ(stored.keys(), (QStringList{"avoidExpensiveNetworks", "onlyOnPower"}));
    EXPECT_TRUE(settings.onlyOnPower());
    EXPECT_TRUE(settings.avoidExpensiveNetworks());

    // Switching one off again must reach the settings without touching the other, and a plan made
    // afterwards must read it back as off.
    plan.avoidExpensiveNetworks = false;
    plan.save(settings);
    EXPECT_TRUE(settings.onlyOnPower());
    EXPECT_FALSE(settings.avoidExpensiveNetworks());
    EXPECT_EQ(SchedulePlan::fromSchedule(std::nullopt, settings).avoidExpensiveNetworks, false);
}

} // namespace
} // namespace tolm
