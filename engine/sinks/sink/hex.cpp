// Hex, digests and unique names.
#include "sinks/sink/hex.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace tolm::sinks {

// Supplies hex text, one-shot and incremental digests, and names that should not collide. The
// hashers wrap an OpenSSL context behind a private State: construct, update as often as needed,
// then finish once. random_hex takes a key pair from next_keys and runs the keyed SipHasher13 over
// the time and process id. The only state shared between calls is that base key pair and an atomic
// counter, so calls from several threads do not disturb each other.
std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (auto b : bytes) {
    // High half first: 0x3c becomes "3", then "c".
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

std::optional<Digest32> parse_hex32(std::string_view text) {
  if (text.size() != 64) return std::nullopt;
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // A negative value marks a character that is not a hex digit, as 0 is a valid result.
    return -1;
  };
  Digest32 out{};
  for (std::size_t i = 0; i < 32; ++i) {
    int hi = value(text[2 * i]);
    int lo = value(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // "1F" gives 1 * 16 + 15 = 31.
    out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return out;
}

struct Sha256Hasher::State {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~State() { EVP_MD_CTX_free(ctx); }
};
Sha256Hasher::Sha256Hasher() : state_(std::make_unique<State>()) {
  // If this throws, the already built state_ is still destroyed and frees the context; freeing a
  // null one does nothing.
  if (state_->ctx == nullptr || EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr) != 1) {
    throw std::bad_alloc();
  }
}
// Defined here and not in the header, because unique_ptr needs the complete State to delete it.
Sha256Hasher::~Sha256Hasher() = default;
// A moved-from hasher has no state, so it may only be destroyed or assigned to; update and finish
// would dereference null.
Sha256Hasher::Sha256Hasher(Sha256Hasher&&) noexcept = default;
Sha256Hasher& Sha256Hasher::operator=(Sha256Hasher&&) noexcept = default;
void Sha256Hasher::update(std::span<const std::uint8_t> bytes) {
  EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size());
}
// Finalizing ends the digest and nothing starts it again, so call this once and do not update
// afterwards.
Digest32 Sha256Hasher::finish() {
  Digest32 out{};
  unsigned len = 0;
  EVP_DigestFinal_ex(state_->ctx, out.data(), &len);
  return out;
}

struct Md5Hasher::State {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~State() { EVP_MD_CTX_free(ctx); }
};
Md5Hasher::Md5Hasher() : state_(std::make_unique<State>()) {
  // Also throws when OpenSSL declines to start MD5, as some restricted configurations do.
  if (state_->ctx == nullptr || EVP_DigestInit_ex(state_->ctx, EVP_md5(), nullptr) != 1) {
    throw std::bad_alloc();
  }
}
Md5Hasher::~Md5Hasher() = default;
Md5Hasher::Md5Hasher(Md5Hasher&&) noexcept = default;
Md5Hasher& Md5Hasher::operator=(Md5Hasher&&) noexcept = default;
void Md5Hasher::update(std::span<const std::uint8_t> bytes) { EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size()); }
Digest16 Md5Hasher::finish() {
  Digest16 out{};
  unsigned len = 0;
  EVP_DigestFinal_ex(state_->ctx, out.data(), &len);
  return out;
}

Digest32 sha256(std::span<const std::uint8_t> bytes) {
  Sha256Hasher h;
  h.update(bytes);
  return h.finish();
}

namespace {

// SipHash-1-3 over a byte string.
class SipHasher13 {
 public:
  SipHasher13(std::uint64_t k0, std::uint64_t k1)
      : v0_(k0 ^ 0x736f6d6570736575ULL), v1_(k1 ^ 0x646f72616e646f6dULL),
        v2_(k0 ^ 0x6c7967656e657261ULL), v3_(k1 ^ 0x7465646279746573ULL) {}

  void write(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i) {
      // Packs bytes into a word with the first byte lowest. The position comes from the running
      // length, so splitting the input over several writes does not change the hash.
      tail_ |= static_cast<std::uint64_t>(p[i]) << (8 * (length_ % 8));
      ++length_;
      if (length_ % 8 == 0) {
        compress_word(tail_);
        tail_ = 0;
      }
    }
  }

  std::uint64_t finish() {
    // The last word holds the 0 to 7 leftover bytes, with the low byte of the total length on top.
    // random_hex feeds 8 + 16 + 4 = 28 bytes: three full words, then four bytes with 28 in the top
    // byte.
    std::uint64_t b = (static_cast<std::uint64_t>(length_) << 56) | tail_;
    compress_word(b);
    v2_ ^= 0xff;
    for (int i = 0; i < 3; ++i) round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  // b must lie between 1 and 63, since shifting a 64-bit value by 64 is undefined.
  static std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }
  void round() {
    v0_ += v1_; v1_ = rotl(v1_, 13); v1_ ^= v0_; v0_ = rotl(v0_, 32);
    v2_ += v3_; v3_ = rotl(v3_, 16); v3_ ^= v2_;
    v0_ += v3_; v3_ = rotl(v3_, 21); v3_ ^= v0_;
    v2_ += v1_; v1_ = rotl(v1_, 17); v1_ ^= v2_; v2_ = rotl(v2_, 32);
  }
  void compress_word(std::uint64_t m) {
    v3_ ^= m;
    round();
    v0_ ^= m;
  }

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;
  std::size_t length_ = 0;
};

struct HashKeys {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
};

// Keys drawn once from the system's random source; every call then uses a
// different first key so two calls in the same nanosecond still differ.
HashKeys next_keys() {
  // A function-local static is initialized once, even when several threads arrive together.
  static const HashKeys base = [] {
    HashKeys keys;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&keys), sizeof keys) != 1) {
      (void)::getrandom(&keys, sizeof keys, 0);
    }
    return keys;
  }();
  static std::atomic<std::uint64_t> counter{0};
  // Relaxed order is enough: each caller needs a number of its own, and no other memory depends on
  // it.
  return {base.k0 + counter.fetch_add(1, std::memory_order_relaxed), base.k1};
}

}  // namespace

std::string random_hex() {
  auto keys = next_keys();
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // Nanoseconds since the epoch as a 128-bit little-endian value (low word first).
  std::uint64_t nanos[2] = {0, 0};
  // A clock at or before the epoch leaves the time at zero; the counter still separates the calls.
  if (since_epoch.count() > 0) {
    nanos[0] = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
  }
  // A forked child inherits the base keys and the counter, so the process id tells its names from
  // the parent's.
  auto pid = static_cast<std::uint32_t>(::getpid());
  std::string out;
  static constexpr char kDigits[] = "0123456789abcdef";
  // Each round hashes the same data under a different index and gives 64 bits, or 16 digits, so
  // two rounds make 32.
  for (std::uint64_t index = 0; index < 2; ++index) {
    SipHasher13 h(keys.k0, keys.k1);
    h.write(&index, sizeof index);
    h.write(nanos, sizeof nanos);
    h.write(&pid, sizeof pid);
    std::uint64_t value = h.finish();
    // Starts at the top four bits, so leading zeros are kept and the length is fixed.
    for (int shift = 60; shift >= 0; shift -= 4) out.push_back(kDigits[(value >> shift) & 0xF]);
  }
  return out;
}

}  // namespace tolm::sinks
