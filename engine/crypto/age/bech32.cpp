// Bech32 encoding and decoding (the original checksum constant 1, not
// Bech32m), without BIP 173's 90-character limit: age identities are longer.
#include "crypto/age/bech32.h"

#include "crypto/age/primitives.h"

#include <array>

namespace tolm::crypto::bech32 {
namespace {

// Converts between bytes and checksummed Bech32 text. encode regroups 8-bit bytes into 5-bit
// values, computes a checksum over the expanded prefix and those values, and appends prefix, '1',
// values and six checksum characters. decode goes the other way: it checks characters and case,
// splits at the last '1', verifies the checksum and only then regroups the values into bytes. Both
// expand the prefix through one helper, in lower case, so the case of the text does not affect the
// checksum.
constexpr std::string_view kCharset = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";

// Feeds 5-bit values through a 30-bit register: each step shifts the top five bits out, and each
// of those that is set folds one generator constant back in.
std::uint32_t polymod(std::span<const std::uint8_t> values) {
  constexpr std::array<std::uint32_t, 5> generator = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3};
  std::uint32_t checksum = 1;
  for (std::uint8_t value : values) {
    std::uint32_t top = checksum >> 25;
    // The mask drops the five bits saved in `top`, so the shifted register stays within 30 bits.
    checksum = ((checksum & 0x1ffffff) << 5) ^ value;
    for (std::size_t i = 0; i < generator.size(); ++i) {
      if ((top >> i) & 1) checksum ^= generator[i];
    }
  }
  return checksum;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Writes the high three bits of each character, a zero, then the low five bits, so that each value
// fits in 5 bits: 'a' (97) gives 3 and later 1.
void append_hrp_expansion(std::string_view hrp, std::vector<std::uint8_t>& out) {
  for (char c : hrp) out.push_back(static_cast<std::uint8_t>(static_cast<unsigned char>(lower(c)) >> 5));
  out.push_back(0);
  for (char c : hrp) out.push_back(static_cast<std::uint8_t>(static_cast<unsigned char>(lower(c)) & 31));
}

// Regroups bits; `pad` adds zero bits at the end (encoding), otherwise left
// over bits must be fewer than `from` and zero (decoding).
bool convert_bits(std::span<const std::uint8_t> in, int from, int to, bool pad, std::vector<std::uint8_t>& out) {
  std::uint32_t accumulator = 0;
  int bits = 0;
  const std::uint32_t max_value = (1u << to) - 1;
  for (std::uint8_t value : in) {
    if ((value >> from) != 0) return false;
    accumulator = (accumulator << from) | value;
    bits += from;
    while (bits >= to) {
      bits -= to;
      out.push_back(static_cast<std::uint8_t>((accumulator >> bits) & max_value));
    }
  }
  if (pad) {
    // Left over bits move to the top of the last group: the byte 0xff gives 31, then its remaining
    // three bits become 28.
    if (bits > 0) out.push_back(static_cast<std::uint8_t>((accumulator << (to - bits)) & max_value));
  } else if (bits >= from || ((accumulator << (to - bits)) & max_value) != 0) {
    return false;
  }
  accumulator = 0;
  return true;
}

struct WipedBytes {
  std::vector<std::uint8_t> bytes;
  ~WipedBytes() { detail::wipe(bytes); }
};

}  // namespace

void encode(std::string_view hrp, std::span<const std::uint8_t> data, std::string& out) {
  WipedBytes values;
  // The extra 8 covers rounding up; growing the vector would free an unwiped copy of the data.
  values.bytes.reserve(data.size() * 8 / 5 + 8);
  // The result can be ignored: a byte always fits in 8 bits, and padding has no failure case.
  convert_bits(data, 8, 5, true, values.bytes);

  WipedBytes checked;
  checked.bytes.reserve(hrp.size() * 2 + 1 + values.bytes.size() + 6);
  append_hrp_expansion(hrp, checked.bytes);
  checked.bytes.insert(checked.bytes.end(), values.bytes.begin(), values.bytes.end());
  // Six zeros stand where the checksum will go. XOR with 1 then makes polymod over the finished
  // text equal 1, which is what decode tests.
  checked.bytes.insert(checked.bytes.end(), 6, 0);
  const std::uint32_t checksum = polymod(checked.bytes) ^ 1;

  out.append(hrp);
  out.push_back('1');
  for (std::uint8_t value : values.bytes) out.push_back(kCharset[value]);
  // The highest five bits come first: i = 0 shifts by 25, i = 5 by 0.
  for (int i = 0; i < 6; ++i) out.push_back(kCharset[(checksum >> (5 * (5 - i))) & 31]);
}

std::optional<Decoded> decode(std::string_view text) {
  bool has_lower = false;
  bool has_upper = false;
  for (char c : text) {
    if (c < 33 || c > 126) return std::nullopt;
    has_lower = has_lower || (c >= 'a' && c <= 'z');
    has_upper = has_upper || (c >= 'A' && c <= 'Z');
  }
  if (has_lower && has_upper) return std::nullopt;

  const std::size_t separator = text.rfind('1');
  // Requires a non-empty prefix and at least six characters after the separator, so removing the
  // checksum below cannot underflow. A separator at index 3 needs a text of 10 or more.
  if (separator == std::string_view::npos || separator == 0 || separator + 7 > text.size()) return std::nullopt;
  const std::string_view hrp = text.substr(0, separator);
  const std::string_view payload = text.substr(separator + 1);

  WipedBytes values;
  values.bytes.reserve(payload.size());
  for (char c : payload) {
    const std::size_t index = kCharset.find(lower(c));
    if (index == std::string_view::npos) return std::nullopt;
    values.bytes.push_back(static_cast<std::uint8_t>(index));
  }
  WipedBytes checked;
  checked.bytes.reserve(hrp.size() * 2 + 1 + values.bytes.size());
  append_hrp_expansion(hrp, checked.bytes);
  checked.bytes.insert(checked.bytes.end(), values.bytes.begin(), values.bytes.end());
  if (polymod(checked.bytes) != 1) return std::nullopt;

  Decoded decoded;
  decoded.hrp = std::string(hrp);
  // The count still includes the checksum values, so this is more than enough and the decoded
  // bytes are not moved while they are appended.
  decoded.data.reserve(values.bytes.size() * 5 / 8);
  const auto data_values = std::span<const std::uint8_t>(values.bytes).first(values.bytes.size() - 6);
  if (!convert_bits(data_values, 5, 8, false, decoded.data)) {
    detail::wipe(decoded.data);
    return std::nullopt;
  }
  return decoded;
}

}  // namespace tolm::crypto::bech32
