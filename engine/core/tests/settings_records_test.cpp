// The JSON settings records of destinations and the small account-setting
// decisions: app passwords, Microsoft providers, keychain item names.
#include "core/config/account_settings.h"
#include "core/config/local_conf.h"
#include "core/config/s3_conf.h"
#include "core/config/s3_secret.h"
#include "param_name.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using tolm::SecretString;
using tolm::config::ConfigError;
using tolm::config::LocalConf;
using tolm::config::S3Conf;
using tolm::config::S3Secret;

// The braces fill the fields by position, so reordering the members of S3Conf changes what this
// test writes. An absent preset is written as null and not left out. The two raw strings join into
// one line of JSON with no break between them.
TEST(S3Conf, WritesAllSevenKeysInOrderAndReadsThemBack) {
  S3Conf conf{std::nullopt, "https://s3.example.com", "eu-1", "bucket", "path", true, "mail/"};
  EXPECT_EQ(conf.to_json(),
            R"({"preset":null,"endpoint":"https://s3.example.com","region":"eu-1","bucket":"bucket",)"
            R"("style":"path","allow_http":true,"prefix":"mail/"})");
  auto back = S3Conf::from_json(conf.to_json());
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(*back, conf);

  // The second trip covers a preset that is set, which must come back as a string and not as null.
  conf.preset = "r2";
  conf.style = "virtual_host";
  back = S3Conf::from_json(conf.to_json());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->preset, std::optional<std::string>("r2"));
  EXPECT_EQ(*back, conf);
}

// A missing preset reads as the same empty optional as a null one. The unknown key holds an
// object, so the reader has to skip a nested value and not just a plain one.
TEST(S3Conf, PresetMayBeMissingAndUnknownKeysAreIgnored) {
  auto read = S3Conf::from_json(
      R"({"endpoint":"e","region":"r","bucket":"b","style":"path","allow_http":false,"prefix":"","later":{"x":1}})");
  ASSERT_TRUE(read.has_value()) << read.error().message();
  EXPECT_EQ(read->preset, std::nullopt);
  EXPECT_EQ(read->bucket, "b");
}

// The message is compared in full, so rewording an error in the config code means changing these
// rows too.
struct Refused {
  std::string json;
  std::string message;
};

class S3ConfRefuses : public ::testing::TestWithParam<Refused> {};

TEST_P(S3ConfRefuses, WithAnErrorNamingTheField) {
  auto read = S3Conf::from_json(GetParam().json);
  // Has to be an ASSERT: error() may be asked only once the result is known to hold no value.
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().kind(), ConfigError::Kind::BadRecord);
  EXPECT_EQ(read.error().message(), GetParam().message);
}

// A repeated key is refused, with neither value winning, and types are not converted: "yes" is no
// boolean, and preset takes null or a string but not 7. An array and a cut-off object give the
// same message, so the index goes into the name helper as well, because GoogleTest requires test
// names to be unique.
INSTANTIATE_TEST_SUITE_P(
    Records, S3ConfRefuses,
    ::testing::Values(
        Refused{R"({"endpoint":"e","region":"r","bucket":"b","style":"path","allow_http":false})",
                R"(settings record cannot be read: missing field "prefix")"},
        Refused{R"({"endpoint":"e","region":"r","bucket":"b","bucket":"c","style":"path","allow_http":false,"prefix":""})",
                R"(settings record cannot be read: duplicate field "bucket")"},
        Refused{R"({"endpoint":"e","region":"r","bucket":"b","style":"path","allow_http":"yes","prefix":""})",
                R"(settings record cannot be read: invalid type for field "allow_http")"},
        Refused{R"({"preset":7,"endpoint":"e","region":"r","bucket":"b","style":"path","allow_http":false,"prefix":""})",
                R"(settings record cannot be read: invalid type for field "preset")"},
        Refused{R"(["e","r"])", "settings record cannot be read: not a JSON object"},
        Refused{R"({"endpoint":"e",)", "settings record cannot be read: not a JSON object"}),
    [](const auto& info) { return ::tolm::test::param_name(info.param.message, info.index); });

// The quotes in the path check escaping in both directions. Reading accepts the keys in another
// order and ignores the unknown "note", but a missing or repeated key of its own is an error.
TEST(LocalConf, RoundTripsAndIsReadStrictlyAboutItsOwnKeys) {
  LocalConf conf{"/srv/backup \"x\"", "a/"};
  EXPECT_EQ(conf.to_json(), R"({"path":"/srv/backup \"x\"","prefix":"a/"})");
  auto back = LocalConf::from_json(conf.to_json());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, conf);

  EXPECT_TRUE(LocalConf::from_json(R"({"prefix":"","path":"/p","note":true})").has_value());
  auto missing = LocalConf::from_json(R"({"path":"/p"})");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), R"(settings record cannot be read: missing field "prefix")");
  auto twice = LocalConf::from_json(R"({"path":"/p","path":"/q","prefix":""})");
  ASSERT_FALSE(twice.has_value());
  EXPECT_EQ(twice.error().message(), R"(settings record cannot be read: duplicate field "path")");
}

// The JSON is itself a SecretString, because it contains the key in clear; the test has to call
// reveal() to compare it.
TEST(S3Secret, RoundTripsAndNeverQuotesTheSecretInAnError) {
  S3Secret secret{"AKID", SecretString(std::string("s3cr\"et"))};
  auto json = secret.to_json();
  EXPECT_EQ(json.reveal(), R"({"access_key_id":"AKID","secret_access_key":"s3cr\"et"})");
  auto back = S3Secret::from_json(json);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->access_key_id, "AKID");
  EXPECT_EQ(back->secret_access_key.reveal(), "s3cr\"et");

  // Each text carries the marker TOPSECRET and fails in a different way: cut off inside the
  // string, a repeated key, a missing key, and no JSON at all. An error that quoted its input
  // would contain the marker.
  for (std::string text : {R"({"access_key_id":"AKID","secret_access_key":"TOPSECRET)",
                           R"({"access_key_id":"AKID","secret_access_key":"TOPSECRET","secret_access_key":"x"})",
                           R"({"access_key_id":"TOPSECRET"})", "TOPSECRET"}) {
    auto read = S3Secret::from_json(SecretString(text));
    ASSERT_FALSE(read.has_value()) << text;
    EXPECT_EQ(read.error().message().find("TOPSECRET"), std::string::npos) << read.error().message();
  }
}

TEST(MicrosoftProvider, ConsumerDomainsAreOutlookEverythingElseM365) {
  struct Case {
    std::string username;
    std::string provider;
  };
  // The list type is spelled out because a loop over nested braces alone has no type to deduce.
  for (const auto& c : std::initializer_list<Case>{{"a@outlook.com", "outlook"},
                                                   {"a@OutLook.co.uk", "outlook"},
                                                   {"a@HOTMAIL.fr", "outlook"},
                                                   {"a@live.com.mx", "outlook"},
                                                   {"a@Msn.Com", "outlook"},
                                                   {"a@contoso.com", "m365"},
                                                   {"a@myoutlook.com", "m365"},
                                                   {"a@outlook", "m365"},
                                                   {"plainname", "m365"},
                                                   {"a@", "m365"},
                                                   {"a@outlook.com@contoso.com", "m365"},
                                                   {"a@contoso.com@outlook.com", "outlook"}}) {
    EXPECT_EQ(tolm::config::microsoft_provider(c.username), c.provider) << c.username;
  }
}

TEST(AppPassword, FourGroupsOfFourLettersAreJoinedOtherwiseKeptAsTyped) {
  struct Case {
    std::string input;
    std::string output;
  };
  // Spaces may be any Unicode white space, here also U+00A0, U+2009 and U+3000, and letter case is
  // kept. A digit, a group of three or five, or a non-ASCII letter such as é means no match, and
  // the input then comes back with its spaces. The literal after \xA0 is split because the e and f
  // of "efgh" would be read as hex digits.
  for (const auto& c : std::initializer_list<Case>{
           {"abcd efgh ijkl mnop", "abcdefghijklmnop"},
           {" ABCD\tefgh\nijkl mnoP ", "ABCDefghijklmnoP"},
           {"abcd\xC2\xA0" "efgh\xE2\x80\x89ijkl\xE3\x80\x80mnop", "abcdefghijklmnop"},
           {"abcd efgh ijk1 mnop", "abcd efgh ijk1 mnop"},
           {"abcd efgh ijkl mno", "abcd efgh ijkl mno"},
           {"abcd efgh ijkl mnopq", "abcd efgh ijkl mnopq"},
           {"abcd efgh ijkl mn\xC3\xA9p", "abcd efgh ijkl mn\xC3\xA9p"},
           {"", ""}}) {
    EXPECT_EQ(tolm::config::normalize_app_password(SecretString(c.input)).reveal(), c.output) << c.input;
  }
}

TEST(KeyringRef, KindThenAFreshIdentity) {
  std::set<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    auto ref = tolm::config::new_keyring_ref("sink");
    // Five characters for "sink-" and 32 for the identity.
    ASSERT_EQ(ref.size(), 5u + 32u) << ref;
    EXPECT_TRUE(ref.starts_with("sink-"));
    // The search starts at 5 to skip the kind, whose letters are not hex digits; capital hex
    // digits would fail too.
    EXPECT_EQ(ref.find_first_not_of("0123456789abcdef", 5), std::string::npos) << ref;
    seen.insert(ref);
  }
  // A set drops repeats, so four entries mean that no two calls returned the same name.
  EXPECT_EQ(seen.size(), 4u);
  EXPECT_TRUE(tolm::config::new_keyring_ref("account").starts_with("account-"));
}

}  // namespace
