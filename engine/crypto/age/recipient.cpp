// Recipient texts and the fingerprint of a recipient set.
#include "crypto/age/recipient.h"

#include <algorithm>
#include <vector>

#include "crypto/age/bech32.h"
#include "crypto/age/primitives.h"
#include "crypto/age/text.h"

namespace tolm::crypto {

// Turns public keys into their Bech32 text and back, and hashes a set of those texts into one
// fingerprint.
std::string Recipient::to_string() const {
  std::string text;
  // The length is 3 characters of prefix, a "1", 52 for the 256 key bits at 5 bits each, and 6 of
  // checksum.
  text.reserve(62);
  bech32::encode("age", public_key_, text);
  return text;
}

std::expected<Recipient, CryptoError> parse_recipient(std::string_view text) {
  auto decoded = bech32::decode(detail::trim_white_space(text));
  // The prefix and length are checked as well as the checksum, since other valid Bech32 texts
  // could decode here.
  if (!decoded || decoded->hrp != "age" || decoded->data.size() != 32) return std::unexpected(CryptoError::Kind::InvalidRecipient);
  std::array<std::uint8_t, 32> key{};
  std::copy(decoded->data.begin(), decoded->data.end(), key.begin());
  return Recipient(key);
}

std::string recipients_fingerprint(std::span<const Recipient> recipients) {
  std::vector<std::string> texts;
  texts.reserve(recipients.size());
  for (const Recipient& recipient : recipients) texts.push_back(recipient.to_string());
  // Sorting must come before std::unique, which drops only neighbouring duplicates.
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  std::string joined;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) joined.push_back('\n');
    joined += texts[i];
  }
  const auto digest = detail::sha256(std::span(reinterpret_cast<const std::uint8_t*>(joined.data()), joined.size()));
  return detail::to_hex(digest);
}

}  // namespace tolm::crypto
