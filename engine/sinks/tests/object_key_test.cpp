// Key rules, prefix normalisation and the hex helpers.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "sinks/sink/hex.h"
#include "sinks/sink/object_key.h"
#include "sinks/sink/sink_error.h"
#include "param_name.h"

namespace tolm::sinks {
namespace {

// Pins the rules for object keys and prefixes, the hex and digest helpers, and the wording of sink
// errors. Two table-driven suites send each row of a case struct through one test body, which
// compares the outcome with what the row expects. The other tests stand alone, and no state passes
// from one test to the next.
struct KeyCase {
  std::string name;
  std::string key;
  bool accepted;
};

class ValidateKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ValidateKey, AcceptsOrRefuses) {
  const auto& c = GetParam();
  auto result = validate_key(c.key);
  EXPECT_EQ(result.has_value(), c.accepted) << c.key;
  // EXPECT_EQ above doesn't stop the test, so the result is checked again here: error() may only
  // be read when there is no value.
  if (!c.accepted && !result) {
    EXPECT_EQ(result.error().message(), "invalid object key");
  }
}

// Length limits are tested on both sides: 0 and 1025 bytes fail, 1 and 1024 pass. Dot segments
// fail only as a whole segment of "." or "..", so "..." and ".hidden" pass. Literals such as
// "\x7f" "b" are split because a hex escape would otherwise swallow the following b as another
// digit. The bytes c2 85 are valid UTF-8 for a control character, while ff can't occur in UTF-8 at
// all.
INSTANTIATE_TEST_SUITE_P(
    Keys, ValidateKey,
    ::testing::Values(KeyCase{"one_char", "a", true}, KeyCase{"exactly_1024", std::string(1024, 'k'), true},
                      KeyCase{"empty", "", false}, KeyCase{"bytes_1025", std::string(1025, 'k'), false},
                      KeyCase{"leading_slash", "/a", false}, KeyCase{"trailing_slash", "a/", false},
                      KeyCase{"double_slash", "a//b", false}, KeyCase{"dot_segment", "a/./b", false},
                      KeyCase{"dotdot_segment", "a/../b", false}, KeyCase{"dotdot_alone", "..", false},
                      KeyCase{"backslash", "a\\b", false}, KeyCase{"tab", "a\tb", false},
                      KeyCase{"del", "a\x7f" "b", false}, KeyCase{"c1_next_line", "a\xc2\x85" "b", false},
                      KeyCase{"not_utf8", "a\xff", false}, KeyCase{"three_dots", "a/.../b", true},
                      KeyCase{"dot_leading_segment", "a/.hidden", true},
                      KeyCase{"non_ascii_letters", "cartas/año/ñandú.mbox", true},
                      KeyCase{"spaces_and_punct", "a b/c+d%e (1).mbox", true}),
    [](const auto& info) { return info.param.name; });

// Shows that the limit counts bytes, not characters: 512 two-byte letters fill it exactly, and one
// more ASCII byte is refused.
TEST(ValidateKey, MultibyteKeyOfExactly1024BytesIsAccepted) {
  std::string key;
  while (key.size() < 1024) key += "\xc3\xa9";  // é, 2 bytes each
  ASSERT_EQ(key.size(), 1024u);
  EXPECT_TRUE(validate_key(key).has_value());
  EXPECT_FALSE(validate_key(key + "x").has_value());
}

struct PrefixCase {
  std::string input;
  std::string expected;  // "!" = refused
};

class NormalizePrefix : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(NormalizePrefix, Normalizes) {
  auto result = normalize_prefix(GetParam().input);
  if (GetParam().expected == "!") {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), SinkErrorKind::InvalidKey);
  } else {
    ASSERT_TRUE(result.has_value()) << GetParam().input;
    EXPECT_EQ(*result, GetParam().expected);
  }
}

// Outer slashes are trimmed and a single trailing one is added, so "/x//" becomes "x/", while
// "///" has nothing left and becomes the empty prefix. Doubled slashes inside are refused, not
// collapsed. Inputs hold slashes or are empty, which GoogleTest doesn't allow in test names, hence
// the helper.
INSTANTIATE_TEST_SUITE_P(Prefixes, NormalizePrefix,
                         ::testing::Values(PrefixCase{"", ""}, PrefixCase{"///", ""}, PrefixCase{"x", "x/"},
                                           PrefixCase{"/x//", "x/"}, PrefixCase{"/backups/mac/", "backups/mac/"},
                                           PrefixCase{"x//y", "!"}, PrefixCase{"a/../b", "!"}),
                         [](const auto& info) { return ::tolm::test::param_name(info.param.input, info.index); });

TEST(Hex, ParseHex32AcceptsBothCasesAndRefusesBadLengthsAndDigits) {
  std::string lower(64, 'a');
  // 6 + 58 digits make the 64 that encode 32 bytes; hex() later returns them in lower case.
  std::string mixed = "00FFaB" + std::string(58, '1');
  auto parsed = parse_hex32(mixed);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ((*parsed)[0], 0x00);
  EXPECT_EQ((*parsed)[1], 0xFF);
  EXPECT_EQ((*parsed)[2], 0xAB);
  EXPECT_EQ(hex(*parsed), "00ffab" + std::string(58, '1'));
  EXPECT_TRUE(parse_hex32(lower).has_value());
  EXPECT_FALSE(parse_hex32(std::string(63, 'a')).has_value());
  EXPECT_FALSE(parse_hex32(std::string(65, 'a')).has_value());
  // The length is right here, so only the bad digit can cause the refusal.
  EXPECT_FALSE(parse_hex32(std::string(63, 'a') + "g").has_value());
}

TEST(Hex, Sha256OfKnownInputs) {
  EXPECT_EQ(hex(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Hex, RandomHexIsThirtyTwoLowerHexDigitsAndNeverRepeats) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    auto name = random_hex();
    ASSERT_EQ(name.size(), 32u);
    ASSERT_EQ(name.find_first_not_of("0123456789abcdef"), std::string::npos) << name;
    // insert() reports false in second when the name is already in the set.
    EXPECT_TRUE(seen.insert(name).second) << "repeated " << name;
  }
}

TEST(SinkErrorText, DisplayAndDebugForms) {
  EXPECT_EQ(SinkError::rejected(500, "InternalError").message(),
            "destination rejected the request: HTTP 500 InternalError");
  EXPECT_EQ(SinkError::rejected(500, "InternalError").debug(), "Rejected { status: 500, code: \"InternalError\" }");
  EXPECT_EQ(SinkError::too_large(7, 5).message(), "object of 7 bytes exceeds the destination limit of 5");
  EXPECT_EQ(SinkError::auth("SignatureDoesNotMatch").message(), "authentication failed (SignatureDoesNotMatch)");
  EXPECT_EQ(SinkError::io_other("blocking task failed").message(), "I/O error: blocking task failed");
  // The text after the prefix is the standard error category's own message, so its wording depends
  // on the C library.
  EXPECT_EQ(SinkError::io(std::make_error_code(std::errc::no_space_on_device)).message(),
            "I/O error: No space left on device");
}

}  // namespace
}  // namespace tolm::sinks
