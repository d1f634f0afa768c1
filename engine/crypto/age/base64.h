// Base64 as the age header writes it: the standard alphabet without padding,
// decoded strictly (no padding, no line breaks, unused bits must be zero) so
// that every value has exactly one text form.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tolm::crypto::base64 {

std::string encode(std::span<const std::uint8_t> bytes);
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);

}  // namespace tolm::crypto::base64
