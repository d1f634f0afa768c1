// The handful of OpenSSL primitives the age format is built from, behind
// plain C++ types so no other file of the library includes OpenSSL.
// Every function is safe to call from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace tolm::crypto::detail {

using Key32 = std::array<std::uint8_t, 32>;
using Digest = std::array<std::uint8_t, 32>;

inline constexpr std::size_t kAeadTagSize = 16;
inline constexpr std::size_t kAeadNonceSize = 12;

// Fills `out` from the system's secure random source; false on failure.
[[nodiscard]] bool random_bytes(std::span<std::uint8_t> out) noexcept;

// The X25519 public key of a secret scalar.
[[nodiscard]] bool x25519_public(const Key32& secret, Key32& public_key) noexcept;
// X25519(secret, peer); false when OpenSSL refuses or the result is all zero
// (a low-order peer point).
[[nodiscard]] bool x25519_shared(const Key32& secret, const Key32& peer, Key32& shared) noexcept;

// HKDF-SHA256 producing 32 bytes.
[[nodiscard]] bool hkdf_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> salt,
                               std::string_view info, Key32& out) noexcept;

[[nodiscard]] bool hmac_sha256(const Key32& key, std::span<const std::uint8_t> data, Digest& out) noexcept;

// Constant-time comparison of equal-length byte strings.
[[nodiscard]] bool equal_constant_time(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept;

// ChaCha20-Poly1305 with one key and many nonces (one context reused for
// every chunk of a stream). `out` must hold the input plus the tag (seal)
// or the input less the tag (open). Open writes nothing the caller may use
// unless it returns true.
class ChaChaPoly {
 public:
  explicit ChaChaPoly(const Key32& key);
  ~ChaChaPoly();
  ChaChaPoly(ChaChaPoly&&) noexcept;
  ChaChaPoly& operator=(ChaChaPoly&&) noexcept;
  ChaChaPoly(const ChaChaPoly&) = delete;
  ChaChaPoly& operator=(const ChaChaPoly&) = delete;

  [[nodiscard]] bool valid() const noexcept;
  [[nodiscard]] bool seal(std::span<const std::uint8_t, kAeadNonceSize> nonce, std::span<const std::uint8_t> plain,
                          std::span<std::uint8_t> out) noexcept;
  [[nodiscard]] bool open(std::span<const std::uint8_t, kAeadNonceSize> nonce, std::span<const std::uint8_t> sealed,
                          std::span<std::uint8_t> out) noexcept;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A running SHA-256.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::span<const std::uint8_t> bytes) noexcept;
  Digest finish() noexcept;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

Digest sha256(std::span<const std::uint8_t> bytes) noexcept;

// Zeroes memory in a way the optimiser keeps.
void wipe(std::span<std::uint8_t> bytes) noexcept;

}  // namespace tolm::crypto::detail
