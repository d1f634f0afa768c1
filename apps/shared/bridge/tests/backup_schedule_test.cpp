// The JSON form of a backup schedule: keys written per case, defaults and
// failures when reading.
#include "bridge/backup_schedule.h"
#include "bridge/json_io.h"

#include "records_test_support.h"

#include <gtest/gtest.h>

namespace tolm {
namespace {

using testing::written;

TEST(BackupSchedule, WritesKindFirstThenTheFieldsOfItsCase)
{
    // The text is compared whole, so key order and spacing count. Zero is written like any other
    // value, and 1439 is the last minute of a day.
    const struct {
        BackupSchedule schedule;
        const char *json;
    } cases[] = {
        {BackupSchedule::interval(90), R"({"kind":"interval","minutes":90})"},
        {BackupSchedule::daily(180), R"({"kind":"daily","time":180})"},
        {BackupSchedule::weekly(7, 0), R"({"kind":"weekly","weekday":7,"time":0})"},
        {BackupSchedule::monthly(31, 1439), R"({"kind":"monthly","day":31,"time":1439})"},
        {BackupSchedule::manual(), R"({"kind":"manual"})"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(written(c.schedule), c.json);
        // What is written reads back as the same schedule.
        auto read = decodeRecord<BackupSchedule>(c.json);
        // ASSERT ends the test here because the next line takes the value out of the result.
        ASSERT_TRUE(read.has_value()) << c.json;
        EXPECT_EQ(*read, c.schedule) << c.json;
    }
}

TEST(BackupSchedule, ReadingFillsMissingValuesWithTheirDefaultsAndIgnoresOtherKeys)
{
    // A null time counts as missing, and keys that belong to another kind are skipped: daily with
    // minutes 60, time 5 and day 4 is daily(5). Interval without minutes becomes 360, a default
    // the column form does not need because its minutes are a plain int.
    const struct {
        const char *json;
        BackupSchedule schedule;
    } cases[] = {
        {R"({"kind":"interval"})", BackupSchedule::interval(360)},
        {R"({"kind":"daily"})", BackupSchedule::daily(180)},
        {R"({"kind":"daily","time":null})", BackupSchedule::daily(180)},
        {R"({"kind":"weekly"})", BackupSchedule::weekly(1, 180)},
        {R"({"kind":"monthly","time":60})", BackupSchedule::monthly(1, 60)},
        {R"({"kind":"manual","minutes":60,"time":5})", BackupSchedule::manual()},
        {R"({"kind":"daily","minutes":60,"time":5,"day":4})", BackupSchedule::daily(5)},
    };
    for (const auto &c : cases) {
        auto read = decodeRecord<BackupSchedule>(c.json);
        ASSERT_TRUE(read.has_value()) << c.json;
        EXPECT_EQ(*read, c.schedule) << c.json;
    }
}

TEST(BackupSchedule, ReadingFailsOnAnUnknownKindAMissingKindOrAValueOfTheWrongType)
{
    // Reading JSON is stricter than fromColumns, which turns "hourly" or "Daily" into an interval:
    // here both are errors. A value of the wrong type, such as the weekday "monday", fails as well
    // and does not take the default. The message names the key after a fixed prefix.
    const struct {
        const char *json;
        const char *error;
    } cases[] = {
        {R"({"kind":"hourly","minutes":60})", "unreadable engine reply: kind: unknown schedule kind hourly"},
        {R"({"kind":"Daily","time":60})", "unreadable engine reply: kind: unknown schedule kind Daily"},
        {R"({"minutes":60})", "unreadable engine reply: kind: missing"},
        {R"({"kind":3})", "unreadable engine reply: kind: expected text"},
        {R"({"kind":"weekly","weekday":"monday","time":0})", "unreadable engine reply: weekday: expected an integer"},
    };
    for (const auto &c : cases) {
        auto read = decodeRecord<BackupSchedule>(c.json);
        ASSERT_FALSE(read.has_value()) << c.json;
        EXPECT_EQ(read.error().description(), c.error);
    }
}

TEST(BackupSchedule, EqualityComparesTheCaseAndItsValues)
{
    EXPECT_EQ(BackupSchedule::weekly(2, 60), BackupSchedule::weekly(2, 60));
    EXPECT_NE(BackupSchedule::weekly(2, 60), BackupSchedule::weekly(3, 60));
    // The same number means different things per kind: 60 is a time of day for daily but a length
    // for interval, so the kind has to take part in the comparison.
    EXPECT_NE(BackupSchedule::daily(60), BackupSchedule::interval(60));
    EXPECT_NE(BackupSchedule::monthly(1, 60), BackupSchedule::weekly(1, 60));
}

} // namespace
} // namespace tolm
