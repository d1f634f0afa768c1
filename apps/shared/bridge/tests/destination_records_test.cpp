// The destination records: the flat tagged add request, the update request
// and reading the destination's description.
#include "bridge/destination_records.h"
#include "bridge/json_io.h"

#include "records_test_support.h"

#include <gtest/gtest.h>

namespace tolm {
namespace {

using testing::written;

SinkRequest::S3 bucket()
{
    // preset, accountId, accountIds and encrypt are left unset, so a row shows whichever of them
    // it adds. The designators must keep the order in which S3 declares its members.
    return SinkRequest::S3{
        .label = "Bucket",
        .endpoint = "https://s3.example.org",
        .region = "eu-1",
        .bucket = "mail",
        .accessKeyId = "AK",
        .secretAccessKey = SecretText("SK"),
        .prefix = "tolm/",
    };
}

// Just the keys between kind and account_ids, without braces, so that the S3 rows can put their
// own start and end around them. They have to match bucket() value for value.
constexpr const char *kBucketKeys = R"("label":"Bucket","endpoint":"https://s3.example.org","region":"eu-1",)"
                                    R"("bucket":"mail","access_key_id":"AK","secret_access_key":"SK","prefix":"tolm/")";

TEST(DestinationRecords, RequestsWriteExactlyTheirKeysInOrder)
{
    const SinkRequest local = SinkRequest::Local{.label = "Disk", .path = "/mnt/disk"};
    SinkRequest::S3 explicitlyPlain = bucket();
    // Set on the member directly, which keeps a present false and writes "encrypt":false.
    // withEncrypt(false) clears the member instead, so no key is written.
    explicitlyPlain.encrypt = false;
    // endpoint, region and prefix are not given here, and their keys are missing from the output.
    // accountId is the provider's text id, written as account_id, and is separate from the
    // account_ids list.
    const SinkRequest preset = SinkRequest::S3{
        .label = "R2",
        .preset = "cloudflare-r2",
        .bucket = "mail",
        .accountId = "0123abcd",
        .accessKeyId = "AK",
        .secretAccessKey = SecretText("SK"),
    };

    // The records are written while the table is built, since add requests and updates have
    // different types but both end as text. An add request writes account_ids even when the list
    // is empty. In an update, presence carries meaning: a member left unset writes no key, an
    // empty list writes "account_ids":[], and false is written as false.
    const struct {
        const char *name;
        std::string text;
        std::string json;
    } cases[] = {
        {"local, plain, default prefix", written(local),
         R"({"kind":"local","label":"Disk","path":"/mnt/disk","account_ids":[]})"},
        {"local, encrypted", written(local.withEncrypt(true)),
         R"({"kind":"local","label":"Disk","path":"/mnt/disk","account_ids":[],"encrypt":true})"},
        {"local, encrypted then plain", written(local.withEncrypt(true).withEncrypt(false)),
         R"({"kind":"local","label":"Disk","path":"/mnt/disk","account_ids":[]})"},
        {"local, prefix and accounts kept when routed",
         written(SinkRequest(SinkRequest::Local{.label = "Disk", .path = "/mnt/disk", .prefix = "p/", .encrypt = true})
                     .withAccountIds({1, 2})),
         R"({"kind":"local","label":"Disk","path":"/mnt/disk","prefix":"p/","account_ids":[1,2],"encrypt":true})"},
        {"s3 as built", written(SinkRequest(bucket())),
         std::string(R"({"kind":"s3",)") + kBucketKeys + R"(,"account_ids":[]})"},
        {"s3 with encrypt false", written(SinkRequest(bucket()).withEncrypt(false)),
         std::string(R"({"kind":"s3",)") + kBucketKeys + R"(,"account_ids":[]})"},
        {"s3 with encrypt true", written(SinkRequest(bucket()).withEncrypt(true)),
         std::string(R"({"kind":"s3",)") + kBucketKeys + R"(,"account_ids":[],"encrypt":true})"},
        {"s3 encrypted then plain", written(SinkRequest(bucket()).withEncrypt(true).withEncrypt(false)),
         std::string(R"({"kind":"s3",)") + kBucketKeys + R"(,"account_ids":[]})"},
        {"s3 routed", written(SinkRequest(bucket()).withAccountIds({3})),
         std::string(R"({"kind":"s3",)") + kBucketKeys + R"(,"account_ids":[3]})"},
        {"s3 with false set directly", written(SinkRequest(explicitlyPlain)),
         std::string(R"({"kind":"s3",)") + kBucketKeys + R"(,"account_ids":[],"encrypt":false})"},
        {"s3 preset with the provider's account id", written(preset),
         R"({"kind":"s3","label":"R2","preset":"cloudflare-r2","bucket":"mail","account_id":"0123abcd",)"
         R"("access_key_id":"AK","secret_access_key":"SK","account_ids":[]})"},
        {"update: test only", written(SinkUpdate{.sinkId = 4, .test = true}), R"({"sink_id":4,"test":true})"},
        {"update: no accounts", written(SinkUpdate{.sinkId = 4, .accountIds = std::vector<std::int64_t>{}}),
         R"({"sink_id":4,"account_ids":[]})"},
        {"update: every field",
         written(SinkUpdate{.sinkId = 4,
                            .label = "Disk",
                            .enabled = false,
                            .test = false,
                            .accountIds = std::vector<std::int64_t>{1}}),
         R"({"sink_id":4,"label":"Disk","enabled":false,"test":false,"account_ids":[1]})"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.text, c.json) << c.name;
}

TEST(DestinationRecords, EncryptAndAccountIdsReadEitherCase)
{
    const SinkRequest s3 = bucket();
    // encrypt() answers false for an unset member as well, so the optional itself is inspected
    // below to tell unset from false.
    EXPECT_FALSE(s3.encrypt());
    EXPECT_TRUE(s3.withEncrypt(true).encrypt());
    // Unset and not false: this is why turning encryption on and off again gives the same text as
    // the request had before.
    EXPECT_EQ(std::get<SinkRequest::S3>(s3.withEncrypt(false).value()).encrypt, std::nullopt);
    EXPECT_EQ(std::get<SinkRequest::S3>(s3.withEncrypt(true).value()).encrypt, std::optional<bool>(true));

    const SinkRequest local = SinkRequest::Local{.label = "Disk", .path = "/d", .encrypt = true};
    EXPECT_TRUE(local.encrypt());
    // withAccountIds returns a copy with the list set, and accountIds() reads it back through the
    // same call for local and S3.
    EXPECT_EQ(local.withAccountIds({5, 6}).accountIds(), (std::vector<std::int64_t>{5, 6}));
    EXPECT_EQ(s3.withAccountIds({7}).accountIds(), std::vector<std::int64_t>{7});
    // The copies leave the original alone.
    EXPECT_TRUE(local.accountIds().empty());
    EXPECT_FALSE(s3.encrypt());
}

TEST(DestinationRecords, AddedReplyReadsTheObjectLockWhenThere)
{
    // The lock has three states to keep apart: a null or missing object_lock gives no lock, an
    // empty object gives a lock with no details, and a filled one gives the details it names, so
    // {"years":1} leaves mode and days empty. A key the record does not know, such as tested_at,
    // is ignored.
    const struct {
        const char *json;
        SinkAdded added;
    } cases[] = {
        {R"({"sink_id":3,"kind":"local","prefix":"tolm/","versioning":"unsupported","object_lock":null,"warnings":[]})",
         {3, "local", "tolm/", "unsupported", std::nullopt, {}}},
        {R"({"sink_id":3,"kind":"s3","prefix":"p/","versioning":"enabled","warnings":["slow"],"tested_at":"x"})",
         {3, "s3", "p/", "enabled", std::nullopt, {"slow"}}},
        {R"({"sink_id":3,"kind":"s3","prefix":"p/","versioning":"enabled",)"
         R"("object_lock":{"mode":"GOVERNANCE","days":30,"years":null},"warnings":[]})",
         {3, "s3", "p/", "enabled", SinkAdded::ObjectLock{"GOVERNANCE", 30, std::nullopt}, {}}},
        {R"({"sink_id":3,"kind":"s3","prefix":"p/","versioning":"enabled","object_lock":{},"warnings":[]})",
         {3, "s3", "p/", "enabled", SinkAdded::ObjectLock{}, {}}},
        {R"({"sink_id":3,"kind":"s3","prefix":"p/","versioning":"enabled","object_lock":{"years":1},"warnings":[]})",
         {3, "s3", "p/", "enabled", SinkAdded::ObjectLock{std::nullopt, std::nullopt, 1}, {}}},
    };
    for (const auto &c : cases) {
        auto added = decodeRecord<SinkAdded>(c.json);
        // A failed read must end the test before the next line takes the value. error() is reached
        // only in that case, because gtest evaluates the streamed message just when the check
        // fails.
        ASSERT_TRUE(added.has_value()) << c.json << ": " << added.error().description();
        EXPECT_EQ(*added, c.added) << c.json;
    }
}

TEST(DestinationRecords, AddedReplyWithoutARequiredKeyOrWithAWrongTypeFails)
{
    // The first five rows each drop one required key. The others give a wrong type: numbers in
    // quotes are not converted, so "1" and "30" fail, and object_lock may be null but not true. An
    // error inside the lock names the full path, object_lock.days.
    const struct {
        const char *json;
        const char *error;
    } cases[] = {
        {R"({"kind":"local","prefix":"p","versioning":"v","warnings":[]})", "sink_id: missing"},
        {R"({"sink_id":1,"prefix":"p","versioning":"v","warnings":[]})", "kind: missing"},
        {R"({"sink_id":1,"kind":"local","versioning":"v","warnings":[]})", "prefix: missing"},
        {R"({"sink_id":1,"kind":"local","prefix":"p","warnings":[]})", "versioning: missing"},
        {R"({"sink_id":1,"kind":"local","prefix":"p","versioning":"v"})", "warnings: missing"},
        {R"({"sink_id":"1","kind":"local","prefix":"p","versioning":"v","warnings":[]})",
         "sink_id: expected an integer"},
        {R"({"sink_id":1,"kind":"s3","prefix":"p","versioning":"v","object_lock":true,"warnings":[]})",
         "object_lock: expected an object"},
        {R"({"sink_id":1,"kind":"s3","prefix":"p","versioning":"v","object_lock":{"days":"30"},"warnings":[]})",
         "object_lock.days: expected an integer"},
    };
    for (const auto &c : cases) {
        auto added = decodeRecord<SinkAdded>(c.json);
        ASSERT_FALSE(added.has_value()) << c.json;
        // The whole message is compared, prefix included, so a read that fails for some other
        // reason does not pass.
        EXPECT_EQ(added.error().description(), std::string("unreadable engine reply: ") + c.error) << c.json;
    }
}

} // namespace
} // namespace tolm
