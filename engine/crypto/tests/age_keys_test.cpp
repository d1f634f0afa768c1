// Key texts, identity parsing and the recipient-set fingerprint.
#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <string>
#include <vector>

#include "age_test_support.h"
#include "crypto/age/recipient.h"
#include "crypto/age/secret_identity.h"

namespace tolm::crypto {
namespace {

// Shares no code with the library, so the expected fingerprint is computed independently. The high
// four bits come first: byte 0x3f gives "3f".
std::string hex(const unsigned char* bytes, std::size_t size) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 15]);
  }
  return out;
}

std::string lower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

TEST(AgeKeys, GeneratedKeysHaveTheAgeTextForms) {
  auto pair = generate();
  ASSERT_TRUE(pair.has_value());
  // `text` is a view into this object, which therefore has to stay alive as long as the view is
  // used.
  const SecretString secret = pair->identity.to_secret_string();
  const std::string_view text = secret.reveal();
  // Bech32 length: 15 characters of prefix, the separator 1, 52 characters for 32 bytes at five
  // bits each, and 6 of checksum, 74 in all. The recipient has a 3-character prefix instead, which
  // gives 62.
  EXPECT_EQ(text.size(), 74u);
  EXPECT_TRUE(text.starts_with("AGE-SECRET-KEY-1"));
  EXPECT_EQ(text.find_first_of("abcdefghijklmnopqrstuvwxyz"), std::string_view::npos);

  const std::string recipient = pair->recipient.to_string();
  EXPECT_EQ(recipient.size(), 62u);
  EXPECT_TRUE(recipient.starts_with("age1"));
  EXPECT_EQ(recipient, lower(recipient));
  EXPECT_EQ(pair->identity.recipient(), pair->recipient);

  auto other = generate();
  ASSERT_TRUE(other.has_value());
  EXPECT_NE(other->recipient, pair->recipient);
}

TEST(AgeKeys, IdentityTextRoundTripsToTheSameRecipient) {
  auto pair = generate();
  ASSERT_TRUE(pair.has_value());
  const SecretString secret = pair->identity.to_secret_string();
  // A separate copy, since the variants below are built by joining strings.
  const std::string text(secret.reveal());

  // Typed back with surrounding white space, in lower case, or both.
  const std::vector<std::string> typed = {
      text, "  " + text + "\n", "\t" + lower(text) + "\r\n", lower(text),
  };
  for (const std::string& input : typed) {
    auto parsed = parse_identity(input);
    ASSERT_TRUE(parsed.has_value()) << input;
    EXPECT_EQ(parsed->recipient(), pair->recipient) << input;
  }
}

TEST(AgeKeys, ParseIdentityRefusesWhatIsNotAnIdentity) {
  auto pair = generate();
  ASSERT_TRUE(pair.has_value());
  std::string good(pair->identity.to_secret_string().reveal());
  std::string bad_checksum = good;
  // The last character belongs to the checksum. Q and P are both in the Bech32 alphabet, so the
  // text keeps its length and valid characters and only the checksum is wrong.
  bad_checksum.back() = bad_checksum.back() == 'Q' ? 'P' : 'Q';
  std::string short_key = "AGE-SECRET-KEY-1QQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQ";

  const std::vector<std::string> inputs = {
      "",
      "   ",
      pair->recipient.to_string(),  // a recipient is not an identity
      bad_checksum,
      good.substr(0, good.size() - 1),
      short_key,
      "AGE-SECRET-KEY-1",
      "not a key at all",
      good + "Q",
  };
  // Every input must give the same error kind, whether the text is empty, too short, too long or
  // of another key type.
  for (const std::string& input : inputs) {
    auto parsed = parse_identity(input);
    ASSERT_FALSE(parsed.has_value()) << input;
    EXPECT_EQ(parsed.error().kind(), CryptoError::Kind::InvalidIdentity) << input;
  }
}

TEST(AgeKeys, ParseRecipientTrimsAndRefusesOtherTexts) {
  auto pair = generate();
  ASSERT_TRUE(pair.has_value());
  const std::string text = pair->recipient.to_string();
  auto parsed = parse_recipient(" \n" + text + "\t ");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(*parsed, pair->recipient);

  std::string bad_checksum = text;
  // Index 10 is past the four characters of "age1", so this alters the key data and leaves the
  // prefix intact. The checksum detects any single changed character.
  bad_checksum[10] = bad_checksum[10] == 'q' ? 'p' : 'q';
  const std::vector<std::string> inputs = {
      "", std::string(pair->identity.to_secret_string().reveal()), bad_checksum, text.substr(0, 61),
      "age1", "Age" + text.substr(3),  // mixed case
  };
  // Bech32 forbids mixed case, so the "Age" variant is refused although the same text in one case
  // is valid.
  for (const std::string& input : inputs) {
    auto refused = parse_recipient(input);
    ASSERT_FALSE(refused.has_value()) << input;
    EXPECT_EQ(refused.error().kind(), CryptoError::Kind::InvalidRecipient) << input;
  }
}

TEST(AgeKeys, FingerprintIgnoresOrderAndRepetition) {
  auto a = generate();
  auto b = generate();
  ASSERT_TRUE(a.has_value() && b.has_value());
  const std::vector<Recipient> once = {a->recipient, b->recipient};
  // The same set as `once`, in the other order and with b twice.
  const std::vector<Recipient> again = {b->recipient, a->recipient, b->recipient};
  EXPECT_EQ(recipients_fingerprint(once), recipients_fingerprint(again));

  // The digest of the sorted texts joined by a line feed, without a final one.
  std::vector<std::string> texts = {a->recipient.to_string(), b->recipient.to_string()};
  // The keys are random, so which text sorts first differs from run to run and the expected value
  // has to be sorted too.
  std::sort(texts.begin(), texts.end());
  const std::string joined = texts[0] + "\n" + texts[1];
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest);
  EXPECT_EQ(recipients_fingerprint(once), hex(digest, sizeof digest));

  // A smaller set must change the fingerprint; otherwise a function that ignored its input would
  // pass the first comparison.
  EXPECT_NE(recipients_fingerprint(once), recipients_fingerprint(std::vector<Recipient>{a->recipient}));
}

}  // namespace
}  // namespace tolm::crypto
