// S3 settings: presets, validation, addressing, back-off and error classification.
#include "sinks/s3/s3_config.h"

#include <gtest/gtest.h>

#include "sinks/s3/s3_sink.h"
#include "sinks/s3/transport.h"
#include "param_name.h"

namespace tolm::sinks::s3 {
namespace {

using namespace std::chrono_literals;

// Checks how S3 settings are built from presets, validated when a sink is made, and turned into
// URLs, and how answers from the server are classified and retried. Tables drive the preset,
// settings and classification suites, with a marker or an empty string in the row choosing between
// the accepted and refused branch. The remaining tests call the helpers directly with fixed times
// and fractions, so results don't depend on the clock or on chance.
struct PresetCase {
  std::string key;
  std::optional<std::string> account;
  std::string endpoint;  // "!" + error text when refused
  std::string region;
  bool virtual_host = false;
};
class FromPreset : public ::testing::TestWithParam<PresetCase> {};

TEST_P(FromPreset, ResolvesOrRefuses) {
  const auto& c = GetParam();
  std::optional<std::string_view> account;
  // The view points into the test parameter, which outlives the call.
  if (c.account) account = *c.account;
  auto config = S3Config::from_preset(c.key, "bucket-1", account);
  if (c.endpoint.starts_with("!")) {
    ASSERT_FALSE(config.has_value()) << c.key;
    EXPECT_EQ(config.error().message(), "invalid configuration: " + c.endpoint.substr(1));
    return;
  }
  // GoogleTest evaluates the streamed text only when the assertion fails, so error() isn't touched
  // on a config that holds a value.
  ASSERT_TRUE(config.has_value()) << c.key << ": " << config.error().message();
  EXPECT_EQ(config->endpoint, c.endpoint);
  EXPECT_EQ(config->region, c.region);
  EXPECT_EQ(config->virtual_host, c.virtual_host);
  // Defaults that a preset leaves alone: 8 attempts and parts of 64 MiB (64 * 1048576 bytes).
  EXPECT_EQ(config->attempts, 8u);
  EXPECT_EQ(config->part_size, 67108864u);
}

// Shared by the rows where the provider is recognised but its region is missing or not accepted,
// or the account id is absent.
const std::string kNeeds = "!preset needs a known region or an account id";
// Refusals come in two kinds. A known provider with a missing, unknown or upper-case region gives
// kNeeds, while an unmatched provider ("Aws-"), a bare trailing dash or "r2-us" gives "unknown
// preset", even with an account. Matching is therefore case-sensitive in both parts. The r2 rows
// build the host from the account id and use the region "auto".
INSTANTIATE_TEST_SUITE_P(
    Presets, FromPreset,
    ::testing::Values(PresetCase{"wasabi", {}, kNeeds, ""},
                      PresetCase{"wasabi-eu-central-2", {}, "https://s3.eu-central-2.wasabisys.com", "eu-central-2"},
                      PresetCase{"wasabi-mars-1", {}, kNeeds, ""}, PresetCase{"wasabi-", {}, "!unknown preset", ""},
                      PresetCase{"b2-us-west-004", {}, "https://s3.us-west-004.backblazeb2.com", "us-west-004"},
                      PresetCase{"aws-eu-west-1", {}, "https://s3.eu-west-1.amazonaws.com", "eu-west-1", true},
                      PresetCase{"aws-EU-west-1", {}, kNeeds, ""},
                      PresetCase{"r2", "abc123", "https://abc123.r2.cloudflarestorage.com", "auto"},
                      PresetCase{"r2", {}, kNeeds, ""},
                      PresetCase{"r2-eu", "abc123", "https://abc123.eu.r2.cloudflarestorage.com", "auto"},
                      PresetCase{"r2-us", "abc123", "!unknown preset", ""},
                      PresetCase{"hetzner-fsn1", {}, "https://fsn1.your-objectstorage.com", "fsn1", true},
                      PresetCase{"Aws-eu-west-1", {}, "!unknown preset", ""}),
    [](const auto& info) {
      const auto& c = info.param;
      // "r2" appears both with and without an account, so the account goes into the name too;
      // GoogleTest needs unique names within a suite.
      return ::tolm::test::param_name(c.key + " " + c.account.value_or(""), info.index);
    });

TEST(Presets, TableHasSixRowsInOrder) {
  std::vector<std::string_view> ids;
  for (const auto& p : presets::all()) ids.push_back(p.id);
  EXPECT_EQ(ids, (std::vector<std::string_view>{"wasabi", "b2", "r2", "r2-eu", "hetzner", "aws"}));
  // "r2-eu" must match its own row, not "r2" with a region of "eu"; the empty second element shows
  // that no region was split off.
  auto r2eu = presets::resolve("r2-eu");
  ASSERT_TRUE(r2eu.has_value());
  EXPECT_EQ(r2eu->first->id, "r2-eu");
  EXPECT_FALSE(r2eu->second.has_value());
}

// The interactive values are upper bounds, not replacements: the default 8 attempts drop to 3, but
// settings already below the caps, such as 2 attempts or a 3s connect time-out, stay as they are.
TEST(Interactive, CapsAttemptsAndTimeOuts) {
  auto config = S3Config::make("https://s3.example.com", "us-east-1", "b-1");
  auto quick = S3Config::interactive(config);
  EXPECT_EQ(quick.attempts, 3u);
  EXPECT_EQ(quick.connect_timeout, 5s);
  EXPECT_EQ(quick.timeout, 10s);
  config.attempts = 2;
  config.connect_timeout = 3s;
  config.timeout = 4s;
  quick = S3Config::interactive(config);
  EXPECT_EQ(quick.attempts, 2u);
  EXPECT_EQ(quick.connect_timeout, 3s);
  EXPECT_EQ(quick.timeout, 4s);
}

S3Credentials creds() { return {"AKID", SecretString(std::string("very-secret-key"))}; }

struct MakeCase {
  std::string name;
  std::string endpoint;
  std::string bucket;
  std::string error;  // empty: accepted
  bool allow_http = false;
  // The last two fields have defaults, so a row names them only when it tests plain http or the
  // part size.
  std::uint64_t part = 67108864;
};
class MakeSink : public ::testing::TestWithParam<MakeCase> {};

TEST_P(MakeSink, ValidatesSettings) {
  const auto& c = GetParam();
  auto config = S3Config::make(c.endpoint, "us-east-1", c.bucket);
  config.allow_http = c.allow_http;
  config.part_size = c.part;
  auto sink = S3Sink::make(config, creds());
  if (c.error.empty()) {
    EXPECT_TRUE(sink.has_value()) << sink.error().message();
  } else {
    ASSERT_FALSE(sink.has_value());
    EXPECT_EQ(sink.error().message(), "invalid configuration: " + c.error);
  }
}

// Bucket names of 2 and 64 characters fall just outside the accepted lengths. The part size limit
// is 5 * 1048576 = 5242880 bytes, tried exactly and one byte below. Plain http passes for loopback
// hosts, while a private address needs allow_http. "/?" is refused although its query is empty, so
// the question mark alone counts, and a user name in the URL gets the same message.
INSTANTIATE_TEST_SUITE_P(
    Settings, MakeSink,
    ::testing::Values(
        MakeCase{"ok", "https://s3.example.com", "a.b-c", ""},
        MakeCase{"bucket_too_short", "https://s3.example.com", "ab", "invalid bucket name"},
        MakeCase{"bucket_too_long", "https://s3.example.com", std::string(64, 'a'), "invalid bucket name"},
        MakeCase{"bucket_leading_dash", "https://s3.example.com", "-abc", "invalid bucket name"},
        MakeCase{"bucket_trailing_dash", "https://s3.example.com", "abc-", "invalid bucket name"},
        MakeCase{"bucket_upper", "https://s3.example.com", "aBc", "invalid bucket name"},
        MakeCase{"bucket_double_dot", "https://s3.example.com", "a..b", "invalid bucket name"},
        MakeCase{"part_too_small", "https://s3.example.com", "abc", "part size must be at least 5 MiB", false, 5242879},
        MakeCase{"part_minimum", "https://s3.example.com", "abc", "", false, 5242880},
        MakeCase{"not_a_url", "not a url", "abc", "invalid endpoint URL"},
        MakeCase{"ftp", "ftp://s3.example.com", "abc", "endpoint must be http(s)"},
        MakeCase{"http_loopback_v4", "http://127.0.0.1:9000", "abc", ""},
        MakeCase{"http_loopback_v6", "http://[::1]:9000", "abc", ""},
        MakeCase{"http_localhost", "http://localhost", "abc", ""},
        MakeCase{"http_private", "http://192.168.1.5:9000", "abc",
                 "plain http endpoint (use https or allow it explicitly)"},
        MakeCase{"http_private_allowed", "http://192.168.1.5:9000", "abc", "", true},
        MakeCase{"path", "https://s3.example.com/sub", "abc", "endpoint must not have a path or query"},
        MakeCase{"query", "https://s3.example.com/?x=1", "abc", "endpoint must not have a path or query"},
        MakeCase{"empty_query", "https://s3.example.com/?", "abc", "endpoint must not have a path or query"},
        MakeCase{"user", "https://me@s3.example.com", "abc", "endpoint must not have a path or query"}),
    [](const auto& info) { return info.param.name; });

// One message covers both settings; the empty region triggers it here.
TEST(MakeSink, RegionAndAccessKeyAreRequired) {
  auto sink = S3Sink::make(S3Config::make("https://s3.example.com", "", "abc"), creds());
  ASSERT_FALSE(sink.has_value());
  EXPECT_EQ(sink.error().message(), "invalid configuration: region and access key are required");
}

TEST(Addressing, PathAndVirtualHostUrls) {
  auto config = S3Config::make("https://s3.example.com:8443", "us-east-1", "backup-1");
  auto path_style = S3Sink::make(config, creds());
  ASSERT_TRUE(path_style.has_value());
  EXPECT_EQ(path_style->target().host, "s3.example.com:8443");
  // url() returns the full URL and the path without host or query. Slashes in a key stay as
  // separators, while the space becomes %20.
  auto [url, canonical] = path_style->url("tolm/a b.mbox", {});
  EXPECT_EQ(url, "https://s3.example.com:8443/backup-1/tolm/a%20b.mbox");
  EXPECT_EQ(canonical, "/backup-1/tolm/a%20b.mbox");
  // Without a key the URL addresses the bucket itself. In a query value the slash is encoded as
  // %2F, unlike in the path.
  auto bucket_level = path_style->url(std::nullopt, {{"list-type", "2"}, {"prefix", "tolm/"}});
  EXPECT_EQ(bucket_level.first, "https://s3.example.com:8443/backup-1?list-type=2&prefix=tolm%2F");
  EXPECT_EQ(bucket_level.second, "/backup-1");

  // 443 is the default port for https, so it disappears from the host, whereas 8443 above had to
  // stay.
  config.endpoint = "https://s3.example.com:443";
  config.virtual_host = true;
  auto vhost = S3Sink::make(config, creds());
  ASSERT_TRUE(vhost.has_value());
  EXPECT_EQ(vhost->target().host, "backup-1.s3.example.com");
  EXPECT_EQ(vhost->url("tolm/a b.mbox", {}).first, "https://backup-1.s3.example.com/tolm/a%20b.mbox");
  // With the bucket in the host name, the bucket-level path is just the root.
  EXPECT_EQ(vhost->url(std::nullopt, {{"versioning", ""}}).second, "/");

  // virtual_host is still true, yet a bucket with a dot falls back to path addressing. A wildcard
  // TLS certificate matches a single label, so *.s3.example.com wouldn't cover
  // dotted.bucket.s3.example.com.
  config.bucket = "dotted.bucket";
  auto dotted = S3Sink::make(config, creds());
  ASSERT_TRUE(dotted.has_value());
  EXPECT_EQ(dotted->target().host, "s3.example.com");
  EXPECT_EQ(dotted->target().path_prefix, "/dotted.bucket");
}

TEST(Loopback, RecognisesOnlyLoopbackHosts) {
  for (auto host : {"localhost", "127.0.0.1", "127.9.8.7", "::1", "[::1]"}) EXPECT_TRUE(is_loopback(host)) << host;
  for (auto host : {"10.0.0.1", "localhost.example.com", "::2", "[::]", "128.0.0.1"}) {
    EXPECT_FALSE(is_loopback(host)) << host;
  }
}

// The upper bound starts at 1s, doubles with each n and stops at 60s. The fraction picks a point
// between half that bound and all of it: n = 5 gives 16s to 32s, and n = 6 would reach 64s but is
// cut to 60s, giving 30s to 60s.
TEST(RetryWait, JitteredExponentialBackOffWithCapAndRetryAfter) {
  auto config = S3Config::make("https://x", "r", "abc");
  struct Row {
    std::uint32_t n;
    std::chrono::nanoseconds low, high;
  };
  for (auto row : {Row{0, 500ms, 1s}, Row{1, 1s, 2s}, Row{2, 2s, 4s}, Row{5, 16s, 32s}, Row{6, 30s, 60s},
                   Row{40, 30s, 60s}}) {
    EXPECT_EQ(config.retry_wait(row.n, std::nullopt, 0.0), row.low) << row.n;
    EXPECT_EQ(config.retry_wait(row.n, std::nullopt, 1.0), row.high) << row.n;
    EXPECT_EQ(config.retry_wait(row.n, std::nullopt, 7.0), row.high) << "fraction clamped";
  }
  EXPECT_EQ(config.retry_wait(1, 120s, 0.5), 60s) << "Retry-After capped at retry_max";
  // For n = 1 the range is 1s to 2s, so a fraction of 0.5 gives 1.5s, and a shorter server hint
  // leaves that untouched.
  EXPECT_EQ(config.retry_wait(1, 0s, 0.5), 1500ms) << "Retry-After 0 never shortens the wait";
}

struct ClassifyCase {
  std::uint16_t status;
  std::string code;
  std::string expected;  // debug form
};
class Classify : public ::testing::TestWithParam<ClassifyCase> {};
TEST_P(Classify, MapsStatusAndCode) {
  // Comparing the debug form checks the error kind and the fields it carries in one go.
  EXPECT_EQ(classify(GetParam().status, GetParam().code).debug(), GetParam().expected)
      << GetParam().status << " " << GetParam().code;
}
// The code from the answer can outweigh the status: SlowDown means Unavailable even with 403 or
// 500, and its text keeps saying HTTP 503. A 404 is NotFound with an empty code or NoSuchKey, but
// a missing bucket has its own kind and NoSuchUpload stays Rejected. A 403 is AccessDenied only
// when the code is empty or says so; signature and clock errors become Auth, and an unlisted code
// is Rejected with both values kept.
INSTANTIATE_TEST_SUITE_P(
    Answers, Classify,
    ::testing::Values(ClassifyCase{404, "NoSuchBucket", "NoSuchBucket"},
                      ClassifyCase{404, "NoSuchUpload", "Rejected { status: 404, code: \"NoSuchUpload\" }"},
                      ClassifyCase{404, "NoSuchKey", "NotFound"}, ClassifyCase{404, "", "NotFound"},
                      ClassifyCase{403, "SignatureDoesNotMatch", "Auth { code: \"SignatureDoesNotMatch\" }"},
                      ClassifyCase{403, "RequestTimeTooSkewed", "Auth { code: \"RequestTimeTooSkewed\" }"},
                      ClassifyCase{400, "AuthorizationHeaderMalformed",
                                   "WrongRegion { code: \"AuthorizationHeaderMalformed\" }"},
                      ClassifyCase{301, "", "WrongRegion { code: \"\" }"},
                      ClassifyCase{307, "TemporaryRedirect", "WrongRegion { code: \"TemporaryRedirect\" }"},
                      ClassifyCase{403, "", "AccessDenied"}, ClassifyCase{403, "AccessDenied", "AccessDenied"},
                      ClassifyCase{403, "SlowDown", "Unavailable(\"server busy or throttling (HTTP 503)\")"},
                      ClassifyCase{403, "AccountProblem", "Rejected { status: 403, code: \"AccountProblem\" }"},
                      ClassifyCase{429, "", "Unavailable(\"too many requests (HTTP 429)\")"},
                      ClassifyCase{503, "", "Unavailable(\"server busy or throttling (HTTP 503)\")"},
                      ClassifyCase{500, "SlowDown", "Unavailable(\"server busy or throttling (HTTP 503)\")"},
                      ClassifyCase{500, "", "Rejected { status: 500, code: \"\" }"}),
    [](const auto& info) {
      const auto& c = info.param;
      return ::tolm::test::param_name(std::to_string(c.status) + " " + c.code, info.index);
    });

// Not every 5xx is worth repeating: 501 is excluded, while the non-standard 599 is included. Of
// the 4xx statuses tried, only 408 and 429 qualify.
TEST(Retry, TransientStatusesOnly) {
  for (int status : {408, 429, 500, 502, 503, 504, 599}) EXPECT_TRUE(is_retryable_status(status)) << status;
  for (int status : {200, 301, 400, 403, 404, 409, 501}) EXPECT_FALSE(is_retryable_status(status)) << status;
}

// A date is turned into the time left from the given now, so 22:13:50 yields 30s. A date already
// past yields zero, not nullopt, which is kept for text that can't be parsed. Spaces around a
// number and a leading plus sign are tolerated, but a control character is not.
TEST(RetryAfter, SecondsDatesAndGarbage) {
  auto now = std::chrono::system_clock::from_time_t(1700000000);  // Tue, 14 Nov 2023 22:13:20 GMT
  EXPECT_EQ(parse_retry_after(" 120 ", now), std::chrono::nanoseconds(120s));
  EXPECT_EQ(parse_retry_after("+3", now), std::chrono::nanoseconds(3s));
  EXPECT_EQ(parse_retry_after("Tue, 14 Nov 2023 22:13:50 GMT", now), std::chrono::nanoseconds(30s));
  EXPECT_EQ(parse_retry_after("Tue, 14 Nov 2023 22:00:00 GMT", now), std::chrono::nanoseconds(0));
  EXPECT_EQ(parse_retry_after("soon", now), std::nullopt);
  EXPECT_EQ(parse_retry_after("1\x01", now), std::nullopt);
}

TEST(TextHelpers, UnquoteBase64AndPartSize) {
  EXPECT_EQ(unquote("\"abc\""), "abc");
  EXPECT_EQ(unquote("abc"), "abc");
  EXPECT_EQ(base64(std::vector<std::uint8_t>{}), "");
  // Three bytes fill one group of four characters; the leftover "b" needs two padding signs.
  EXPECT_EQ(base64(std::vector<std::uint8_t>{'f', 'o', 'o', 'b'}), "Zm9vYg==");
  constexpr std::uint64_t MiB = 1048576;
  // S3 allows at most 10,000 parts per upload. 64 MiB * 10,000 is exactly 671088640000, so the
  // configured size still fits. 1 TiB needs about 104.86 MiB per part and 5 TiB about 524.29,
  // which round up to 105 and 525 whole MiB.
  EXPECT_EQ(part_size(671088640000ULL, 64 * MiB), 64 * MiB);
  EXPECT_EQ(part_size(1099511627776ULL, 64 * MiB), 105 * MiB);
  EXPECT_EQ(part_size(5497558138880ULL, 64 * MiB), 525 * MiB);
  // Rounding to whole MiB applies even when the object is tiny: one byte over 5 MiB becomes 6 MiB.
  EXPECT_EQ(part_size(100, 5 * MiB + 1), 6 * MiB);
}

}  // namespace
}  // namespace tolm::sinks::s3
