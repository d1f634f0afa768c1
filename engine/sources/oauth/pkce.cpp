// PKCE helpers on OpenSSL.
#include "sources/oauth/pkce.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <vector>

namespace tolm::oauth::pkce {

// Encodes bytes as URL-friendly text, and builds the random tokens and PKCE challenges on top of
// it. Three bytes become four characters, and a rest of one or two bytes becomes two or three with
// no '=' added: "Man" gives "TWFu" and "M" gives "TQ". Random bytes and SHA-256 digests both pass
// through here, so their results need no escaping in a query. The comparison at the end serves the
// check of a returned state.
std::string base64url(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  // char may be signed; without the cast a byte of 0x80 or more would turn negative and spoil the
  // upper bits of `v`.
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t v = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    std::uint32_t v = byte(i) << 16;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
  } else if (rest == 2) {
    std::uint32_t v = (byte(i) << 16) | (byte(i + 1) << 8);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
  }
  return out;
}

std::expected<std::string, OAuthError> random_token(std::size_t bytes) {
  std::vector<unsigned char> buffer(bytes);
  // A count of zero skips the random source and gives an empty token.
  if (bytes > 0 && RAND_bytes(buffer.data(), static_cast<int>(bytes)) != 1) {
    return std::unexpected(OAuthError::random());
  }
  std::string token = base64url(std::string_view(reinterpret_cast<const char*>(buffer.data()), buffer.size()));
  // The raw bytes are equivalent to the token, so they are cleared with a call the compiler does
  // not optimise away.
  OPENSSL_cleanse(buffer.data(), buffer.size());
  return token;
}

// Hashes the verifier's text, not the bytes it encodes, because the server hashes the text it
// receives as code_verifier.
std::string challenge_s256(std::string_view verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return base64url(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

}  // namespace tolm::oauth::pkce

namespace tolm::oauth {

bool constant_time_eq(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char acc = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Collects every differing bit, so one mismatch anywhere leaves acc nonzero.
    acc |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return acc == 0;
}

}  // namespace tolm::oauth
