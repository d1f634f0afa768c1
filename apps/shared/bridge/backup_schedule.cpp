// The JSON form of a backup schedule.
#include "bridge/backup_schedule.h"

#include "bridge/json_io.h"

#include <algorithm>
#include <string>

namespace tolm {

namespace {
// Converts a schedule between its variant, the engine's JSON and the columns of an account row,
// and works out when it next falls due. Both readers fill missing values from the defaults here,
// which repeat the numbers of defaultSchedule() and defaultTime in the header and must change with
// them. The variant's case decides which keys are written and which days nextSlot accepts.
constexpr int kDefaultMinutes = 360;
constexpr int kDefaultTime = 180;
// Serves as weekday and as day of the month: Monday, or the 1st.
constexpr int kDefaultDay = 1;
} // namespace

void BackupSchedule::write(JsonOut &out) const
{
    std::visit(
        [&out](const auto &value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, Interval>) {
                out.put("kind", "interval");
                out.put("minutes", value.minutes);
            } else if constexpr (std::is_same_v<T, Daily>) {
                out.put("kind", "daily");
                out.put("time", value.time);
            } else if constexpr (std::is_same_v<T, Weekly>) {
                out.put("kind", "weekly");
                out.put("weekday", value.weekday);
                out.put("time", value.time);
            } else if constexpr (std::is_same_v<T, Monthly>) {
                out.put("kind", "monthly");
                out.put("day", value.day);
                out.put("time", value.time);
            } else {
                // Takes whatever case is not named above, so a case added to the variant needs its
                // own branch or it is written as manual.
                out.put("kind", "manual");
            }
        },
        m_value);
}

BackupSchedule BackupSchedule::read(const JsonIn &in)
{
    const auto kind = in.req<std::string>("kind");
    if (kind == "interval")
        return interval(in.get<int>("minutes", kDefaultMinutes));
    if (kind == "daily")
        return daily(in.get<int>("time", kDefaultTime));
    if (kind == "weekly")
        return weekly(in.get<int>("weekday", kDefaultDay), in.get<int>("time", kDefaultTime));
    if (kind == "monthly")
        return monthly(in.get<int>("day", kDefaultDay), in.get<int>("time", kDefaultTime));
    if (kind == "manual")
        return manual();
    // No return follows, so this call must not come back.
    in.fail("kind", "unknown schedule kind " + kind);
}

BackupSchedule BackupSchedule::fromColumns(const std::optional<std::string> &kind, int minutes,
                                           std::optional<int> time, std::optional<int> weekday,
                                           std::optional<int> day)
{
    // An absent kind compares unequal to each word and so reaches the interval at the end, where
    // read() would fail instead.
    if (kind == "manual")
        return manual();
    if (kind == "daily")
        return daily(time.value_or(kDefaultTime));
    if (kind == "weekly")
        return weekly(weekday.value_or(kDefaultDay), time.value_or(kDefaultTime));
    if (kind == "monthly")
        return monthly(day.value_or(kDefaultDay), time.value_or(kDefaultTime));
    return interval(minutes);
}

std::optional<Instant> BackupSchedule::nextSlot(Instant after, const Calendar &calendar) const
{
    int time = 0;
    std::optional<int> weekday;
    std::optional<int> monthDay;
    if (const auto *value = std::get_if<Daily>(&m_value)) {
        time = value->time;
    } else if (const auto *value = std::get_if<Weekly>(&m_value)) {
        time = value->time;
        weekday = value->weekday;
    } else if (const auto *value = std::get_if<Monthly>(&m_value)) {
        time = value->time;
        monthDay = value->day;
    } else {
        return std::nullopt;
    }
    const int hour = time / 60;
    const int minute = time % 60;
    // 1439 gives 23:59 and passes, 1440 gives hour 24 and is refused. The sign is tested on time
    // itself because division truncates towards zero: -30 / 60 is hour 0.
    if (time < 0 || hour > 23)
        return std::nullopt;  // no such time of day

    const LocalDay start = calendar.dayOf(after);
    // The day before is a candidate too: its slot can only lie after
    // `after` when a daylight-saving gap pushed it past midnight.
    for (int offset = -1; offset <= 64; ++offset) {
        const LocalDay candidate = Calendar::addDays(start, offset);
        if (weekday && Calendar::isoWeekday(candidate) != *weekday)
            continue;
        // Day 31 matches the 30th in April and the 28th or 29th in February, so no month is
        // skipped. Day 0 stays 0 and matches nothing.
        if (monthDay && candidate.day != std::min(Calendar::daysInMonth(candidate), *monthDay))
            continue;
        const Instant slot = calendar.at(candidate, hour, minute);
        // Strictly later, so passing a slot just run gives the following one: daily at 180 asked
        // at exactly 03:00 normally answers 03:00 the next day.
        if (slot > after)
            return slot;
    }
    return std::nullopt;
}

bool BackupSchedule::warnsOfGaps() const
{
    return std::holds_alternative<Weekly>(m_value) || std::holds_alternative<Monthly>(m_value)
        || std::holds_alternative<Manual>(m_value);
}

} // namespace tolm
