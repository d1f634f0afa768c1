// The text header of an age v1 file: the version line, one stanza per
// recipient, and the MAC line. Parsing is strict (canonical Base64, bounded
// lines, printable arguments) so that a header has exactly one byte form and
// its MAC can be checked over the bytes as read. Pure functions; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "crypto/age/crypto_error.h"
#include "crypto/age/recipient.h"
#include "crypto/age/secret_identity.h"

namespace tolm::crypto {

inline constexpr std::size_t kFileKeySize = 16;
// A header longer than this is refused before it is parsed, so a hostile
// file cannot make the reader buffer without bound.
inline constexpr std::size_t kMaxHeaderSize = 1 << 20;

using FileKey = std::array<std::uint8_t, kFileKeySize>;

struct Stanza {
  std::string type;
  std::vector<std::string> args;  // after the type
  std::vector<std::uint8_t> body;
};

struct Header {
  std::vector<Stanza> stanzas;
  std::array<std::uint8_t, 32> mac{};
  // Length of the bytes the MAC covers: the header up to and including "---".
  std::size_t mac_input_size = 0;
};

// Where a complete header ends in `bytes` (just after the MAC line's line
// feed), or nothing when the MAC line has not arrived yet. `search_from`
// lets a reader that appends to `bytes` skip what it already searched.
std::optional<std::size_t> find_header_end(std::span<const std::uint8_t> bytes, std::size_t search_from = 0);

// Parses one complete header (exactly the bytes up to `find_header_end`).
std::expected<Header, CryptoError> parse_header(std::span<const std::uint8_t> bytes);

// The header text for `stanzas` up to and including "---" (the MAC input).
std::string format_header_without_mac(std::span<const Stanza> stanzas);

// The header MAC: HMAC-SHA256 under a key derived from the file key.
std::array<std::uint8_t, 32> header_mac(const FileKey& file_key, std::span<const std::uint8_t> mac_input);

// An X25519 stanza carrying `file_key` to `recipient`.
std::expected<Stanza, CryptoError> wrap_file_key(const Recipient& recipient, const FileKey& file_key);

// The file key from an X25519 stanza: nothing when the stanza is for another
// identity or of another type; `InvalidHeader` when an X25519 stanza is
// malformed.
std::expected<std::optional<FileKey>, CryptoError> unwrap_file_key(const SecretIdentity& identity,
                                                                   const Stanza& stanza);

}  // namespace tolm::crypto
