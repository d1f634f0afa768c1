// Signature Version 4: the published S3 examples (examplebucket, 24 May
// 2013) reproduce exactly, and the encoding rules hold.
#include "sinks/s3/sigv4.h"

#include <gtest/gtest.h>

#include "sinks/sink/hex.h"

namespace tolm::sinks::s3::sigv4 {
namespace {

std::chrono::system_clock::time_point may_24_2013() {
  return std::chrono::system_clock::from_time_t(1369353600);  // 2013-05-24T00:00:00Z
}

constexpr std::string_view kAccess = "AKIAIOSFODNN7EXAMPLE";
constexpr std::string_view kSecret = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";

struct Vector {
  std::string name;
  std::string method;
  std::string path;
  Pairs query;
  Pairs headers;  // without x-amz-date / x-amz-content-sha256
  std::string payload_hash;
  std::string canonical_request;
  std::string signature;
};

class PublishedVectors : public ::testing::TestWithParam<Vector> {};

TEST_P(PublishedVectors, CanonicalRequestStringToSignAndSignature) {
  const auto& v = GetParam();
  Pairs headers = v.headers;
  headers.emplace_back("host", "examplebucket.s3.amazonaws.com");
  headers.emplace_back("x-amz-date", amz_date(may_24_2013()));
  headers.emplace_back("x-amz-content-sha256", v.payload_hash);
  Signer signer{kAccess, kSecret, "us-east-1"};
  RequestView view{v.method, v.path, v.query, headers, v.payload_hash};
  EXPECT_EQ(signer.canonical_request(view), v.canonical_request);
  EXPECT_EQ(signer.string_to_sign(view, may_24_2013()),
            "AWS4-HMAC-SHA256\n20130524T000000Z\n20130524/us-east-1/s3/aws4_request\n" +
                hex(sha256(v.canonical_request)));
  EXPECT_EQ(signer.signature(view, may_24_2013()), v.signature);
  auto auth = signer.authorization(view, may_24_2013());
  EXPECT_TRUE(auth.starts_with("AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
                               "SignedHeaders="))
      << auth;
  EXPECT_TRUE(auth.ends_with(", Signature=" + v.signature)) << auth;
  EXPECT_EQ(auth.find(kSecret), std::string::npos);
}

const std::string kEmpty(kEmptyPayloadHash);
const std::string kWelcomeHash = "44ce7dd67c959e0d3524ffac1771dfbba87d2b6b4b4e99e42034a8b803f8b072";

INSTANTIATE_TEST_SUITE_P(
    Aws, PublishedVectors,
    ::testing::Values(
        Vector{"get_object_range",
               "GET",
               "/test.txt",
               {},
               {{"range", "bytes=0-9"}},
               kEmpty,
               "GET\n/test.txt\n\nhost:examplebucket.s3.amazonaws.com\nrange:bytes=0-9\nx-amz-content-sha256:" + kEmpty +
                   "\nx-amz-date:20130524T000000Z\n\nhost;range;x-amz-content-sha256;x-amz-date\n" + kEmpty,
               "f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41"},
        Vector{"put_object",
               "PUT",
               "/" + uri_encode("test$file.text", true),
               {},
               {{"Date", "Fri, 24 May 2013 00:00:00 GMT"}, {"x-amz-storage-class", "REDUCED_REDUNDANCY"}},
               kWelcomeHash,
               "PUT\n/test%24file.text\n\ndate:Fri, 24 May 2013 00:00:00 GMT\nhost:examplebucket.s3.amazonaws.com\n"
               "x-amz-content-sha256:" + kWelcomeHash +
                   "\nx-amz-date:20130524T000000Z\nx-amz-storage-class:REDUCED_REDUNDANCY\n\n"
                   "date;host;x-amz-content-sha256;x-amz-date;x-amz-storage-class\n" + kWelcomeHash,
               "98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd"},
        Vector{"get_bucket_lifecycle",
               "GET",
               "/",
               {{"lifecycle", ""}},
               {},
               kEmpty,
               "GET\n/\nlifecycle=\nhost:examplebucket.s3.amazonaws.com\nx-amz-content-sha256:" + kEmpty +
                   "\nx-amz-date:20130524T000000Z\n\nhost;x-amz-content-sha256;x-amz-date\n" + kEmpty,
               "fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543"},
        Vector{"list_objects",
               "GET",
               "/",
               {{"prefix", "J"}, {"max-keys", "2"}},
               {},
               kEmpty,
               "GET\n/\nmax-keys=2&prefix=J\nhost:examplebucket.s3.amazonaws.com\nx-amz-content-sha256:" + kEmpty +
                   "\nx-amz-date:20130524T000000Z\n\nhost;x-amz-content-sha256;x-amz-date\n" + kEmpty,
               "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7"}),
    [](const auto& info) { return info.param.name; });

TEST(UriEncode, EncodesByteByByteWithUpperCaseHex) {
  EXPECT_EQ(uri_encode("tolm/a b+c%d/é~_.-", true), "tolm/a%20b%2Bc%25d/%C3%A9~_.-");
  EXPECT_EQ(uri_encode("tolm/", false), "tolm%2F");
}

TEST(CanonicalQuery, SortsByNameThenValueAndKeepsEmptyValues) {
  EXPECT_EQ(canonical_query({{"uploadId", "x"}, {"partNumber", "3"}}), "partNumber=3&uploadId=x");
  EXPECT_EQ(canonical_query({{"versioning", ""}}), "versioning=");
  EXPECT_EQ(canonical_query({{"list-type", "2"}, {"prefix", "tolm/"}}), "list-type=2&prefix=tolm%2F");
  EXPECT_EQ(canonical_query({{"a", "2"}, {"a", "1"}}), "a=1&a=2");
  EXPECT_EQ(canonical_query({}), "");
}

TEST(NormalizeValue, CollapsesInnerRunsAndTrimsEnds) {
  EXPECT_EQ(normalize_value("  a   b \t c  "), "a b c");
  EXPECT_EQ(normalize_value(""), "");
}

TEST(Signer, RequestWithoutBodyHeadersOrQuerySignsTheThreeStandardHeaders) {
  Pairs headers{{"host", "h"}, {"x-amz-content-sha256", std::string(kEmptyPayloadHash)}, {"x-amz-date", "20260115T093005Z"}};
  Pairs query;
  Signer signer{"AK", "SECRET", "eu-west-1"};
  RequestView view{"GET", "/b/k", query, headers, kEmptyPayloadHash};
  EXPECT_EQ(signer.canonical_request(view),
            "GET\n/b/k\n\nhost:h\nx-amz-content-sha256:" + std::string(kEmptyPayloadHash) +
                "\nx-amz-date:20260115T093005Z\n\nhost;x-amz-content-sha256;x-amz-date\n" +
                std::string(kEmptyPayloadHash));
}

TEST(Signer, ASecondLaterGivesADifferentSignature) {
  auto t = may_24_2013();
  auto sign_at = [&](std::chrono::system_clock::time_point when) {
    Pairs headers{{"host", "h"}, {"x-amz-date", amz_date(when)}};
    Pairs query;
    return Signer{"AK", "S", "us-east-1"}.signature({"GET", "/", query, headers, kEmptyPayloadHash}, when);
  };
  EXPECT_NE(sign_at(t), sign_at(t + std::chrono::seconds(1)));
  EXPECT_EQ(amz_date(t + std::chrono::seconds(1)), "20130524T000001Z");
}

TEST(Hmac, LongKeysAreHashedFirst) {
  // RFC 4231 test case 6: a 131-byte key.
  std::vector<std::uint8_t> key(131, 0xaa);
  EXPECT_EQ(hex(hmac(key, "Test Using Larger Than Block-Size Key - Hash Key First")),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

}  // namespace
}  // namespace tolm::sinks::s3::sigv4
