// Reading and writing the index's timestamps ("YYYY-MM-DDTHH:MM:SSZ"; a
// numeric offset is read too).
#include "index/index_date.h"

#include <cstdio>

namespace tolm {

namespace {

// Accepts ASCII digits only, so a sign or a space inside a field fails. It does not check the
// length: the caller must make sure that at + count lies within the text. After a failure `out`
// may hold a partial number.
bool digits(std::string_view text, std::size_t at, std::size_t count, int &out)
{
    out = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return false;
        out = out * 10 + (c - '0');
    }
    return true;
}

} // namespace

// The length and separator checks come first because the fixed positions read below depend on
// them. Fractional seconds fail, since whatever follows position 19 must be "Z" or a six-character
// offset.
std::optional<IndexDate> rfc3339(std::string_view t)
{
    using namespace std::chrono;
    // YYYY-MM-DDTHH:MM:SS, then "Z" or a numeric offset "+HH:MM" / "-HH:MM".
    if (t.size() < 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':')
        return std::nullopt;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (!digits(t, 0, 4, y) || !digits(t, 5, 2, mo) || !digits(t, 8, 2, d) || !digits(t, 11, 2, h) ||
        !digits(t, 14, 2, mi) || !digits(t, 17, 2, s))
        return std::nullopt;
    int offsetMinutes = 0;
    const std::string_view zone = t.substr(19);
    if (zone != "Z") {
        int zoneHours = 0, zoneMinutes = 0;
        if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':' || !digits(zone, 1, 2, zoneHours) ||
            !digits(zone, 4, 2, zoneMinutes) || zoneHours > 23 || zoneMinutes > 59)
            return std::nullopt;
        // "+01:00" gives 60 and "-01:30" gives -90. The offset is subtracted at the end, so 13:10
        // at +01:00 becomes 12:10 UTC.
        offsetMinutes = (zone[0] == '-' ? -1 : 1) * (zoneHours * 60 + zoneMinutes);
    }
    const year_month_day day{year{y}, month{static_cast<unsigned>(mo)}, std::chrono::day{static_cast<unsigned>(d)}};
    // year_month_day holds impossible dates without complaint, so ok() is what refuses 30
    // February. A leap second written as 60 is refused too.
    if (!day.ok() || h > 23 || mi > 59 || s > 59)
        return std::nullopt;
    return sys_days(day) + hours(h) + minutes(mi) + seconds(s) - minutes(offsetMinutes);
}

std::string rfc3339Text(IndexDate date)
{
    using namespace std::chrono;
    // floor rounds towards the past, so the time of day stays between 0 and 24 hours for dates
    // before 1970 as well.
    const auto dayStart = floor<days>(date);
    const year_month_day day{dayStart};
    const hh_mm_ss time{date - dayStart};
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return buffer;
}

} // namespace tolm
