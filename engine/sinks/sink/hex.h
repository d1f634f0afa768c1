// Hex text, SHA-256 and MD5 helpers shared by both destinations, and the
// unique names of temporary files and write-test objects. Any thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tolm::sinks {

using Digest32 = std::array<std::uint8_t, 32>;
using Digest16 = std::array<std::uint8_t, 16>;

// Two lower-case hex digits per byte.
std::string hex(std::span<const std::uint8_t> bytes);
// Exactly 64 hex digits (either case) → 32 bytes; anything else → nullopt.
std::optional<Digest32> parse_hex32(std::string_view text);
Digest32 sha256(std::span<const std::uint8_t> bytes);
inline Digest32 sha256(std::string_view text) {
  return sha256(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}
// 32 lower-case hex digits for names that must not collide (not a secret).
std::string random_hex();

// Incremental SHA-256 / MD5. Movable, not copyable.
class Sha256Hasher {
 public:
  Sha256Hasher();
  ~Sha256Hasher();
  Sha256Hasher(Sha256Hasher&&) noexcept;
  Sha256Hasher& operator=(Sha256Hasher&&) noexcept;
  void update(std::span<const std::uint8_t> bytes);
  Digest32 finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

class Md5Hasher {
 public:
  Md5Hasher();
  ~Md5Hasher();
  Md5Hasher(Md5Hasher&&) noexcept;
  Md5Hasher& operator=(Md5Hasher&&) noexcept;
  void update(std::span<const std::uint8_t> bytes);
  Digest16 finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tolm::sinks
