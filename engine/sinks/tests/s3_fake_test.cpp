// The S3 destination against the scripted server: request shapes, retries,
// time-outs, multipart failures and aborts, probes and the write test.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fake_s3.h"
#include "sink_test_support.h"
#include "sinks/s3/s3_sink.h"
#include "sinks/sink/any_sink.h"
#include "sinks/sink/hex.h"

namespace tolm::sinks::s3 {
namespace {

using namespace std::chrono_literals;
using test::FakeReply;
using test::FakeRequest;
using test::FakeS3;

// Signing and the leak checks share this one constant: the fake server's records, the error texts
// and the captured logs are all searched for exactly the text the sink was given, so a change here
// keeps both sides in step.
constexpr std::string_view kSecret = "s3cr3t-Key/never+shown";

// Baseline for the tests that talk to the fake server. The 1 ms base keeps retries from slowing
// the suite, while the 5 s ceiling still leaves room for the one-second Retry-After that
// RetryAfterSecondsIsHonoured measures.
S3Config quick_config(const FakeS3& server) {
  auto config = S3Config::make(server.endpoint(), "eu-test-1", "bucket");
  config.retry_base = 1ms;
  config.retry_max = 5s;
  // Generous enough for a loaded machine; the time-out tests shorten it.
  config.timeout = 5s;
  config.connect_timeout = 2s;
  // S3RetryExhausted counts on this number: its expectation of three requests has to change
  // together with it.
  config.attempts = 3;
  // Threshold and part size are both 5 MiB (5242880 bytes), so the 11 MiB archive used by the
  // multipart tests goes out as parts of 5, 5 and 1 MiB.
  config.multipart_threshold = 5 * 1048576;
  config.part_size = 5 * 1048576;
  return config;
}

// Goes through make rather than connect because make sends nothing to the server. The request
// counts and indexes in the tests can therefore start at the operation under test, with no probes
// in front of it.
S3Sink make_sink(const S3Config& config) {
  auto sink = S3Sink::make(config, S3Credentials{"AKTEST", SecretString(kSecret)});
  EXPECT_TRUE(sink.has_value());
  return std::move(*sink);
}

// Recomputes the signature of a recorded request, as a server would.
void expect_valid_signature(const FakeRequest& r, std::string_view host) {
  // The recorded query is still percent-encoded, so it is split and decoded into the name and
  // value pairs that the signer takes. For example "partNumber=1&uploadId=up-1" becomes
  // (partNumber, 1) and (uploadId, up-1), and "uploads=" becomes (uploads, empty). An empty query
  // gives no pairs at all.
  sigv4::Pairs query;
  std::size_t start = 0;
  while (!r.query.empty() && start <= r.query.size()) {
    auto amp = r.query.find('&', start);
    auto part = r.query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    auto eq = part.find('=');
    auto decode = [](std::string s) {
      std::string out;
      for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() + 0 + 1) {
          out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
          i += 2;
        } else {
          out.push_back(s[i]);
        }
      }
      return out;
    };
    // A part without "=" counts as a name with an empty value. In that case eq is npos, and
    // substr(0, npos) yields the whole part as the name.
    query.emplace_back(decode(part.substr(0, eq)), decode(eq == std::string::npos ? "" : part.substr(eq + 1)));
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  auto auth = r.header("authorization");
  auto signed_at = auth.find("SignedHeaders=");
  // Takes the text between "SignedHeaders=" (14 characters) and the next comma. Using the client's
  // own list, in its own order, means exactly those headers enter the recomputed signature that
  // the client claims to have signed.
  auto names = auth.substr(signed_at + 14, auth.find(',', signed_at) - signed_at - 14);
  sigv4::Pairs headers;
  std::size_t n0 = 0;
  while (n0 <= names.size()) {
    auto semi = names.find(';', n0);
    auto name = names.substr(n0, semi == std::string::npos ? std::string::npos : semi - n0);
    // The host value comes from the caller instead of the recording, so a client that signed for a
    // different host than the test expects fails the comparison.
    headers.emplace_back(name, name == "host" ? std::string(host) : r.header(name));
    if (semi == std::string::npos) break;
    n0 = semi + 1;
  }
  // The signing time is read back from the request, not from the clock, or the result would depend
  // on when the check runs. The header is in UTC, hence timegm; mktime would shift it by the local
  // time zone.
  std::tm tm{};
  auto date = r.header("x-amz-date");
  ::strptime(date.c_str(), "%Y%m%dT%H%M%SZ", &tm);
  auto when = std::chrono::system_clock::from_time_t(::timegm(&tm));
  sigv4::Signer signer{"AKTEST", kSecret, "eu-test-1"};
  auto expected = signer.authorization({r.method, r.path, query, headers, r.header("x-amz-content-sha256")}, when);
  // The whole Authorization value is compared, so the credential part and the header list must
  // match as well as the signature itself.
  EXPECT_EQ(auth, expected) << r.raw_head;
  EXPECT_EQ(r.raw_head.find(kSecret), std::string::npos);
}

TEST(S3Transcript, SinglePutSendsSignedHeadersAndBody) {
  FakeS3 server([](const FakeRequest&) {
    // The "null" version id is what S3 reports for an object stored without versioning. The sink
    // must turn it into an absent version, not the text "null", and must strip the quotes from the
    // ETag.
    return FakeReply{200, {{"ETag", "\"abc\""}, {"x-amz-version-id", "null"}}, "", false, {}};
  });
  auto sink = make_sink(quick_config(server));
  auto object = sink.put("tolm/a b.mbox", Body::bytes(test::to_bytes("hello")), {});
  ASSERT_TRUE(object.has_value()) << object.error().message();
  EXPECT_EQ(object->etag, "abc");
  EXPECT_FALSE(object->version_id.has_value());
  EXPECT_EQ(object->sha256, sha256("hello"));

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  auto host = server.endpoint().substr(7);
  // Pins the path-style address: the bucket comes first, the slash in the key stays a separator
  // and the space becomes %20. It also requires Host to be the first header after the request
  // line.
  EXPECT_TRUE(r.raw_head.starts_with("PUT /bucket/tolm/a%20b.mbox HTTP/1.1\r\nHost: " + host + "\r\n")) << r.raw_head;
  EXPECT_EQ(r.header("content-type"), "application/octet-stream");
  EXPECT_EQ(r.header("content-md5"), "XUFAKrxLKna5cZ2REBfFkg==");
  EXPECT_EQ(r.header("x-amz-meta-tolm-sha256"), hex(sha256("hello")));
  EXPECT_EQ(r.header("x-amz-content-sha256"), hex(sha256("hello")));
  EXPECT_EQ(r.header("content-length"), "5");
  // The names must be in sorted order, as Signature Version 4 demands. The trailing comma in the
  // expected text closes the list, so an additional signed header at its end would fail the check
  // too.
  EXPECT_TRUE(r.header("authorization").find("SignedHeaders=content-md5;content-type;host;x-amz-content-sha256;"
                                              "x-amz-date;x-amz-meta-tolm-sha256,") != std::string::npos)
      << r.header("authorization");
  // An Expect header would make the client hold back the body while it waits for an interim
  // answer, so it must be absent.
  EXPECT_EQ(r.header("expect"), "");
  EXPECT_EQ(r.body, "hello");
  expect_valid_signature(r, host);
}

// An empty body still needs an explicit length of 0 and a digest in its metadata. It must also
// take the single PUT path, since there would be no part to upload.
TEST(S3Transcript, EmptyFileIsOnePutWithZeroLength) {
  FakeS3 server([](const FakeRequest&) { return FakeReply{200, {{"ETag", "\"e\""}}, "", false, {}}; });
  auto sink = make_sink(quick_config(server));
  test::TempDir dir;
  test::write_file(dir.path / "empty", "");
  auto object = sink.put("empty", Body::file(dir.path / "empty"), {});
  ASSERT_TRUE(object.has_value()) << object.error().message();
  auto r = server.requests().at(0);
  EXPECT_EQ(r.method, "PUT");
  EXPECT_EQ(r.header("content-length"), "0");
  EXPECT_EQ(r.header("content-md5"), "1B2M2Y8AsgTpgAmY7PhCfg==");
  EXPECT_EQ(r.header("x-amz-meta-tolm-sha256"), std::string(sigv4::kEmptyPayloadHash));
}

// The back-off base is only 1 ms here, so a wait of about a second can come from nothing but the
// header. The first call gets 503 and the second succeeds, which gives two requests in total.
TEST(S3Retry, RetryAfterSecondsIsHonoured) {
  std::atomic<int> calls{0};
  FakeS3 server([&](const FakeRequest&) {
    if (calls++ == 0) return FakeReply{503, {{"Retry-After", "1"}}, "", false, {}};
    return FakeReply{200, {}, "", false, {}};
  });
  auto sink = make_sink(quick_config(server));
  test::LogCapture log;
  auto started = std::chrono::steady_clock::now();
  auto removed = sink.remove("k", std::nullopt);
  ASSERT_TRUE(removed.has_value()) << removed.error().message();
  // The bound is 950 ms and not the full second, to leave a little slack for timer precision.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 950ms);
  EXPECT_EQ(server.requests().size(), 2u);
  // Without this flag the loop would pass silently if the retry message were never logged or its
  // wording changed. The attempt field holds the number of the attempt that failed, so it is 1
  // here.
  bool logged = false;
  for (const auto& e : log.events()) {
    if (e.message != "s3 request failed, retrying") continue;
    logged = true;
    EXPECT_EQ(e.fields, (decltype(e.fields){{"attempt", std::uint64_t{1}}, {"wait_ms", std::uint64_t{1000}},
                                             {"retry_after", true}}));
  }
  EXPECT_TRUE(logged);
}

// A date that has already passed asks for no wait at all. The sink must then keep its own back-off
// instead of retrying immediately.
TEST(S3Retry, RetryAfterDateInThePastNeverShortensTheBackOff) {
  std::atomic<int> calls{0};
  FakeS3 server([&](const FakeRequest&) {
    if (calls++ == 0) return FakeReply{429, {{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}}, "", false, {}};
    return FakeReply{204, {}, "", false, {}};
  });
  auto config = quick_config(server);
  // The base is raised from 1 ms so that the back-off becomes measurable: the shortest allowed
  // first wait is half of 200 ms, which is the 100 ms checked below.
  config.retry_base = 200ms;
  auto sink = make_sink(config);
  auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(sink.remove("k", std::nullopt).has_value());
  auto elapsed = std::chrono::steady_clock::now() - started;
  EXPECT_GE(elapsed, 100ms) << "half of the first back-off step at least";
}

// One server answer that is repeated for every attempt, with the debug text of the error that must
// remain once the attempts are used up. The name becomes the suffix of the generated test.
struct ExhaustCase {
  std::string name;
  int status;
  std::string code;
  std::string expected;
};
class S3RetryExhausted : public ::testing::TestWithParam<ExhaustCase> {};

TEST_P(S3RetryExhausted, StopsAfterTheConfiguredAttempts) {
  const auto& c = GetParam();
  FakeS3 server([&](const FakeRequest&) { return FakeReply::error(c.status, c.code); });
  auto sink = make_sink(quick_config(server));
  auto result = sink.list("k");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().debug(), c.expected);
  // Three requests means the first try plus two retries, following the attempts value in
  // quick_config.
  EXPECT_EQ(server.requests().size(), 3u);
}

// A 500 keeps the server's error code in the result. For 503 the outcome is the same with and
// without a code: an empty one and SlowDown both end as Unavailable with the same text.
INSTANTIATE_TEST_SUITE_P(
    Statuses, S3RetryExhausted,
    ::testing::Values(ExhaustCase{"internal", 500, "InternalError", "Rejected { status: 500, code: \"InternalError\" }"},
                      ExhaustCase{"unavailable", 503, "", "Unavailable(\"server busy or throttling (HTTP 503)\")"},
                      ExhaustCase{"slow_down", 503, "SlowDown", "Unavailable(\"server busy or throttling (HTTP 503)\")"},
                      ExhaustCase{"too_many", 429, "", "Unavailable(\"too many requests (HTTP 429)\")"}),
    [](const auto& info) { return info.param.name; });

// The counterpart of ExhaustCase for answers that a retry cannot improve. It holds a whole reply
// because some cases depend on headers or on an empty body.
struct FinalCase {
  std::string name;
  FakeReply reply;
  std::string expected;
};
class S3NotRetried : public ::testing::TestWithParam<FinalCase> {};

TEST_P(S3NotRetried, IsClassifiedAfterOneRequest) {
  FakeS3 server([&](const FakeRequest&) { return GetParam().reply; });
  auto sink = make_sink(quick_config(server));
  auto result = sink.get("k");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().debug(), GetParam().expected);
  // The fake would give the same answer again, so the error alone could not reveal a retry; only
  // the request count does.
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(result.error().message().find(std::string(kSecret)), std::string::npos);
}

// The code in the body separates answers that share a status: 403 becomes AccessDenied when the
// body is empty but Auth for clock skew or a bad signature, and 404 splits into NoSuchBucket and
// NotFound. The 307 case points its Location at a port where nothing is expected to listen, so
// following the redirect would give a connection failure instead of WrongRegion.
INSTANTIATE_TEST_SUITE_P(
    Answers, S3NotRetried,
    ::testing::Values(
        FinalCase{"moved_with_region",
                  FakeReply{301, {{"x-amz-bucket-region", "eu-west-3"}}, "<Error><Code>PermanentRedirect</Code></Error>", false, {}},
                  "WrongRegion { code: \"PermanentRedirect\" }"},
        FinalCase{"temporary_redirect",
                  FakeReply{307, {{"Location", "http://127.0.0.1:1/elsewhere"}, {"x-amz-bucket-region", "eu-west-3"}}, "", false, {}},
                  "WrongRegion { code: \"\" }"},
        FinalCase{"forbidden_empty_body", FakeReply{403, {}, "", false, {}}, "AccessDenied"},
        FinalCase{"clock_skew", FakeReply::error(403, "RequestTimeTooSkewed"), "Auth { code: \"RequestTimeTooSkewed\" }"},
        FinalCase{"bad_signature", FakeReply::error(403, "SignatureDoesNotMatch"),
                  "Auth { code: \"SignatureDoesNotMatch\" }"},
        FinalCase{"no_bucket", FakeReply::error(404, "NoSuchBucket"), "NoSuchBucket"},
        FinalCase{"no_key", FakeReply::error(404, "NoSuchKey"), "NotFound"}),
    [](const auto& info) { return info.param.name; });

TEST(S3Timeouts, AnswerSlowerThanTheReadTimeOutIsRetriedThenFails) {
  FakeS3 server([](const FakeRequest&) { return FakeReply{200, {}, "late", false, 2000ms}; });
  auto config = quick_config(server);
  config.attempts = 2;
  config.timeout = 400ms;
  auto sink = make_sink(config);
  auto started = std::chrono::steady_clock::now();
  auto result = sink.get("k");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), SinkErrorKind::Network);
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3500ms) << "each attempt cut by the 400 ms read time-out, not the 2 s answer";
}

TEST(S3Timeouts, StalledResponseBodyEndsTheStreamWithAnError) {
  FakeS3 server([](const FakeRequest&) {
    // With the fourth member set, the fake stops partway: of the 200000 bytes announced, 100000
    // arrive and then nothing more.
    return FakeReply{200, {}, test::random_text(200000, 1), true, {}};
  });
  auto config = quick_config(server);
  config.timeout = 400ms;
  auto sink = make_sink(config);
  auto stream = sink.get("k");
  // The call itself succeeds because the response head arrived in time. The time-out can only
  // surface later, while the stream is being read, so callers have to check the stream for an
  // error as well as the call.
  ASSERT_TRUE(stream.has_value()) << stream.error().message();
  auto drained = test::drain(std::move(*stream));
  ASSERT_TRUE(drained.error.has_value());
  EXPECT_EQ(drained.error->message(), "network error: timed out reading the response");
  // Bytes received before the stall are still delivered ahead of the error, so a caller may
  // already hold partial content when the failure arrives.
  EXPECT_EQ(drained.bytes.size(), 100000u);
}

// Covers the sending direction: the server takes the request head but leaves the body unread, and
// the client must notice that its writes make no progress.
TEST(S3Timeouts, UploadThatTheServerStopsReadingIsStalledAndRetried) {
  FakeS3 server([](const FakeRequest&) { return FakeReply{200, {{"ETag", "\"x\""}}, "", false, {}}; });
  server.stop_reading_bodies(true);
  auto config = quick_config(server);
  config.attempts = 2;
  config.timeout = 400ms;
  auto sink = make_sink(config);
  // The body has to be far larger than the socket buffers can absorb. A small one would be written
  // completely into them and the upload would never stall.
  auto result = sink.put("big", Body::bytes(test::to_bytes(test::random_text(48 * 1048576, 2))), {});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "network error: upload stalled: timed out");
  EXPECT_EQ(server.requests().size(), 2u);
}

// Uses no fake server: port 1 on the loopback address is expected to refuse the connection. The
// config is built directly, so only the retry settings are shortened and the time-outs keep their
// defaults.
TEST(S3Timeouts, ConnectionRefusedIsANetworkError) {
  auto config = S3Config::make("http://127.0.0.1:1", "eu-test-1", "bucket");
  config.retry_base = 1ms;
  config.attempts = 2;
  auto sink = make_sink(config);
  auto result = sink.head("k");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), SinkErrorKind::Network);
  EXPECT_EQ(result.error().message().find("127.0.0.1"), std::string::npos) << "no host in error texts";
}

TEST(S3Cancel, StopDuringBackOffEndsAtOnce) {
  FakeS3 server([](const FakeRequest&) { return FakeReply{503, {{"Retry-After", "30"}}, "", false, {}}; });
  auto config = quick_config(server);
  // Raised above the 30 s that the server asks for, so the quick_config ceiling of 5 s cannot
  // shorten the wait that the stop has to interrupt.
  config.retry_max = 60s;
  auto sink = make_sink(config);
  std::stop_source stop;
  std::thread canceller([&] {
    std::this_thread::sleep_for(200ms);
    stop.request_stop();
  });
  auto started = std::chrono::steady_clock::now();
  auto result = sink.head("k", stop.get_token());
  // Joined before the first ASSERT, because a failing ASSERT returns from the test and destroying
  // a thread that is still joinable terminates the process.
  canceller.join();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), SinkErrorKind::Cancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  // A single request shows that the stop ended the wait without setting off one last attempt.
  EXPECT_EQ(server.requests().size(), 1u);
}

// A multipart scenario: 11 MiB in 5 MiB parts, with the answer to Complete
// and to the parts chosen by the test.
struct MultipartServer {
  // The server's handler looks these functions up through this on each request, so a test can
  // replace them after construction and the next request uses the new one. They are declared
  // before the server and are therefore built before it and destroyed after it. The captured
  // pointer also means that the object must stay where it was created.
  std::function<FakeReply(const FakeRequest&)> complete = [](const FakeRequest&) {
    return FakeReply::xml(200, "<CompleteMultipartUploadResult><ETag>\"final-3\"</ETag></CompleteMultipartUploadResult>");
  };
  std::function<FakeReply(const FakeRequest&)> part = [](const FakeRequest& r) {
    // Takes the one character after the first "=", which is the part number:
    // "partNumber=2&uploadId=up-1" yields "etag-2". A single digit is enough for the three parts
    // used here.
    return FakeReply{200, {{"ETag", "\"etag-" + r.query.substr(r.query.find('=') + 1, 1) + "\""}}, "", false, {}};
  };
  std::function<FakeReply(const FakeRequest&)> head = [](const FakeRequest&) { return FakeReply{404, {}, "", false, {}}; };
  FakeS3 server{[this](const FakeRequest& r) {
    // The start of an upload and its completion are both POSTs. The uploads query has to be tested
    // first, or the first request would be answered as a completion and no upload id would be
    // handed out.
    if (r.method == "POST" && r.has_query("uploads")) {
      return FakeReply::xml(200, "<InitiateMultipartUploadResult><Bucket>bucket</Bucket><Key>k</Key>"
                                 "<UploadId>up-1</UploadId></InitiateMultipartUploadResult>");
    }
    if (r.method == "PUT") return part(r);
    if (r.method == "POST") return complete(r);
    if (r.method == "DELETE") return FakeReply{204, {}, "", false, {}};
    if (r.method == "HEAD") return head(r);
    return FakeReply::error(400, "Unexpected");
  }};

  // Reduces the traffic to lines of method and query, such as "DELETE uploadId=up-1", so that a
  // test can compare the order of a whole upload in one expectation.
  std::vector<std::string> summary() const {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) out.push_back(r.method + " " + r.query);
    return out;
  }
};

class S3Multipart : public ::testing::Test {
 protected:
  void SetUp() override {
    content_ = test::random_text(11 * 1048576, 9);
    test::write_file(dir_.path / "archive.mbox", content_);
  }
  // Builds a new Body on each call, which lets a test upload the same file twice.
  Body file() const { return Body::file(dir_.path / "archive.mbox"); }
  test::TempDir dir_;
  std::string content_;
};

TEST_F(S3Multipart, UploadsPartsInOrderAndCompletes) {
  MultipartServer fake;
  auto sink = make_sink(quick_config(fake.server));
  auto object = sink.put("k", file(), {});
  ASSERT_TRUE(object.has_value()) << object.error().message();
  EXPECT_EQ(object->etag, "final-3");
  EXPECT_EQ(object->size, content_.size());
  EXPECT_EQ(object->sha256, sha256(content_));
  // The exact list shows more than the order: there are no repeated parts, and no abort follows a
  // successful completion.
  EXPECT_EQ(fake.summary(), (std::vector<std::string>{"POST uploads=", "PUT partNumber=1&uploadId=up-1",
                                                      "PUT partNumber=2&uploadId=up-1", "PUT partNumber=3&uploadId=up-1",
                                                      "POST uploadId=up-1"}));
  auto requests = fake.server.requests();
  // The digest of the whole file travels on the request that opens the upload, before any part is
  // sent. The file must therefore be hashed once up front.
  EXPECT_EQ(requests[0].header("x-amz-meta-tolm-sha256"), hex(sha256(content_)));
  // Digests are compared instead of the bodies, so a failure prints two short strings and not
  // megabytes of text. The third part starts at 10 MiB and holds the remaining 1 MiB.
  EXPECT_EQ(hex(sha256(requests[1].body)), hex(sha256(content_.substr(0, 5 * 1048576))));
  EXPECT_EQ(hex(sha256(requests[3].body)), hex(sha256(content_.substr(10 * 1048576))));
  // The list must repeat each part's ETag with its quotes, escaped for XML. This differs from the
  // etag in the returned object, which has them removed.
  EXPECT_EQ(requests[4].body,
            "<CompleteMultipartUpload><Part><PartNumber>1</PartNumber><ETag>&quot;etag-1&quot;</ETag></Part>"
            "<Part><PartNumber>2</PartNumber><ETag>&quot;etag-2&quot;</ETag></Part>"
            "<Part><PartNumber>3</PartNumber><ETag>&quot;etag-3&quot;</ETag></Part></CompleteMultipartUpload>");
  for (const auto& r : requests) expect_valid_signature(r, fake.server.endpoint().substr(7));
}

// S3 may answer Complete with status 200 and still report a failure in the body. Trusting the
// status alone would announce an object that was never assembled.
TEST_F(S3Multipart, CompleteAnsweringOkWithAnErrorDocumentFailsAndAborts) {
  MultipartServer fake;
  fake.complete = [](const FakeRequest&) { return FakeReply::error(200, "InternalError"); };
  auto sink = make_sink(quick_config(fake.server));
  auto object = sink.put("k", file(), {});
  ASSERT_FALSE(object.has_value());
  EXPECT_EQ(object.error().debug(), "Rejected { status: 200, code: \"InternalError\" }");
  EXPECT_EQ(fake.summary().back(), "DELETE uploadId=up-1");
}

TEST_F(S3Multipart, FailedPartAbortsTheUpload) {
  MultipartServer fake;
  fake.part = [](const FakeRequest& r) {
    if (r.query.starts_with("partNumber=2")) return FakeReply::error(400, "InvalidPart");
    return FakeReply{200, {{"ETag", "\"p\""}}, "", false, {}};
  };
  auto sink = make_sink(quick_config(fake.server));
  auto object = sink.put("k", file(), {});
  ASSERT_FALSE(object.has_value());
  EXPECT_EQ(object.error().debug(), "Rejected { status: 400, code: \"InvalidPart\" }");
  // After the refusal of part 2 the sink sends neither part 3 nor Complete. The final DELETE
  // matters because parts of an unfinished upload stay stored in S3 until it is aborted.
  EXPECT_EQ(fake.summary(), (std::vector<std::string>{"POST uploads=", "PUT partNumber=1&uploadId=up-1",
                                                      "PUT partNumber=2&uploadId=up-1", "DELETE uploadId=up-1"}));
}

// Complete has to list an ETag for each part, so a part accepted without one makes the upload
// impossible to finish even though its status was 200.
TEST_F(S3Multipart, PartWithoutETagAbortsTheUpload) {
  MultipartServer fake;
  fake.part = [](const FakeRequest&) { return FakeReply{200, {}, "", false, {}}; };
  auto sink = make_sink(quick_config(fake.server));
  auto object = sink.put("k", file(), {});
  ASSERT_FALSE(object.has_value());
  EXPECT_EQ(object.error().message(), "unexpected response from destination: part without ETag");
  EXPECT_EQ(fake.summary().back(), "DELETE uploadId=up-1");
}

TEST_F(S3Multipart, CancelledUploadIsAborted) {
  MultipartServer fake;
  std::stop_source stop;
  fake.part = [&](const FakeRequest&) {
    stop.request_stop();  // the user cancels while part 1 is in flight
    return FakeReply{200, {{"ETag", "\"p\""}}, "", false, {}};
  };
  auto sink = make_sink(quick_config(fake.server));
  auto object = sink.put("k", file(), {}, stop.get_token());
  ASSERT_FALSE(object.has_value());
  EXPECT_EQ(object.error().kind(), SinkErrorKind::Cancelled);
  // The abort has to go out although the caller's stop token is already set. If the cleanup
  // request obeyed that token, each cancelled upload would leave its parts behind.
  EXPECT_EQ(fake.summary().back(), "DELETE uploadId=up-1");
}

TEST_F(S3Multipart, ExpectedDigestMismatchIsDetectedAfterThePartsAndAborted) {
  MultipartServer fake;
  auto sink = make_sink(quick_config(fake.server));
  // Passes a digest that cannot match the file, as if the content had changed since the caller
  // hashed it. The comparison has to come before Complete, because after that the wrong content
  // would be visible under the key.
  auto object = sink.put("k", file(), PutMeta{std::nullopt, sha256("not the content")});
  ASSERT_FALSE(object.has_value());
  EXPECT_EQ(object.error().kind(), SinkErrorKind::ChangedDuringUpload);
  auto summary = fake.summary();
  EXPECT_EQ(summary.back(), "DELETE uploadId=up-1");
  EXPECT_EQ(std::count(summary.begin(), summary.end(), "POST uploadId=up-1"), 0) << "never completed";
}

// NoSuchUpload can mean that an earlier Complete went through and only its answer was lost. The
// sink therefore looks at the object itself: here HEAD reports the expected size and digest, so
// the put counts as a success.
TEST_F(S3Multipart, NoSuchUploadOnCompleteAcceptsTheObjectAlreadyThere) {
  MultipartServer fake;
  fake.complete = [](const FakeRequest&) { return FakeReply::error(404, "NoSuchUpload"); };
  auto digest = hex(sha256(content_));
  auto size = std::to_string(content_.size());
  fake.head = [&](const FakeRequest&) {
    return FakeReply{200, {{"content-length", size}, {"ETag", "\"done\""}, {"x-amz-meta-tolm-sha256", digest}}, "", false, {}};
  };
  auto sink = make_sink(quick_config(fake.server));
  auto object = sink.put("k", file(), {});
  ASSERT_TRUE(object.has_value()) << object.error().message();
  EXPECT_EQ(object->etag, "done");

  // Repeats the upload with the same Complete error but no object behind the key. Nothing proves
  // success now, so the put must fail.
  fake.head = [](const FakeRequest&) { return FakeReply{404, {}, "", false, {}}; };
  auto vanished = sink.put("k", file(), {});
  ASSERT_FALSE(vanished.has_value());
  EXPECT_EQ(vanished.error().message(), "unexpected response from destination: multipart upload vanished");
}

TEST(S3Objects, HeadReadsSizeEtagVersionAndDigest) {
  auto digest = hex(sha256("x"));
  FakeS3 server([&](const FakeRequest& r) {
    if (r.path == "/bucket/missing") return FakeReply{404, {}, "", false, {}};
    if (r.path == "/bucket/foreign") return FakeReply{200, {{"Content-Length", "7"}, {"x-amz-version-id", "null"}}, "", false, {}};
    return FakeReply{200, {{"Content-Length", "1"}, {"ETag", "\"abc\""}, {"x-amz-version-id", "v7"}, {"x-amz-meta-tolm-sha256", digest}}, "", false, {}};
  });
  auto sink = make_sink(quick_config(server));
  auto missing = sink.head("missing");
  // The result has two layers: the outer one tells whether the server gave a usable answer, the
  // inner one whether the object exists. A 404 is a valid answer and leaves only the inner one
  // empty.
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->has_value());
  auto foreign = sink.head("foreign");
  ASSERT_TRUE(foreign.has_value() && foreign->has_value());
  // An object without the digest header still gets a result. Its ETag, version and digest are
  // simply empty, and the "null" version id counts as absent.
  EXPECT_EQ(**foreign, (RemoteObject{"foreign", 7, {}, {}, {}}));
  auto ours = sink.head("ours");
  ASSERT_TRUE(ours.has_value() && ours->has_value());
  EXPECT_EQ(**ours, (RemoteObject{"ours", 1, "abc", "v7", sha256("x")}));
}

// Deleting something that is already gone reaches the wanted state, so the 404 counts as success
// and a repeated delete does no harm. The version id is percent-encoded in the query: "v 1" is
// sent as v%201.
TEST(S3Objects, DeleteSendsVersionAndTreatsMissingAsDone) {
  FakeS3 server([](const FakeRequest&) { return FakeReply::error(404, "NoSuchVersion"); });
  auto sink = make_sink(quick_config(server));
  EXPECT_TRUE(sink.remove("a/k", "v 1").has_value());
  EXPECT_EQ(server.requests().at(0).query, "versionId=v%201");
  EXPECT_EQ(server.requests().at(0).method, "DELETE");
  // The doubled slash makes the key invalid. It is refused before anything is sent, which the
  // unchanged request count confirms.
  EXPECT_FALSE(sink.remove("a//k", std::nullopt).has_value()) << "invalid key refused";
  EXPECT_EQ(server.requests().size(), 1u) << "no request for an invalid key";
}

TEST(S3Objects, ListingFollowsTokensAndStopsOnATruncatedPageWithoutOne) {
  FakeS3 server([](const FakeRequest& r) {
    // The token "t/2" from the first page must come back encoded as t%2F2. This second page claims
    // to be truncated but offers no token, and the listing has to end there, since asking again
    // could only start over or loop.
    if (r.query.find("continuation-token=t%2F2") != std::string::npos) {
      return FakeReply::xml(200, "<ListBucketResult><IsTruncated>true</IsTruncated>"
                                 "<Contents><Key>p/c</Key><Size>3</Size></Contents></ListBucketResult>");
    }
    return FakeReply::xml(200, "<ListBucketResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><IsTruncated>true</IsTruncated>"
                               "<NextContinuationToken>t/2</NextContinuationToken>"
                               "<Contents><Key>p/a</Key><Size>1</Size><ETag>\"e1\"</ETag></Contents>"
                               "<Contents><Key>p/b</Key><Size>bad</Size></Contents></ListBucketResult>");
  });
  auto sink = make_sink(quick_config(server));
  auto listed = sink.list("p/");
  ASSERT_TRUE(listed.has_value()) << listed.error().message();
  ASSERT_EQ(listed->size(), 3u);
  EXPECT_EQ((*listed)[0], (RemoteObject{"p/a", 1, "e1", {}, {}}));
  // A size that is not a number becomes 0 and the entry stays in the listing, so one malformed
  // field does not hide an object or fail the whole call.
  EXPECT_EQ((*listed)[1], (RemoteObject{"p/b", 0, {}, {}, {}}));
  EXPECT_EQ((*listed)[2].key, "p/c");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/bucket");
  EXPECT_EQ(requests[0].query, "list-type=2&prefix=p%2F");
}

// Without this error an HTML page sent with status 200, for instance by a proxy, could pass for an
// empty bucket.
TEST(S3Objects, ListingThatIsNotXmlIsAProtocolError) {
  FakeS3 server([](const FakeRequest&) { return FakeReply{200, {}, "<html>oops", false, {}}; });
  auto sink = make_sink(quick_config(server));
  auto listed = sink.list("");
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error().message(), "unexpected response from destination: bad listing");
}

// Probes: what the bucket says about versioning and object lock.
struct ProbeCase {
  std::string name;
  FakeReply versioning;
  FakeReply lock;
  std::string expected;  // "versioning/lock" or "!" + error debug
};
class S3Probes : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(S3Probes, ConnectReadsVersioningAndObjectLock) {
  const auto& c = GetParam();
  // Connect asks about versioning and about object lock; any request without the versioning query
  // gets the lock answer.
  FakeS3 server([&](const FakeRequest& r) { return r.has_query("versioning") ? c.versioning : c.lock; });
  auto sink = S3Sink::connect(quick_config(server), S3Credentials{"AKTEST", SecretString(kSecret)});
  if (c.expected.starts_with("!")) {
    ASSERT_FALSE(sink.has_value());
    EXPECT_EQ(sink.error().debug(), c.expected.substr(1));
    return;
  }
  ASSERT_TRUE(sink.has_value()) << sink.error().message();
  auto caps = sink->capabilities();
  // Flattens the lock state into one comparable string of mode, days and years, with "-" for a
  // missing value. A COMPLIANCE rule of 30 days reads "enabled:COMPLIANCE:30:-", and a lock
  // without a default rule reads "enabled:-:-:-".
  std::string lock;
  switch (caps.object_lock.state) {
    case ObjectLock::State::Disabled: lock = "disabled"; break;
    case ObjectLock::State::Unknown: lock = "unknown"; break;
    case ObjectLock::State::Unsupported: lock = "unsupported"; break;
    case ObjectLock::State::Enabled:
      lock = "enabled:" + caps.object_lock.mode.value_or("-") + ":" +
             (caps.object_lock.days ? std::to_string(*caps.object_lock.days) : "-") + ":" +
             (caps.object_lock.years ? std::to_string(*caps.object_lock.years) : "-");
  }
  EXPECT_EQ(std::string(versioning_word(caps.versioning)) + "/" + lock, c.expected);
  EXPECT_TRUE(caps.remote);
  // This is 5 * 2^40 bytes, the 5 TiB limit for one S3 object.
  EXPECT_EQ(caps.max_object_size, 5497558138880ULL);
}

// This 404 means that the bucket has no object lock configuration, so the probe must report
// disabled and not an error.
const FakeReply kNoLock = FakeReply::error(404, "ObjectLockConfigurationNotFoundError");
// Shows where connect draws the line. A refused or unimplemented probe (403 AccessDenied, 501)
// only makes that property unknown, and the sink is still usable. A server error, a wrong access
// key, a malformed body or an oversized one makes connect fail. The too_large body is well-formed
// XML of at least 1048583 bytes, so its size is the only reason to reject it.
INSTANTIATE_TEST_SUITE_P(
    Buckets, S3Probes,
    ::testing::Values(
        ProbeCase{"enabled", FakeReply::xml(200, "<VersioningConfiguration><Status>Enabled</Status></VersioningConfiguration>"),
                  kNoLock, "enabled/disabled"},
        ProbeCase{"suspended",
                  FakeReply::xml(200, "<VersioningConfiguration><Status>Suspended</Status></VersioningConfiguration>"),
                  FakeReply::error(404, "NoSuchObjectLockConfiguration"), "suspended/disabled"},
        ProbeCase{"never_enabled", FakeReply::xml(200, "<VersioningConfiguration/>"), kNoLock, "disabled/disabled"},
        ProbeCase{"forbidden", FakeReply{403, {}, "", false, {}}, FakeReply::error(403, "AccessDenied"), "unknown/unknown"},
        ProbeCase{"not_implemented", FakeReply::error(501, "NotImplemented"), FakeReply::error(501, "NotImplemented"),
                  "unknown/unknown"},
        ProbeCase{"locked_30_days",
                  FakeReply::xml(200, "<VersioningConfiguration><Status>Enabled</Status></VersioningConfiguration>"),
                  FakeReply::xml(200, "<ObjectLockConfiguration><ObjectLockEnabled>Enabled</ObjectLockEnabled><Rule>"
                                      "<DefaultRetention><Mode>COMPLIANCE</Mode><Days>30</Days></DefaultRetention>"
                                      "</Rule></ObjectLockConfiguration>"),
                  "enabled/enabled:COMPLIANCE:30:-"},
        ProbeCase{"lock_without_rule", FakeReply::xml(200, "<VersioningConfiguration><Status>Enabled</Status></VersioningConfiguration>"),
                  FakeReply::xml(200, "<ObjectLockConfiguration><ObjectLockEnabled>Enabled</ObjectLockEnabled>"
                                      "</ObjectLockConfiguration>"),
                  "enabled/enabled:-:-:-"},
        ProbeCase{"server_error", FakeReply::error(500, "InternalError"), kNoLock,
                  "!Rejected { status: 500, code: \"InternalError\" }"},
        ProbeCase{"wrong_credentials", FakeReply::error(403, "InvalidAccessKeyId"), kNoLock,
                  "!Auth { code: \"InvalidAccessKeyId\" }"},
        ProbeCase{"not_xml", FakeReply{200, {}, "nope", false, {}}, kNoLock,
                  "!Protocol(\"bad versioning response\")"},
        ProbeCase{"too_large", FakeReply::xml(200, "<V>" + std::string(1048576, 'x') + "</V>"), kNoLock,
                  "!Protocol(\"response too large\")"}),
    [](const auto& info) { return info.param.name; });

// The write test against a bucket whose behaviour the test scripts.
struct WriteTestBucket {
  // Sent as the Status text of the versioning answer, except for the value "forbidden", which
  // makes the probe answer 403.
  std::string versioning = "Enabled";
  bool locked = false;
  // Appends "!" to what GET returns and leaves the stored object alone, so only the read-back
  // comparison can notice it.
  bool corrupt_reads = false;
  // Keyed by request path, bucket included. It models what a plain read would see, not the stored
  // versions: a plain DELETE removes the entry even when the bucket is locked.
  std::map<std::string, std::string> objects;
  std::mutex mutex;
  FakeS3 server{[this](const FakeRequest& r) {
    // Held for the whole handler, since requests may share the object map. The tests look at the
    // map only after run has returned.
    std::lock_guard lock(mutex);
    if (r.has_query("versioning")) {
      if (versioning == "forbidden") return FakeReply::error(403, "AccessDenied");
      return FakeReply::xml(200, "<VersioningConfiguration><Status>" + versioning + "</Status></VersioningConfiguration>");
    }
    if (r.has_query("object-lock")) {
      if (!locked) return FakeReply::error(404, "ObjectLockConfigurationNotFoundError");
      return FakeReply::xml(200, "<ObjectLockConfiguration><ObjectLockEnabled>Enabled</ObjectLockEnabled></ObjectLockConfiguration>");
    }
    if (r.method == "PUT") {
      objects[r.path] = r.body;
      // Each PUT reports version v1, which is the id the tests then expect in the versioned
      // DELETE.
      return FakeReply{200, {{"ETag", "\"e\""}, {"x-amz-version-id", "v1"}}, "", false, {}};
    }
    if (r.method == "GET") {
      auto it = objects.find(r.path);
      if (it == objects.end()) return FakeReply::error(404, "NoSuchKey");
      return FakeReply{200, {}, corrupt_reads ? it->second + "!" : it->second, false, {}};
    }
    if (r.method == "DELETE") {
      // A locked version refuses deletion; a plain delete only adds a marker.
      if (locked && r.has_query("versionId")) return FakeReply::error(403, "AccessDenied");
      objects.erase(r.path);
      return FakeReply{204, {}, "", false, {}};
    }
    return FakeReply::error(400, "Unexpected");
  }};

  // Connects first and then hands the sink over to write_test. The two probes of connect are
  // recorded too, so the first request of the write test itself has index 2. A prefix error
  // appears in the returned report and not in the connect step.
  std::expected<WriteTestReport, SinkError> run(std::string_view prefix) {
    auto sink = S3Sink::connect(S3Config::interactive(quick_config(server)), S3Credentials{"AKTEST", SecretString(kSecret)});
    EXPECT_TRUE(sink.has_value());
    return write_test(AnySink(std::move(*sink)), prefix);
  }
};

std::vector<std::string> words(const WriteTestReport& report) {
  std::vector<std::string> out;
  for (auto w : report.warnings) out.emplace_back(warning_word(w));
  return out;
}

TEST(S3WriteTest, VersionedBucketPassesWithoutWarningsAndLeavesNothing) {
  WriteTestBucket bucket;
  test::LogCapture log;
  auto report = bucket.run("/backups/mac/");
  ASSERT_TRUE(report.has_value()) << report.error().message();
  EXPECT_TRUE(report->warnings.empty());
  EXPECT_TRUE(bucket.objects.empty());
  auto requests = bucket.server.requests();
  // Indexes 0 and 1 are the probes for versioning and object lock.
  const auto& put = requests.at(2);
  EXPECT_EQ(put.method, "PUT");
  // The slashes around the prefix "/backups/mac/" must be trimmed; kept as they are, they would
  // give a key with an empty segment.
  EXPECT_TRUE(put.path.starts_with("/bucket/backups/mac/tolm-test-")) << put.path;
  EXPECT_EQ(put.header("content-type"), "text/plain; charset=utf-8");
  auto key = put.path.substr(std::string("/bucket/").size());
  EXPECT_EQ(put.body, "Tolm write test. This file is deleted right after it is written.\n" + key + "\n");
  // The cleanup names the version. In a versioned bucket a plain delete would only add a marker
  // and leave the test object stored beneath it.
  EXPECT_EQ(requests.back().query, "versionId=v1");
  EXPECT_TRUE(log.has("sink write test passed"));
}

// The versioned delete is refused with 403, so the write test falls back to a plain delete that at
// least hides the object. The report still succeeds, with a warning that the object remains
// stored.
TEST(S3WriteTest, LockedVersionIsReportedAsRetained) {
  WriteTestBucket bucket;
  bucket.locked = true;
  auto report = bucket.run("");
  ASSERT_TRUE(report.has_value()) << report.error().message();
  EXPECT_EQ(words(*report), (std::vector<std::string>{"test_object_retained"}));
  auto requests = bucket.server.requests();
  // Guards the index below: with fewer than two requests, size() - 2 would wrap around to a huge
  // unsigned number.
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[requests.size() - 2].query, "versionId=v1");
  EXPECT_EQ(requests.back().method, "DELETE");
  EXPECT_EQ(requests.back().query, "");
}

TEST(S3WriteTest, VersioningStatesBecomeWarnings) {
  struct Row {
    std::string answer;
    std::vector<std::string> warnings;
  };
  // An empty Status element gives the same warning as Suspended, since neither protects old
  // versions. A refused probe gets its own warning, because the state is then unknown and not
  // known to be off.
  for (const auto& row : {Row{"Suspended", {"versioning_off"}}, Row{"", {"versioning_off"}},
                          Row{"forbidden", {"versioning_unknown"}}, Row{"Enabled", {}}}) {
    WriteTestBucket bucket;
    bucket.versioning = row.answer;
    auto report = bucket.run("p");
    ASSERT_TRUE(report.has_value()) << row.answer << ": " << report.error().message();
    EXPECT_EQ(words(*report), row.warnings) << row.answer;
  }
}

TEST(S3Secrets, SecretNeverReachesLogsErrorsOrTheWire) {
  test::LogCapture log;
  // Two 500 answers followed by a 403 use all three attempts, so one put covers the retry log as
  // well as the final error text.
  std::atomic<int> calls{0};
  FakeS3 server([&](const FakeRequest&) {
    if (calls++ < 2) return FakeReply::error(500, "InternalError");
    return FakeReply::error(403, "SignatureDoesNotMatch");
  });
  auto sink = make_sink(quick_config(server));
  auto result = sink.put("k", Body::bytes(test::to_bytes("data")), {});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message().find(kSecret), std::string::npos);
  EXPECT_EQ(result.error().debug().find(kSecret), std::string::npos);
  // With no captured events the loop below would check nothing and still pass.
  ASSERT_FALSE(log.events().empty());
  for (const auto& e : log.events()) {
    EXPECT_EQ(e.message.find(kSecret), std::string::npos);
    for (const auto& [name, value] : e.fields) {
      if (const auto* text = std::get_if<std::string>(&value)) {
        EXPECT_EQ(text->find(kSecret), std::string::npos) << name;
      }
    }
  }
  for (const auto& r : server.requests()) {
    EXPECT_EQ(r.raw_head.find(kSecret), std::string::npos);
    EXPECT_EQ(r.body.find(kSecret), std::string::npos);
  }
}

// The mismatch must not skip the cleanup: the object is gone from the bucket, and the caller still
// receives the read-back error.
TEST(S3WriteTest, ReadBackMismatchFailsAfterDeleting) {
  WriteTestBucket bucket;
  bucket.corrupt_reads = true;
  auto report = bucket.run("p");
  ASSERT_FALSE(report.has_value());
  EXPECT_EQ(report.error().message(), "write test failed: read back different content");
  EXPECT_TRUE(bucket.objects.empty());
}

TEST(S3WriteTest, BadPrefixEndsBeforeAnyWrite) {
  WriteTestBucket bucket;
  auto report = bucket.run("a//b");
  ASSERT_FALSE(report.has_value());
  EXPECT_EQ(report.error().message(), "invalid object key");
  // The probes of connect have already been sent by then, so the test cannot demand an empty
  // request list and checks only that nothing was written.
  for (const auto& r : bucket.server.requests()) EXPECT_NE(r.method, "PUT");
}

}  // namespace
}  // namespace tolm::sinks::s3
