// Reading the key status and the new key set.
#include "bridge/json_io.h"
#include "bridge/key_records.h"

#include <gtest/gtest.h>

namespace tolm {
namespace {

// Absence has two forms that must read alike: a key that is null and a key that is not there. An
// unknown key such as later is ignored.
TEST(KeyRecords, StatusReadsAbsentAndPresentKeys)
{
    // The adjacent raw strings of the third case join into one JSON text. The last case shows that
    // recipient alone is enough for a key: both of its times stay unset.
    const struct {
        const char *json;
        EncryptionKeyStatus status;
    } cases[] = {
        {R"({"device":null,"recovery":null,"ready":false})", {std::nullopt, std::nullopt, false}},
        {R"({"ready":false})", {std::nullopt, std::nullopt, false}},
        {R"({"device":{"recipient":"age1dev","created_at":"2026-01-02T03:04:05Z","confirmed_at":null},)"
         R"("recovery":{"recipient":"age1rec","created_at":"2026-01-02T03:04:05Z","confirmed_at":"2026-01-03T00:00:00Z"},)"
         R"("ready":true,"later":1})",
         {EncryptionKeyStatus::Key{"age1dev", "2026-01-02T03:04:05Z", std::nullopt},
          EncryptionKeyStatus::Key{"age1rec", "2026-01-02T03:04:05Z", "2026-01-03T00:00:00Z"}, true}},
        {R"({"device":{"recipient":"age1dev"},"ready":false})",
         {EncryptionKeyStatus::Key{"age1dev", std::nullopt, std::nullopt}, std::nullopt, false}},
    };
    for (const auto &c : cases) {
        auto status = decodeRecord<EncryptionKeyStatus>(c.json);
        // The error is formatted only when the assertion fails, so error() is not called on a
        // status that was read.
        ASSERT_TRUE(status.has_value()) << c.json << ": " << status.error().description();
        EXPECT_EQ(*status, c.status) << c.json;
    }
}

// The whole error text is compared: a fixed beginning, the dotted path of the bad key, then what
// is wrong with it.
TEST(KeyRecords, StatusFailsWithoutReadyOrARecipient)
{
    // Optional does not mean unchecked: confirmed_at may be null or absent, but the number 5 is an
    // error. A key given as bare text is refused too, and not taken for its recipient.
    const struct {
        const char *json;
        const char *error;
    } cases[] = {
        {R"({"device":null,"recovery":null})", "ready: missing"},
        {R"({"device":{"created_at":"x"},"ready":false})", "device.recipient: missing"},
        {R"({"recovery":{"recipient":"age1","confirmed_at":5},"ready":false})", "recovery.confirmed_at: expected text"},
        {R"({"device":"age1","ready":false})", "device: expected an object"},
    };
    for (const auto &c : cases) {
        auto status = decodeRecord<EncryptionKeyStatus>(c.json);
        ASSERT_FALSE(status.has_value()) << c.json;
        EXPECT_EQ(status.error().description(), std::string("unreadable engine reply: ") + c.error);
    }
}

// Unlike the status, this reply has no optional parts; even confirmed must be present when it is
// false.
TEST(KeyRecords, CreatedReadsAllFourKeys)
{
    auto created = decodeRecord<EncryptionKeysCreated>(
        R"({"device":"age1dev","recovery":"age1rec","recovery_secret":"AGE-SECRET-KEY-1XYZ","confirmed":false})");
    ASSERT_TRUE(created.has_value()) << created.error().description();
    EXPECT_EQ(created->device, "age1dev");
    EXPECT_EQ(created->recovery, "age1rec");
    // The secret is held in a wrapper, so its text has to be asked for with reveal, while the two
    // public keys are plain strings.
    EXPECT_EQ(created->recoverySecret.reveal(), "AGE-SECRET-KEY-1XYZ");
    EXPECT_FALSE(created->confirmed);

    for (const char *key : {"device", "recovery", "recovery_secret", "confirmed"}) {
        // Parsed anew in each round so that only one key is missing. The key's name then serves as
        // the path expected in the error.
        auto json = nlohmann::json::parse(
            R"({"device":"age1dev","recovery":"age1rec","recovery_secret":"AGE-SECRET-KEY-1XYZ","confirmed":false})");
        json.erase(key);
        auto partial = decodeRecord<EncryptionKeysCreated>(json.dump());
        ASSERT_FALSE(partial.has_value()) << key;
        EXPECT_EQ(partial.error().description(), std::string("unreadable engine reply: ") + key + ": missing");
    }
}

} // namespace
} // namespace tolm
