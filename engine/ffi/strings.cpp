// Reading argument strings and the hand-off of reply strings.
#include "ffi/strings.h"

#include "ffi/large_blocks.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <unordered_set>

namespace tolm::ffi::strings {

namespace {

// Addresses of the replies handed out and not yet freed. The hash is seeded
// per process so a caller cannot aim addresses at one bucket.
struct SeededHash {
  std::size_t seed;
  // Block addresses share their low bits, so the high half is folded in before and after the
  // multiplication to spread them over the buckets. The shift by 33 needs a 64-bit size_t.
  std::size_t operator()(const void* p) const noexcept {
    std::size_t x = reinterpret_cast<std::uintptr_t>(p) ^ seed;
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    return x;
  }
};

struct LiveSet {
  std::mutex mutex;
  // The seed is drawn once and kept in the hasher: a hash that changed later would no longer find
  // the stored addresses.
  std::unordered_set<const void*, SeededHash> addresses{16, SeededHash{std::random_device{}()}};
};

LiveSet& live() {
  static LiveSet* instance = new LiveSet();  // lives until the process ends
  return *instance;
}

bool is_blank(std::string_view text) {
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') return false;
  return true;
}

// The buffer is exactly as long as its text plus the NUL, so free_with can work out the block size
// again with strlen. For "ab\0cd" (size 5) the length is 2 and 3 bytes are allocated; keeping the
// tail would make strlen and the allocated size disagree.
char* hand_out(const char* data, std::size_t size) {
  const void* nul = std::memchr(data, '\0', size);
  std::size_t length = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - data) : size;
  // Large replies (a status with many job reports) are mapped blocks that go
  // back to the system when the caller frees them.
  auto* buffer = static_cast<char*>(mem::alloc(length + 1, 1));
  if (buffer == nullptr) throw std::bad_alloc();
  std::memcpy(buffer, data, length);
  buffer[length] = '\0';
  LiveSet& set = live();
  std::lock_guard lock(set.mutex);
  set.addresses.insert(buffer);
  return buffer;
}

}  // namespace

bool is_utf8(std::string_view text) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    // The lead byte sets how many bytes follow and narrows the range of the second one: E0 and F0
    // raise its lower bound against overlong forms, ED lowers the upper bound against surrogates,
    // F4 against values above U+10FFFF.
    std::size_t extra;
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) extra = 1;
    else if (c == 0xE0) { extra = 2; low = 0xA0; }
    else if (c == 0xED) { extra = 2; high = 0x9F; }
    else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) extra = 2;
    else if (c == 0xF0) { extra = 3; low = 0x90; }
    else if (c >= 0xF1 && c <= 0xF3) extra = 3;
    else if (c == 0xF4) { extra = 3; high = 0x8F; }
    else return false;
    // A sequence cut off by the end is refused before its bytes are read: E2 82 has n - i = 2 and
    // extra = 2.
    if (n - i <= extra) return false;
    if (p[i + 1] < low || p[i + 1] > high) return false;
    for (std::size_t k = 2; k <= extra; ++k)
      if (p[i + k] < 0x80 || p[i + k] > 0xBF) return false;
    i += extra + 1;
  }
  return true;
}

std::expected<std::string_view, FfiError> read(const char* ptr, std::string_view name) {
  if (ptr == nullptr) return std::unexpected(FfiError::invalid(std::string(name) + " is NULL"));
  // The view borrows the caller's buffer and is good no longer than that buffer.
  std::string_view text(ptr);
  if (!is_utf8(text)) return std::unexpected(FfiError::invalid(std::string(name) + " is not valid UTF-8"));
  return text;
}

std::expected<std::optional<std::string_view>, FfiError> read_opt(const char* ptr, std::string_view name) {
  if (ptr == nullptr) return std::optional<std::string_view>{};
  std::string_view text(ptr);
  if (!is_utf8(text)) return std::unexpected(FfiError::invalid(std::string(name) + " is not valid UTF-8"));
  // Blank means ASCII white space. Text with anything else in it comes back untrimmed.
  if (is_blank(text)) return std::optional<std::string_view>{};
  return std::optional<std::string_view>(text);
}

char* into_raw(std::string text) {
  char* out = hand_out(text.c_str(), text.size());
  // The wipe covers the full size, including what lies past a NUL and was not handed out.
  secure_wipe(text.data(), text.size());
  return out;
}

char* into_raw(SecretString text) {
  std::string_view view = text.reveal();
  return hand_out(view.data(), view.size());  // `text` wipes itself when it goes
}

void release_reply(void* block, std::size_t size) noexcept { mem::dealloc(block, size, 1); }

void free(char* ptr) noexcept { free_with(ptr, &release_reply); }

void free_with(char* ptr, void (*release)(void*, std::size_t)) noexcept {
  if (ptr == nullptr) return;
  // Creating the set or taking the lock can throw, which would end the process in a noexcept
  // function.
  try {
    LiveSet& set = live();
    {
      std::lock_guard lock(set.mutex);
      // Erasing under the lock lets one of two racing frees win. It also comes before the release,
      // after which the allocator may hand the same address out as a new live reply.
      if (set.addresses.erase(ptr) == 0) return;
    }
    std::size_t length = std::strlen(ptr);
    secure_wipe(ptr, length + 1);
    release(ptr, length + 1);
  } catch (...) {
    // Freeing never fails towards the caller.
  }
}

bool is_live(const char* ptr) {
  LiveSet& set = live();
  std::lock_guard lock(set.mutex);
  return set.addresses.count(ptr) != 0;
}

}  // namespace tolm::ffi::strings
