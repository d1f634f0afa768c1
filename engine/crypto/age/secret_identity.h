// An age X25519 identity (the 32-byte secret scalar). The bytes are wiped
// when the value is dropped; the value can be moved but not copied, so one
// secret has one owner. Any thread.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string_view>
#include <utility>

#include "crypto/age/crypto_error.h"
#include "crypto/age/recipient.h"
#include "crypto/secret_string.h"

namespace tolm::crypto {

class SecretIdentity {
 public:
  // Takes a copy of the scalar; the caller wipes its own.
  explicit SecretIdentity(const std::array<std::uint8_t, 32>& secret) noexcept : secret_(secret) {}
  SecretIdentity(SecretIdentity&& other) noexcept;
  SecretIdentity& operator=(SecretIdentity&& other) noexcept;
  SecretIdentity(const SecretIdentity&) = delete;
  SecretIdentity& operator=(const SecretIdentity&) = delete;
  ~SecretIdentity();

  // "AGE-SECRET-KEY-1…", upper case, 74 characters.
  SecretString to_secret_string() const;
  Recipient recipient() const;

  // The raw scalar, for the file-key unwrapping of the decryptor only.
  const std::array<std::uint8_t, 32>& secret_bytes() const noexcept { return secret_; }

 private:
  std::array<std::uint8_t, 32> secret_;
};

struct KeyPair {
  SecretIdentity identity;
  Recipient recipient;
};

// A new identity from the system's secure random source, with its recipient.
// Fails (as `InvalidIdentity`: no identity could be made) only when the
// random source does.
std::expected<KeyPair, CryptoError> generate();

// Trims white space, upper-cases ASCII letters (so the key may be typed in
// lower case) and parses; `InvalidIdentity` on failure. The working copy is
// wiped whatever the outcome.
std::expected<SecretIdentity, CryptoError> parse_identity(std::string_view text);

}  // namespace tolm::crypto
