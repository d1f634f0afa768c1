// The digest that names every archived message: the SHA-256 of the bytes as
// received. The index keys duplicates on it and every read checks it.
//
// Any thread may call these; they keep no state.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tolm::store {

using Sha256 = std::array<std::uint8_t, 32>;

Sha256 sha256(std::string_view bytes);

// 64 lower-case hexadecimal digits.
std::string sha256_hex(const Sha256& digest);

}  // namespace tolm::store
