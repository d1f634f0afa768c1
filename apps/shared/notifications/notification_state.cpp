// The notification bookkeeping and its stored JSON form.
#include "notifications/notification_state.h"

#include "services/tolm_settings.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <optional>

namespace tolm {

namespace {

using nlohmann::json;

// 2001-01-01 00:00:00 UTC, the origin of stored dates.
constexpr std::int64_t referenceEpoch = 978'307'200;

// Integers only: a fraction, a string or null gives nullopt, which makes readSet() and readMap()
// give up the whole field. The parser keeps a non-negative integer as unsigned and a negative one
// as signed, so both kinds are handled.
std::optional<std::int64_t> idValue(const json &value)
{
    // Tested first because is_number_integer() is true for unsigned values too. Without the range
    // check, 18446744073709551615 would turn into the id -1.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    return std::nullopt;
}

// Goes through idValue() so the range is checked in 64 bits before narrowing: 3000000000 gives
// nullopt instead of some other int. Negative counts that fit an int are accepted.
std::optional<int> countValue(const json &value)
{
    const auto number = idValue(value);
    if (!number || *number < std::numeric_limits<int>::min() || *number > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*number);
}

std::optional<Instant> dateValue(const json &value)
{
    if (!value.is_number())
        return std::nullopt;
    const double seconds = value.get<double>();
    // About ±290 billion years would still fit; far less is plenty, and keeps
    // the conversion below defined.
    constexpr double limit = 1e15;
    if (!std::isfinite(seconds) || seconds > limit || seconds < -limit)
        return std::nullopt;
    // Rounds toward the past on both sides of the origin: 10.7 becomes 10 and -0.5 becomes -1,
    // where a plain cast would give 0. Adding the offset then turns a stored 0 into Unix time
    // 978307200.
    return Instant{std::chrono::seconds{static_cast<std::int64_t>(std::floor(seconds)) + referenceEpoch}};
}

// Flattens a map into the alternating array that readMap() takes apart: {3: 2, 7: 1} becomes [3,
// 2, 7, 1]. Keys come out in ascending order because std::map iterates that way, and an empty map
// gives [].
template <typename Value>
json mapValue(const std::map<std::int64_t, Value> &map, json (*encode)(Value))
{
    json array = json::array();
    for (const auto &[key, value] : map) {
        array.push_back(key);
        array.push_back(encode(value));
    }
    return array;
}

json countJson(int count)
{
    return count;
}

// The inverse of dateValue(): 2026-01-01 00:00:00 UTC, Unix time 1767225600, is written as
// 788918400. A double holds whole seconds of this size exactly, so a stored date reads back as the
// same Instant.
json dateJson(Instant date)
{
    return static_cast<double>(date.time_since_epoch().count() - referenceEpoch);
}

// Leaves `field` empty unless every element reads.
void readSet(const json &object, const char *key, std::set<std::int64_t> &field)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_array())
        return;
    // Collected aside and moved into the field only at the end, so [3, "x"] leaves the field empty
    // instead of half filled with 3. Repeated ids collapse into one.
    std::set<std::int64_t> values;
    for (const json &element : *found) {
        const auto id = idValue(element);
        if (!id)
            return;
        values.insert(*id);
    }
    field = std::move(values);
}

// Reads what mapValue() writes, with the same all-or-nothing rule as readSet(): one bad key or
// value drops the whole map.
template <typename Value>
void readMap(const json &object, const char *key, std::map<std::int64_t, Value> &field,
             std::optional<Value> (*decode)(const json &))
{
    // An odd length cannot be split into pairs. Refusing it here also keeps the index + 1 in the
    // loop below inside the array.
    const auto found = object.find(key);
    if (found == object.end() || !found->is_array() || found->size() % 2 != 0)
        return;
    std::map<std::int64_t, Value> values;
    for (std::size_t index = 0; index < found->size(); index += 2) {
        const auto id = idValue((*found)[index]);
        const auto value = decode((*found)[index + 1]);
        if (!id || !value)
            return;
        // A key that occurs twice keeps its last value: [4, 1, 4, 2] gives {4: 2}.
        values[*id] = *value;
    }
    field = std::move(values);
}

} // namespace

std::string NotificationState::toJson() const
{
    // The key names must match those in fromJson() letter for letter. A mismatch raises no error:
    // the reader takes the key as missing, and that field would come back empty on every load.
    json object = json::object();
    object["firstCopyDone"] = firstCopyDone;
    object["failures"] = mapValue<int>(failures, countJson);
    object["failuresNotified"] = failuresNotified;
    object["sinkDownSince"] = mapValue<Instant>(sinkDownSince, dateJson);
    object["sinkNotified"] = sinkNotified;
    object["failuresNotifiedAt"] = mapValue<Instant>(failuresNotifiedAt, dateJson);
    object["staleNotifiedAt"] = mapValue<Instant>(staleNotifiedAt, dateJson);
    object["staleReminders"] = mapValue<int>(staleReminders, countJson);
    object["diskFullNotified"] = diskFullNotified;
    object["passwordRefused"] = passwordRefused;
    return object.dump();
}

NotificationState NotificationState::fromJson(std::string_view text)
{
    NotificationState state;
    // With exceptions turned off, malformed text yields a discarded value instead of throwing.
    // That value is not an object, so the check below covers broken text as well as valid JSON of
    // another type, such as an array.
    const json object = json::parse(text, nullptr, false);
    if (!object.is_object())
        return state;
    readSet(object, "firstCopyDone", state.firstCopyDone);
    readMap<int>(object, "failures", state.failures, countValue);
    readSet(object, "failuresNotified", state.failuresNotified);
    readMap<Instant>(object, "sinkDownSince", state.sinkDownSince, dateValue);
    readSet(object, "sinkNotified", state.sinkNotified);
    readMap<Instant>(object, "failuresNotifiedAt", state.failuresNotifiedAt, dateValue);
    readMap<Instant>(object, "staleNotifiedAt", state.staleNotifiedAt, dateValue);
    readMap<int>(object, "staleReminders", state.staleReminders, countValue);
    readSet(object, "diskFullNotified", state.diskFullNotified);
    readSet(object, "passwordRefused", state.passwordRefused);
    return state;
}

NotificationState NotificationState::load(const TolmSettings &settings)
{
    const auto data = settings.notificationStateData();
    return data ? fromJson(*data) : NotificationState{};
}

void NotificationState::store(TolmSettings &settings) const
{
    settings.setNotificationStateData(toJson());
}

} // namespace tolm
