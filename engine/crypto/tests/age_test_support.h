// Helpers shared by the age tests: temporary folders, whole-file I/O and a
// SHA-256 computed independently of the library under test.
#pragma once

#include <openssl/sha.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "crypto/age/crypto_error.h"
#include "temp_dir.h"

namespace tolm::crypto {
// Readable kinds in assertion messages.
inline void PrintTo(CryptoError::Kind kind, std::ostream* out) { *out << CryptoError(kind).message(); }
}  // namespace tolm::crypto

namespace tolm::crypto::test {

using ::tolm::test::TempDir;

inline std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> random_data(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::vector<std::uint8_t> data(size);
  for (auto& byte : data) byte = static_cast<std::uint8_t>(generator());
  return data;
}

inline std::array<std::uint8_t, 32> sha256_of(const std::vector<std::uint8_t>& bytes) {
  std::array<std::uint8_t, 32> digest{};
  SHA256(bytes.data(), bytes.size(), digest.data());
  return digest;
}

}  // namespace tolm::crypto::test
