// The error envelope and the conversions of module errors into codes,
// messages and reasons.
#include "ffi/errors.h"

#include <system_error>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <asio/ssl/error.hpp>

#include "core/index/index_error.h"
#include "sinks/sink/sink_error.h"

namespace tolm::ffi {
namespace {

// Whole strings are compared, which fixes the key order code, message, reason and shows that a
// missing reason leaves the key out rather than writing null.
TEST(Envelope, ReasonOnlyWhenPresentAndKeysInOrder) {
  EXPECT_EQ(envelope_json(FfiError(ErrorCode::Busy, kBusyMessage)),
            R"({"error":{"code":3,"message":"another backup or restore is using the data (this app or its agent); try again later"}})");
  EXPECT_EQ(envelope_json(FfiError(ErrorCode::Authentication, "the server rejected the user name or password", "login_rejected")),
            R"({"error":{"code":5,"message":"the server rejected the user name or password","reason":"login_rejected"}})");
}

TEST(Envelope, EscapesQuotesBackslashesAndControlCharacters) {
  std::string text = envelope_json(FfiError::invalid("a \"quoted\" \\ path\n\x01 é"));
  EXPECT_EQ(text, "{\"error\":{\"code\":1,\"message\":\"a \\\"quoted\\\" \\\\ path\\n\\u0001 é\"}}");
  // A parser has to accept the text as well: JSON forbids raw control characters inside strings,
  // so a missed escape would fail here.
  EXPECT_TRUE(nlohmann::json::accept(text));
}

// Has no reason field because index errors are expected to carry none; the loop checks that for
// each row.
struct IndexCase {
  index::IndexError error;
  std::uint32_t code;
  std::string message;
};

TEST(IndexErrors, MapToCodeAndMessage) {
  // Code 7 rows get an "index: " prefix before the error's own text, while the schedule text
  // passes through bare. Building the code 7 messages from message() fixes the prefix but leaves
  // the wording free.
  const IndexCase cases[] = {
      {index::IndexError::locked(), 3, kBusyMessage},
      {index::IndexError::not_found("account"), 4, "not found: account"},
      {index::IndexError::schedule("the interval must be between 60 and 10080 minutes"), 1,
       "the interval must be between 60 and 10080 minutes"},
      {index::IndexError::schema_too_new(13), 7, "index: " + index::IndexError::schema_too_new(13).message()},
      {index::IndexError::sqlite("disk I/O error", 10), 7, "index: " + index::IndexError::sqlite("disk I/O error", 10).message()},
  };
  for (const IndexCase& c : cases) {
    FfiError mapped = from_index_error(c.error);
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed
    // text tells which row failed.
    EXPECT_EQ(mapped.code, c.code) << c.error.debug();
    EXPECT_EQ(mapped.message, c.message) << c.error.debug();
    EXPECT_FALSE(mapped.reason.has_value());
  }
}

struct SinkCase {
  sinks::SinkError error;
  std::uint32_t code;
  const char* reason;  // nullptr: none
};

TEST(SinkErrors, MapToCodeAndReasonKeepingTheText) {
  // The network rows share code 6 and differ by cause: none given means "unreachable",
  // secureConnection "endpoint_tls" and notHttp "not_storage". Code 9 does not imply a reason, as
  // the 409 and disk-full rows show.
  const SinkCase cases[] = {
      {sinks::SinkError::unavailable("503"), 6, "unavailable"},
      {sinks::SinkError::network("connection refused"), 6, "unreachable"},
      {sinks::SinkError::network("SSL peer certificate was not OK", sinks::SinkError::NetworkCause::secureConnection), 6,
       "endpoint_tls"},
      {sinks::SinkError::network("Unsupported protocol", sinks::SinkError::NetworkCause::notHttp), 6, "not_storage"},
      {sinks::SinkError::invalid_config("bucket name"), 1, nullptr},
      {sinks::SinkError::no_such_bucket(), 9, "no_such_bucket"},
      {sinks::SinkError::auth("SignatureDoesNotMatch"), 9, "bad_keys"},
      {sinks::SinkError::access_denied(), 9, "access_denied"},
      {sinks::SinkError::wrong_region("AuthorizationHeaderMalformed"), 9, "wrong_region"},
      {sinks::SinkError::rejected(409, "Conflict"), 9, nullptr},
      {sinks::SinkError::io(std::make_error_code(std::errc::no_space_on_device)), 9, nullptr},
  };
  for (const SinkCase& c : cases) {
    FfiError mapped = from_sink_error(c.error);
    EXPECT_EQ(mapped.code, c.code) << c.error.message();
    // Sink texts are passed on as they are, with no prefix, unlike the code 7 index errors.
    EXPECT_EQ(mapped.message, c.error.message());
    // The null case needs its own branch, since building a std::string from a null pointer is
    // undefined behaviour.
    if (c.reason == nullptr) EXPECT_FALSE(mapped.reason.has_value()) << c.error.message();
    else EXPECT_EQ(mapped.reason, std::optional<std::string>(c.reason)) << c.error.message();
  }
}

}  // namespace
}  // namespace tolm::ffi


namespace {

using tolm::imap::ImapError;
using tolm::imap::TokenError;

// The gmail flag is an input, passed to the conversion next to the error; code, message and reason
// are what should come out.
struct ImapCase {
  const char* name;
  ImapError error;
  bool gmail;
  std::uint32_t code;
  std::string message;
  std::optional<std::string> reason;
};

// An error category outside the TLS layer whose name still mentions SSL.
class SslNamedCategory final : public std::error_category {
 public:
  // Contains "ssl" on purpose: a check that searched category names would wrongly report this
  // error as "tls".
  const char* name() const noexcept override { return "proxy.ssl-offload"; }
  std::string message(int) const override { return "offload device unreachable"; }
};

// An error_code keeps a pointer to its category, and categories compare by address, so there must
// be one object that outlives the codes made from it. The function-local static provides that.
const std::error_category& ssl_named_category() {
  static const SslNamedCategory category;
  return category;
}

TEST(ImapErrors, MapToCodesMessagesAndReasons) {
  auto io = [](std::error_code code) { return ImapError::io(tolm::imap::io_failure(code)); };
  // Builds the expected text for connection failures. The oauth_unavailable row also has code 6
  // but keeps its text without this prefix.
  auto connect = [](const ImapError& e) { return "cannot connect to the server: " + e.message(); };
  auto timed_out = io(std::make_error_code(std::errc::timed_out));
  auto refused = io(std::make_error_code(std::errc::connection_refused));
  auto tls = ImapError::tls("certificate verify failed");
  // The TLS layer is known by its error categories, not by their names.
  auto truncated = io(asio::ssl::error::stream_truncated);
  // The value is 1 because an error_code of 0 means no error.
  auto ssl_named = io(std::error_code(1, ssl_named_category()));
  auto timeout = ImapError::simple(ImapError::Kind::Timeout);
  auto throttled = ImapError::simple(ImapError::Kind::Throttled);
  auto greeting = ImapError::simple(ImapError::Kind::Greeting);
  auto uidvalidity = ImapError::uid_validity_changed(1, 2);
  // The two login rows hold the same error, so the gmail flag alone changes message and reason.
  // Three of the OAuth rows share the kind Rejected, so their reasons can only come from the text:
  // the invalid_grant one gives "oauth_reauth", the AADSTS65001 one "oauth_consent" with advice
  // appended, and the AADSTS1 one "oauth_client". A timeout gives the same reason whether it
  // arrives as a system error or as its own kind.
  const std::vector<ImapCase> cases = {
      {"plain", ImapError::simple(ImapError::Kind::PlainNotAllowed), false, 1,
       ImapError::simple(ImapError::Kind::PlainNotAllowed).message(), std::nullopt},
      {"login_gmail", ImapError::simple(ImapError::Kind::LoginRejected), true, 5,
       "Gmail rejected the login: it needs an app password, not your normal password "
       "(https://myaccount.google.com/apppasswords)",
       "gmail_app_password"},
      {"login", ImapError::simple(ImapError::Kind::LoginRejected), false, 5,
       "the server rejected the user name or password", "login_rejected"},
      {"etimedout", timed_out, false, 6, connect(timed_out), "timeout"},
      {"refused", refused, false, 6, connect(refused), "unreachable"},
      {"tls", tls, false, 6, connect(tls), "tls"},
      {"tls_stream", truncated, false, 6, connect(truncated), "tls"},
      {"ssl_named_other", ssl_named, false, 6, connect(ssl_named), "unreachable"},
      {"timeout", timeout, false, 6, connect(timeout), "timeout"},
      {"throttled", throttled, false, 6, connect(throttled), "throttled"},
      {"greeting", greeting, false, 6, connect(greeting), "server_refused"},
      {"not_imap", ImapError::not_imap(), false, 6, connect(ImapError::not_imap()), "not_imap"},
      {"uidvalidity", uidvalidity, false, 6, connect(uidvalidity), "unreachable"},
      {"oauth_reauth",
       ImapError::oauth({TokenError::Kind::Rejected,
                         "the sign-in for this account is no longer valid (invalid_grant): sign in again"}),
       false, 5, "the sign-in for this account is no longer valid (invalid_grant): sign in again", "oauth_reauth"},
      {"oauth_consent",
       ImapError::oauth({TokenError::Kind::Rejected,
                         "this organisation requires an administrator to approve the app (AADSTS65001)"}),
       false, 5,
       "this organisation requires an administrator to approve the app (AADSTS65001): ask an administrator to "
       "approve Tolm, or use your organisation's own app registration",
       "oauth_consent"},
      {"oauth_unavailable",
       ImapError::oauth({TokenError::Kind::Unavailable, "the Microsoft sign-in service is temporarily unavailable"}),
       false, 6, "the Microsoft sign-in service is temporarily unavailable", "oauth_unavailable"},
      {"oauth_client",
       ImapError::oauth({TokenError::Kind::Rejected, "sign-in failed: weird (AADSTS1)"}), false, 5,
       "sign-in failed: weird (AADSTS1)", "oauth_client"},
  };
  for (const auto& c : cases) {
    auto mapped = tolm::ffi::from_imap_error(c.error, c.gmail);
    EXPECT_EQ(mapped.code, c.code) << c.name;
    EXPECT_EQ(mapped.message, c.message) << c.name;
    // Both sides are optionals, so a row with nullopt also checks that no reason was set, without
    // a separate branch.
    EXPECT_EQ(mapped.reason, c.reason) << c.name;
  }
}

}  // namespace
