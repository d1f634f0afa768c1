// The index's timestamp rule and the derived properties of the dashboard
// values the status rules read.
#include "index/status_inputs.h"

#include <algorithm>
#include <cctype>

namespace tolm {

namespace {

// Reads `count` digits at `at`; false when any is not a digit.
bool digits(std::string_view text, std::size_t at, std::size_t count, int &value)
{
    // Checked before any character is read, so the loop stays inside the text. After a false
    // result `value` may be untouched or half read and must not be used.
    if (at + count > text.size())
        return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        // The cast matters because isdigit is undefined for negative values, which a plain char
        // can hold for non-ASCII bytes.
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

} // namespace

std::optional<Instant> rfc3339(std::optional<std::string_view> text)
{
    if (!text)
        return std::nullopt;
    const std::string_view s = *text;
    // YYYY-MM-DDTHH:MM:SS then Z or ±HH:MM.
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // 20 is the 19 characters of date and time plus at least one for the zone, which keeps the
    // fixed positions and substr(19) in range. Fractional seconds are refused, as they would land
    // in the zone part.
    if (s.size() < 20 || !digits(s, 0, 4, year) || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-'
        || !digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2, hour) || s[13] != ':'
        || !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second))
        return std::nullopt;
    int offsetMinutes = 0;
    const std::string_view zone = s.substr(19);
    if (zone == "Z" || zone == "z") {
        offsetMinutes = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        int zoneHours = 0, zoneMinutes = 0;
        if (!digits(zone, 1, 2, zoneHours) || !digits(zone, 4, 2, zoneMinutes) || zoneHours > 23 || zoneMinutes > 59)
            return std::nullopt;
        // The sign applies to hours and minutes together: "-05:30" becomes -330.
        offsetMinutes = (zone[0] == '-' ? -1 : 1) * (zoneHours * 60 + zoneMinutes);
    } else {
        return std::nullopt;
    }
    using namespace std::chrono;
    const year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                              std::chrono::day{static_cast<unsigned>(day)}};
    // Refuses dates such as 30 February before they are converted to sys_days. A leap second
    // written as 60 is refused too.
    if (!date.ok() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    // Subtracting the offset leads to UTC: 09:00:00+02:00 has an offset of 120 minutes and becomes
    // 07:00:00Z.
    return Instant{sys_days{date}} + hours{hour} + minutes{minute} + seconds{second} - minutes{offsetMinutes};
}

bool RunSinkRecord::isLive(std::string_view status)
{
    return std::ranges::find(liveStatuses, status) != std::end(liveStatuses);
}

AccountLifecycle AccountRecord::lifecycle() const
{
    if (deleteStartedAt)
        return AccountLifecycle::deleting;
    if (stoppedAt)
        return AccountLifecycle::stopped;
    return enabled ? AccountLifecycle::active : AccountLifecycle::paused;
}

std::vector<std::int64_t> AccountRecord::effectiveDestinationIDs(const std::vector<SinkRecord> &sinks) const
{
    std::vector<std::int64_t> result;
    // Going through destinationIDs rather than `sinks` keeps the routing order. An ID without a
    // matching sink is dropped.
    for (const std::int64_t id : destinationIDs) {
        const bool enabledHere = std::ranges::any_of(sinks, [id](const SinkRecord &sink) {
            return sink.id == id && sink.enabled;
        });
        if (enabledHere)
            result.push_back(id);
    }
    return result;
}

bool AccountRecord::onlyOnThisComputer(const std::vector<SinkRecord> &sinks) const
{
    if (lifecycle() == AccountLifecycle::deleting)
        return false;
    // An account routed only to disabled destinations counts as being on this computer alone, just
    // like one with no routing.
    return effectiveDestinationIDs(sinks).empty();
}

} // namespace tolm
