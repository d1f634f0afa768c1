// An age X25519 recipient (a public key) and the fingerprint that names a
// set of recipients. Values; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "crypto/age/crypto_error.h"

namespace tolm::crypto {

class Recipient {
 public:
  explicit Recipient(const std::array<std::uint8_t, 32>& public_key) noexcept : public_key_(public_key) {}

  const std::array<std::uint8_t, 32>& public_key() const noexcept { return public_key_; }
  // "age1…", lower case, 62 characters.
  std::string to_string() const;

  friend bool operator==(const Recipient&, const Recipient&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Recipient& recipient) {
    return out << recipient.to_string();
  }

 private:
  std::array<std::uint8_t, 32> public_key_;
};

// Surrounding white space is removed, then the text is parsed.
std::expected<Recipient, CryptoError> parse_recipient(std::string_view text);

// SHA-256 (64 lower-case hex digits) of the recipients' texts, sorted, with
// duplicates removed and joined by "\n": independent of order and repetition.
std::string recipients_fingerprint(std::span<const Recipient> recipients);

}  // namespace tolm::crypto
