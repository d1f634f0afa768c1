// Bech32 (BIP 173 checksum) as the age format uses it for key texts: no
// length limit, upper or lower case but never mixed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tolm::crypto::bech32 {

// Appends the lower-case encoding of `data` under `hrp` to `out`. The caller
// reserves room when `out` will hold a secret, so it is never reallocated
// (which would leave a copy behind); intermediate buffers are wiped.
// `hrp` must be printable ASCII; it is written as given.
void encode(std::string_view hrp, std::span<const std::uint8_t> data, std::string& out);

struct Decoded {
  std::string hrp;  // as written (case kept)
  std::vector<std::uint8_t> data;
};

// Decodes a Bech32 text; nothing on any flaw (bad character, mixed case,
// wrong checksum, non-zero padding bits). The caller wipes `data` when it is
// secret.
std::optional<Decoded> decode(std::string_view text);

}  // namespace tolm::crypto::bech32
