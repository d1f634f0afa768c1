// The notification state's stored form: what it writes, what it reads back
// from good and damaged data, and its place in the shared settings.
#include "notifications/notification_state.h"

#include "services/tolm_settings.h"

#include "notice_test_support.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tolm {
namespace {

using namespace test;
using nlohmann::json;

// Each field holds something, and the dates differ by a minute, so a field that is left out or
// swapped with another shows in the comparisons. A field added to the state belongs here too.
NotificationState fullState()
{
    NotificationState state;
    state.firstCopyDone = {1, 2};
    state.failures = {{3, 2}};
    state.failuresNotified = {3};
    state.sinkDownSince = {{7, at(0)}};
    state.sinkNotified = {7};
    state.failuresNotifiedAt = {{3, at(60)}};
    state.staleNotifiedAt = {{4, at(120)}};
    state.staleReminders = {{4, 1}};
    state.diskFullNotified = {3, 5};
    state.passwordRefused = {6};
    return state;
}

TEST(NotificationState, WritesEveryKeyWithFlatMapsAndDatesSince2001)
{
    // The parsed values are compared, not the text, so key order and number formatting are free. A
    // map is written as one flat list of keys and values in turn: {3: 2} becomes [3, 2].
    const json written = json::parse(fullState().toJson());
    // 2026-01-01 is 788,918,400 seconds after 2001-01-01.
    const json expected = {
        {"firstCopyDone", {1, 2}},       {"failures", {3, 2}},
        {"failuresNotified", {3}},       {"sinkDownSince", {7, 788'918'400.0}},
        {"sinkNotified", {7}},           {"failuresNotifiedAt", {3, 788'918'460.0}},
        {"staleNotifiedAt", {4, 788'918'520.0}}, {"staleReminders", {4, 1}},
        {"diskFullNotified", {3, 5}},    {"passwordRefused", {6}},
    };
    EXPECT_EQ(written, expected);

    const json empty = json::parse(NotificationState{}.toJson());
    // A field added to the state changes this number and needs an entry in the expected object
    // above.
    EXPECT_EQ(empty.size(), 10u) << "every key is written, also when empty";
    for (const auto &[key, value] : empty.items())
        EXPECT_EQ(value, json::array()) << key;
}

TEST(NotificationState, ReadsBackWhatItWrote)
{
    EXPECT_EQ(NotificationState::fromJson(fullState().toJson()), fullState());
}

// Each case damages one key and expects exactly the matching field to be empty, so one bad value
// costs no other memory. A field is dropped whole: in [1, 2.5] the good id 1 goes as well.
TEST(NotificationState, AFieldThatDoesNotReadIsEmptyAndTheOthersStay)
{
    json stored = json::parse(fullState().toJson());
    const struct {
        const char *key;
        json value;
    } damaged[] = {
        {"failures", json::object({{"3", 2}})},     // not an array
        {"failures", {3}},                          // a key without a value
        {"failures", {3, "2"}},                     // a count as text
        {"firstCopyDone", {1, 2.5}},                // not an id
        {"firstCopyDone", {1, 18446744073709551615ULL}},  // beyond 64 bits signed
        {"sinkDownSince", {7, "yesterday"}},
        {"sinkDownSince", {7, 1e300}},              // no instant that far out
        {"staleReminders", nullptr},
        {"staleReminders", {4, 4294967296LL}},      // more than a count can hold
    };
    for (const auto &c : damaged) {
        // Damage is done to a fresh copy, so the cases don't add up.
        json copy = stored;
        copy[c.key] = c.value;
        NotificationState expected = fullState();
        // Made a string so that the comparisons below look at the text; on plain character
        // pointers they would compare addresses.
        const std::string key = c.key;
        if (key == "failures")
            expected.failures.clear();
        else if (key == "firstCopyDone")
            expected.firstCopyDone.clear();
        else if (key == "sinkDownSince")
            expected.sinkDownSince.clear();
        else
            expected.staleReminders.clear();
        EXPECT_EQ(NotificationState::fromJson(copy.dump()), expected) << c.key << " = " << c.value.dump();
    }

    // A missing key is treated like a damaged one.
    json missing = stored;
    missing.erase("sinkNotified");
    NotificationState expected = fullState();
    expected.sinkNotified.clear();
    EXPECT_EQ(NotificationState::fromJson(missing.dump()), expected);
}

// Some of these fail to parse, while others, such as the list, the number and null, are valid JSON
// of the wrong kind. Both must end in the empty state without an exception.
TEST(NotificationState, DataThatIsNoObjectGivesTheEmptyState)
{
    for (const char *text : {"", "[]", "42", "{", "not json", "null"})
        EXPECT_EQ(NotificationState::fromJson(text), NotificationState{}) << text;
}

// The fraction is cut off, not rounded: .75 would otherwise give the next second.
TEST(NotificationState, FractionalDatesReadAsTheirWholeSecond)
{
    const auto state = NotificationState::fromJson(R"({"staleNotifiedAt": [4, 788918400.75]})");
    EXPECT_EQ(state.staleNotifiedAt.at(4), at(0));
}

TEST(NotificationState, LivesInTheSharedSettings)
{
    // Declared before the settings, so it is destroyed after them and the folder outlives the
    // object that uses it.
    TempDir folder{"tolm-notification-state"};
    TolmSettings settings(folder / "shared.conf");
    EXPECT_EQ(NotificationState::load(settings), NotificationState{}) << "nothing stored";

    fullState().store(settings);
    // A second settings object on the same path, so the state can't come from anything the first
    // object holds in its own fields.
    EXPECT_EQ(NotificationState::load(TolmSettings(folder / "shared.conf")), fullState());

    // Goes around store() to put text there that the state would never write.
    settings.setNotificationStateData(std::string("garbage"));
    EXPECT_EQ(NotificationState::load(settings), NotificationState{});
    EXPECT_EQ(settings.notificationStateData(), "garbage") << "bad data stay until the next store";
}

} // namespace
} // namespace tolm
