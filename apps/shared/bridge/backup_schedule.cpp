// The JSON form of a backup schedule.
#include "bridge/backup_schedule.h"

#include "bridge/json_io.h"

#include <string>

namespace tolm {

namespace {
constexpr int kDefaultMinutes = 360;
constexpr int kDefaultTime = 180;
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
    in.fail("kind", "unknown schedule kind " + kind);
}

} // namespace tolm
