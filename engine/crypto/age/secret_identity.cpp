// Identities: generation, secret text form and parsing.
#include "crypto/age/secret_identity.h"

#include <algorithm>
#include <string>

#include "crypto/age/bech32.h"
#include "crypto/age/primitives.h"
#include "crypto/age/text.h"

namespace tolm::crypto {
namespace {

constexpr std::string_view kIdentityHrp = "AGE-SECRET-KEY-";
constexpr std::size_t kIdentityTextSize = 74;

void to_upper_ascii(std::string& text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

}  // namespace

SecretIdentity::SecretIdentity(SecretIdentity&& other) noexcept : secret_(other.secret_) {
  detail::wipe(other.secret_);
}

SecretIdentity& SecretIdentity::operator=(SecretIdentity&& other) noexcept {
  if (this != &other) {
    secret_ = other.secret_;
    detail::wipe(other.secret_);
  }
  return *this;
}

SecretIdentity::~SecretIdentity() { detail::wipe(secret_); }

SecretString SecretIdentity::to_secret_string() const {
  std::string text;
  // Reserved up front so the secret is never left behind in a buffer that
  // was outgrown.
  text.reserve(kIdentityTextSize + 1);
  bech32::encode(kIdentityHrp, secret_, text);
  to_upper_ascii(text);
  return SecretString(std::move(text));
}

Recipient SecretIdentity::recipient() const {
  std::array<std::uint8_t, 32> public_key{};
  // A 32-byte scalar always has a public key; X25519 clamps any value.
  (void)detail::x25519_public(secret_, public_key);
  return Recipient(public_key);
}

std::expected<KeyPair, CryptoError> generate() {
  std::array<std::uint8_t, 32> secret{};
  if (!detail::random_bytes(secret)) return std::unexpected(CryptoError::Kind::InvalidIdentity);
  SecretIdentity identity(secret);
  detail::wipe(secret);
  Recipient recipient = identity.recipient();
  return KeyPair{std::move(identity), recipient};
}

std::expected<SecretIdentity, CryptoError> parse_identity(std::string_view text) {
  const std::string_view trimmed = detail::trim_white_space(text);
  SecretString working_copy;
  {
    std::string upper(trimmed);
    to_upper_ascii(upper);
    working_copy = SecretString(std::move(upper));
    // A short text lives inside the string object itself and is copied,
    // not moved; wipe what is left.
    secure_wipe(upper.data(), upper.capacity());
  }
  auto decoded = bech32::decode(working_copy.reveal());
  if (!decoded) return std::unexpected(CryptoError::Kind::InvalidIdentity);
  const bool valid = decoded->hrp == kIdentityHrp && decoded->data.size() == 32;
  std::array<std::uint8_t, 32> secret{};
  if (valid) std::copy(decoded->data.begin(), decoded->data.end(), secret.begin());
  detail::wipe(decoded->data);
  if (!valid) return std::unexpected(CryptoError::Kind::InvalidIdentity);
  SecretIdentity identity(secret);
  detail::wipe(secret);
  return identity;
}

}  // namespace tolm::crypto
