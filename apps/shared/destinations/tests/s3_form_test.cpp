// The S3 form: providers and their default regions, the bucket rule, the
// problems of each provider, the default label and the request as it goes
// to the engine.
#include "destinations/s3_form.h"

#include "bridge/json_io.h"

#include <gtest/gtest.h>

namespace tolm {
namespace {

using Problem = S3Form::Problem;

// EXPECT_TRUE lets the test go on after a failed encoding, so text must not be dereferenced then;
// the empty string given instead makes the caller's comparison fail as well.
std::string wire(const S3Form &form)
{
    const auto text = encodeRecord(form.request());
    EXPECT_TRUE(text);
    return text ? text->reveal() : std::string();
}

// select runs first, so the region is the provider's default one. Account ID, endpoint and label
// are left as a new form has them; tests of R2 and of the other provider set the account ID or the
// endpoint themselves.
S3Form filled(S3Provider provider)
{
    S3Form form;
    form.select(provider);
    form.bucket = "mail-backup";
    form.accessKeyID = "AKID";
    form.secretAccessKey = "secret";
    return form;
}

TEST(S3Provider, ListsFiveProvidersAndReadsOnlyTheirRawValues)
{
    const auto &all = s3provider::allCases();
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0].regions.size(), 16);
    EXPECT_EQ(all[1].regions.size(), 7);
    EXPECT_TRUE(all[2].needsAccountID);
    EXPECT_FALSE(all[4].keysHelpURL);
    EXPECT_EQ(s3provider::fromRawValue("hetzner"), S3Provider::hetzner);
    EXPECT_EQ(s3provider::fromRawValue("Wasabi"), std::nullopt);
    EXPECT_EQ(s3provider::fromRawValue("r2-eu"), std::nullopt);
}

TEST(S3Form, ANewFormIsWasabiInItsSecondRegionWithThreeProblems)
{
    const S3Form form;
    EXPECT_EQ(form.provider, S3Provider::wasabi);
    EXPECT_EQ(form.region, "eu-central-2");
    // The vectors are compared element by element, so the order is fixed too: bucket, access key,
    // secret. No region problem appears because a new form already holds a default region.
    EXPECT_EQ(form.problems(), (std::vector{Problem::bucketInvalid, Problem::accessKeyEmpty, Problem::secretEmpty}));
    // The preset joins the provider's raw value and the region with a hyphen, so the region of
    // Wasabi travels inside it and not as a field of its own.
    EXPECT_EQ(form.presetSpec(), "wasabi-eu-central-2");
}

TEST(S3Form, SelectingAProviderSetsItsDefaultRegionAndKeepsTheRest)
{
    S3Form form = filled(S3Provider::wasabi);
    form.endpoint = "https://typed.example";
    const struct {
        S3Provider provider;
        const char *region;
    } steps[] = {{S3Provider::b2, "eu-central-003"}, {S3Provider::hetzner, "fsn1"}, {S3Provider::r2, ""},
                 {S3Provider::other, ""}, {S3Provider::wasabi, "eu-central-2"}};
    // One form goes through all the steps, so each begins with what the step before it left. The
    // last one shows that Wasabi fills the region again after the other provider emptied it.
    for (const auto &step : steps) {
        form.select(step.provider);
        EXPECT_EQ(form.region, step.region);
        EXPECT_EQ(form.bucket, "mail-backup");
        EXPECT_EQ(form.endpoint, "https://typed.example");
    }
    form.select(S3Provider::hetzner);
    EXPECT_EQ(form.presetSpec(), "hetzner-fsn1");
}

TEST(S3Form, BucketNames)
{
    // The lengths sit on both sides of each limit: 2 characters fail and 3 pass, 63 pass and 64
    // fail. The remaining names are within those lengths, so each turns on its characters: dots
    // and hyphens are accepted inside a name, but not two dots in a row.
    const struct {
        QString name;
        bool valid;
    } cases[] = {
        {"ab", false}, {"abc", true}, {QString(63, u'a'), true}, {QString(64, u'a'), false},
        {"my.bucket-1", true}, {"My-bucket", false}, {"my_bucket", false}, {"-bucket", false},
        {"bucket.", false}, {"my..bucket", false}, {"bück", false}, {"my bucket", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(S3Form::validBucket(c.name), c.valid) << c.name.toStdString();
}

TEST(S3Form, ProblemsOfEachProvider)
{
    const struct {
        const char *name;
        S3Provider provider;
        QString accountID;
        QString endpoint;
        QString region;
        std::vector<Problem> problems;
    } cases[] = {
        {"R2 with letters of both cases and digits", S3Provider::r2, "aB3f09", "", "", {}},
        {"R2 with a hyphen", S3Provider::r2, "ab-3", "", "", {Problem::accountIDInvalid}},
        {"R2 with spaces only", S3Provider::r2, "   ", "", "", {Problem::accountIDInvalid}},
        {"other over https", S3Provider::other, "", "https://s3.example.com:9000", "", {}},
        {"other over http", S3Provider::other, "", "http://s3.example.com", "", {Problem::endpointInvalid}},
        {"other without a scheme", S3Provider::other, "", "s3.example.com", "", {Problem::endpointInvalid}},
        {"other with a bare scheme", S3Provider::other, "", "https://", "", {Problem::endpointInvalid}},
        {"other with the scheme in capitals", S3Provider::other, "", "HTTPS://s3.example.com", "",
         {Problem::endpointInvalid}},
        {"Wasabi without a region", S3Provider::wasabi, "", "", "", {Problem::regionEmpty}},
        {"B2 with a region of its own", S3Provider::b2, "", "", "moon-1", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        S3Form form = filled(c.provider);
        form.accountID = c.accountID;
        form.endpoint = c.endpoint;
        // For the providers with regions the column replaces the default that filled() set. So the
        // empty string of the Wasabi row gives regionEmpty, while "moon-1" for B2 passes: a region
        // need not be a listed one.
        if (c.provider != S3Provider::r2 && c.provider != S3Provider::other)
            form.region = c.region;
        EXPECT_EQ(form.problems(), c.problems);
    }
    S3Form blanks = filled(S3Provider::wasabi);
    // Blanks around the bucket are trimmed before the name is checked, or the spaces and the tab
    // would make it invalid. An access key of one space is trimmed to nothing and counts as empty.
    blanks.bucket = "  mail-backup\t";
    blanks.accessKeyID = " ";
    blanks.secretAccessKey = "   ";
    EXPECT_EQ(blanks.problems(), std::vector{Problem::accessKeyEmpty}) << "a secret of spaces counts as given";
}

TEST(S3Form, EveryTypedFieldIsBoundedByWhatItBecomes)
{
    // 63 characters is the most a DNS label may hold. The row that appends one more "a" reaches
    // 64, and the endpoint is reported as too long though the whole URL is far below 2048.
    const QString label63(63, u'a');
    const struct {
        const char *name;
        S3Provider provider;
        QString accessKey;
        QString secret;
        QString accountID;
        QString endpoint;
        QString region;
        std::vector<Problem> problems;
    } cases[] = {
        {"the longest of each", S3Provider::r2, QString(128, u'K'), QString(128, u's'), QString(63, u'f'), "", "", {}},
        {"a key of 129", S3Provider::wasabi, QString(129, u'K'), "secret", "", "", "eu-central-2",
         {Problem::accessKeyTooLong}},
        {"a pasted page as the key, trimmed first", S3Provider::wasabi, "  " + QString(10000, u'K') + " ", "secret",
         "", "", "eu-central-2", {Problem::accessKeyTooLong}},
        {"a secret of 129 bytes", S3Provider::b2, "AKID", QString(64, u'é') + "s", "", "", "eu-central-003",
         {Problem::secretTooLong}},
        {"an account id of 64", S3Provider::r2, "AKID", "secret", QString(64, u'f'), "", "",
         {Problem::accountIDTooLong}},
        {"an endpoint of 2048", S3Provider::other, "AKID", "secret", "",
         "https://s3.example.com/" + QString(2048 - 23, u'p'), "", {}},
        {"an endpoint of 2049", S3Provider::other, "AKID", "secret", "",
         "https://s3.example.com/" + QString(2049 - 23, u'p'), "", {Problem::endpointTooLong}},
        {"an endpoint whose host has a label of 64", S3Provider::other, "AKID", "secret", "",
         "https://" + label63 + "a.example.com", "", {Problem::endpointTooLong}},
        {"a region of 64", S3Provider::other, "AKID", "secret", "", "https://s3.example.com", QString(64, u'r'),
         {Problem::regionTooLong}},
        {"a region of 63", S3Provider::other, "AKID", "secret", "", "https://s3.example.com", QString(63, u'r'), {}},
        {"everything too long at once, in order", S3Provider::other, QString(200, u'K'), QString(200, u's'), "",
         "https://" + QString(3000, u'h'), QString(99, u'r'),
         {Problem::accessKeyTooLong, Problem::secretTooLong, Problem::endpointTooLong, Problem::regionTooLong}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        S3Form form = filled(c.provider);
        form.accessKeyID = c.accessKey;
        form.secretAccessKey = c.secret;
        form.accountID = c.accountID;
        form.endpoint = c.endpoint;
        form.region = c.region;
        EXPECT_EQ(form.problems(), c.problems);
    }
}

TEST(S3Form, DefaultLabels)
{
    S3Form form = filled(S3Provider::b2);
    EXPECT_EQ(form.defaultLabel(), "Backblaze B2 \u00B7 mail-backup");
    form.select(S3Provider::other);
    form.endpoint = "https://s3.example.com:9000";
    // For the other provider the host stands where the provider's name would, without scheme or
    // port.
    EXPECT_EQ(form.defaultLabel(), "s3.example.com \u00B7 mail-backup");
    form.endpoint = "::not a url";
    form.bucket.clear();
    EXPECT_EQ(form.defaultLabel(), "S3");
}

TEST(S3Form, RequestsAsTheyGoToTheEngine)
{
    // A label of blanks counts as none and the default takes its place. Bucket and access key are
    // trimmed, but the secret goes out exactly as typed, trailing space included.
    S3Form wasabi = filled(S3Provider::wasabi);
    wasabi.label = "   ";
    wasabi.bucket = " mail-backup ";
    wasabi.accessKeyID = "AKID ";
    wasabi.secretAccessKey = "secret ";
    EXPECT_EQ(wire(wasabi), R"({"kind":"s3","label":"Wasabi · mail-backup","preset":"wasabi-eu-central-2",)"
                            R"("bucket":"mail-backup","access_key_id":"AKID","secret_access_key":"secret ",)"
                            R"("account_ids":[]})");

    // R2 sends its bare preset with no region behind it, and the account ID, trimmed, as a field
    // of its own.
    S3Form r2 = filled(S3Provider::r2);
    r2.accountID = " abc123 ";
    r2.label = " Offsite ";
    EXPECT_EQ(wire(r2), R"({"kind":"s3","label":"Offsite","preset":"r2","bucket":"mail-backup","account_id":"abc123",)"
                        R"("access_key_id":"AKID","secret_access_key":"secret","account_ids":[]})");

    S3Form other = filled(S3Provider::other);
    other.endpoint = " https://s3.example.com ";
    EXPECT_EQ(wire(other), R"({"kind":"s3","label":"S3 · mail-backup","endpoint":"https://s3.example.com",)"
                           R"("bucket":"mail-backup","access_key_id":"AKID","secret_access_key":"secret",)"
                           R"("account_ids":[]})")
        << "no region typed: none sent";
}

TEST(S3Form, TheRegionOfOtherProvidersIsTrimmedLikeEveryField)
{
    S3Form other = filled(S3Provider::other);
    other.endpoint = "https://s3.example.com";
    const struct {
        QString typed;
        // nullopt means the field is absent from the request, which differs from an empty string:
        // blanks alone must not be sent as a region.
        std::optional<std::string> sent;
    } cases[] = {{" eu-north-1\t", "eu-north-1"}, {"eu-north-1", "eu-north-1"}, {" \t ", std::nullopt}};
    for (const auto &c : cases) {
        other.region = c.typed;
        const SinkRequest request = other.request();
        const auto &s3 = std::get<SinkRequest::S3>(request.value());
        EXPECT_EQ(s3.region, c.sent) << c.typed.toStdString();
    }
}

} // namespace
} // namespace tolm
