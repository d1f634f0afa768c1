// Reading and writing the age header and the X25519 key wrapping.
#include "crypto/age/header.h"

#include <algorithm>
#include <string_view>

#include "crypto/age/base64.h"
#include "crypto/age/primitives.h"

namespace tolm::crypto {
namespace {

// Parses and formats the text header, computes its MAC, and wraps or unwraps the file key for
// X25519 recipients. For reading, find_header_end gives the length to pass to parse_header, which
// refuses trailing bytes; unwrap_file_key then tries a parsed stanza against an identity. For
// writing, wrap_file_key makes one stanza for a recipient, format_header_without_mac turns stanzas
// into text, and header_mac authenticates that text. parse_header only extracts the MAC: comparing
// it needs the file key and is left to the caller.
constexpr std::string_view kVersionLine = "age-encryption.org/v1";
constexpr std::string_view kStanzaPrefix = "-> ";
constexpr std::string_view kFooterPrefix = "---";
constexpr std::string_view kX25519Type = "X25519";
constexpr std::string_view kX25519Info = "age-encryption.org/v1/X25519";
constexpr std::size_t kColumnsPerLine = 64;
constexpr std::size_t kWrappedKeySize = kFileKeySize + detail::kAeadTagSize;

std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Accepts non-empty printable ASCII without spaces; control characters and bytes above 126 fail
// the range test whether or not char is signed.
bool is_argument(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= 33 && c <= 126; });
}

// Splits on single spaces; an empty piece (two spaces, or one at an end) is
// refused by the caller's argument check.
std::vector<std::string> split_arguments(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t space = text.find(' ', start);
    // Adds a piece even when it is empty, so the result has at least one element and parse_header
    // may take front(). "a  b" gives "a", "" and "b".
    pieces.emplace_back(text.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start));
    if (space == std::string_view::npos) break;
    start = space + 1;
  }
  return pieces;
}

// Walks a header line by line.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}
  // Returns the line without its newline and moves past it. Text with no closing newline gives
  // nullopt, so a cut-off last line is not taken for a whole one.
  std::optional<std::string_view> next() {
    if (position_ >= text_.size()) return std::nullopt;
    const std::size_t end = text_.find('\n', position_);
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view line = text_.substr(position_, end - position_);
    line_start_ = position_;
    position_ = end + 1;
    return line;
  }
  std::size_t line_start() const { return line_start_; }
  bool at_end() const { return position_ == text_.size(); }

 private:
  // A view into the caller's bytes, as are the returned lines; the bytes must outlive both.
  std::string_view text_;
  std::size_t position_ = 0;
  std::size_t line_start_ = 0;
};

void append_wrapped_body(std::string& out, std::span<const std::uint8_t> body) {
  const std::string encoded = base64::encode(body);
  // Full lines of 64 columns, then always a shorter (possibly empty) last line.
  std::size_t position = 0;
  // A body of 48 bytes encodes to exactly 64 characters and gets an empty line after it; 32 bytes
  // give 43 characters on a single line. The short line is how parse_header finds the end of the
  // body.
  while (encoded.size() - position >= kColumnsPerLine) {
    out.append(encoded, position, kColumnsPerLine);
    out.push_back('\n');
    position += kColumnsPerLine;
  }
  out.append(encoded, position, std::string::npos);
  out.push_back('\n');
}

}  // namespace

std::optional<std::size_t> find_header_end(std::span<const std::uint8_t> bytes, std::size_t search_from) {
  // Stanza lines start with "->" and body lines are Base64, so the first line
  // that starts with "---" is the MAC line.
  const std::string_view text = as_text(bytes);
  // The leading newline ties the match to the start of a line. A caller that resumes with more
  // data must set search_from early enough to include a marker split between two reads.
  const std::size_t found = text.find("\n---", search_from);
  if (found == std::string_view::npos) return std::nullopt;
  const std::size_t line_end = text.find('\n', found + 1);
  if (line_end == std::string_view::npos) return std::nullopt;
  // Counts the newline, so the result is both the header's length and the offset of the first
  // payload byte. nullopt covers a missing MAC line as well as an incomplete one.
  return line_end + 1;
}

std::expected<Header, CryptoError> parse_header(std::span<const std::uint8_t> bytes) {
  const CryptoError invalid(CryptoError::Kind::InvalidHeader);
  if (bytes.size() > kMaxHeaderSize) return std::unexpected(invalid);
  LineReader lines(as_text(bytes));

  auto version = lines.next();
  if (!version || *version != kVersionLine) return std::unexpected(invalid);

  Header header;
  while (true) {
    auto line = lines.next();
    if (!line) return std::unexpected(invalid);
    if (line->starts_with(kStanzaPrefix)) {
      Stanza stanza;
      std::vector<std::string> arguments = split_arguments(line->substr(kStanzaPrefix.size()));
      if (!std::all_of(arguments.begin(), arguments.end(), [](const std::string& a) { return is_argument(a); })) {
        return std::unexpected(invalid);
      }
      stanza.type = std::move(arguments.front());
      stanza.args.assign(std::make_move_iterator(arguments.begin() + 1), std::make_move_iterator(arguments.end()));
      // Reads body lines until one is shorter than 64 characters. Lines can be decoded separately
      // because 64 characters are exactly 48 bytes, so no bits carry over to the next line.
      while (true) {
        auto body_line = lines.next();
        if (!body_line || body_line->size() > kColumnsPerLine) return std::unexpected(invalid);
        auto decoded = base64::decode(*body_line);
        if (!decoded) return std::unexpected(invalid);
        stanza.body.insert(stanza.body.end(), decoded->begin(), decoded->end());
        if (body_line->size() < kColumnsPerLine) break;
      }
      header.stanzas.push_back(std::move(stanza));
      continue;
    }
    // A footer directly after the version line is accepted here and gives a header without
    // stanzas.
    if (line->starts_with(kFooterPrefix)) {
      const std::string_view rest = line->substr(kFooterPrefix.size());
      if (!rest.starts_with(' ')) return std::unexpected(invalid);
      auto mac = base64::decode(rest.substr(1));
      if (!mac || mac->size() != header.mac.size()) return std::unexpected(invalid);
      std::copy(mac->begin(), mac->end(), header.mac.begin());
      // The MAC covers everything up to and including "---", but not the space after it. With the
      // MAC line starting at offset 150, the size is 153.
      header.mac_input_size = lines.line_start() + kFooterPrefix.size();
      // The header ends with the MAC line; anything after it is the payload,
      // which the caller must not have passed in.
      if (!lines.at_end()) return std::unexpected(invalid);
      return header;
    }
    return std::unexpected(invalid);
  }
}

// Ends with a bare "---", so the result is exactly the MAC input that parse_header measures; the
// space, the MAC and the newline are still to be appended. Types and arguments are written
// unchecked, so they must already satisfy is_argument to be readable again.
std::string format_header_without_mac(std::span<const Stanza> stanzas) {
  std::string out(kVersionLine);
  out.push_back('\n');
  for (const Stanza& stanza : stanzas) {
    out.append(kStanzaPrefix);
    out.append(stanza.type);
    for (const std::string& argument : stanza.args) {
      out.push_back(' ');
      out.append(argument);
    }
    out.push_back('\n');
    append_wrapped_body(out, stanza.body);
  }
  out.append(kFooterPrefix);
  return out;
}

std::array<std::uint8_t, 32> header_mac(const FileKey& file_key, std::span<const std::uint8_t> mac_input) {
  // A separate key is derived under the label "header", so the file key itself is not used
  // directly for the HMAC.
  detail::Key32 mac_key{};
  std::array<std::uint8_t, 32> mac{};
  if (detail::hkdf_sha256(file_key, {}, "header", mac_key)) (void)detail::hmac_sha256(mac_key, mac_input, mac);
  detail::wipe(mac_key);
  return mac;
}

namespace {

// The key that wraps the file key for one recipient: HKDF over the X25519
// shared secret, salted with the ephemeral share and the recipient.
bool wrapping_key(const detail::Key32& shared, const detail::Key32& share, const detail::Key32& recipient,
                  detail::Key32& out) {
  // The share comes first, then the recipient. Wrapping and unwrapping both build the salt here; a
  // different order on either side would give another key.
  std::array<std::uint8_t, 64> salt{};
  std::copy(share.begin(), share.end(), salt.begin());
  std::copy(recipient.begin(), recipient.end(), salt.begin() + 32);
  return detail::hkdf_sha256(shared, salt, kX25519Info, out);
}

// A fixed nonce is acceptable only because each wrapping key seals one message: wrap_file_key
// draws a new ephemeral secret on every call.
constexpr std::array<std::uint8_t, detail::kAeadNonceSize> kZeroNonce{};

}  // namespace

// Makes a one-time key pair, agrees on a secret with the recipient's public key and seals the file
// key under a key derived from it. The stanza carries only the public share and the sealed key;
// the recipient reaches the same secret from its own key and the share.
std::expected<Stanza, CryptoError> wrap_file_key(const Recipient& recipient, const FileKey& file_key) {
  detail::Key32 ephemeral{};
  detail::Key32 share{};
  detail::Key32 shared{};
  detail::Key32 key{};
  // The share is left out because it is public and goes into the stanza.
  auto cleanup = [&] {
    detail::wipe(ephemeral);
    detail::wipe(shared);
    detail::wipe(key);
  };
  // The order matters: each step uses the output of the one before, and the first failure skips
  // the rest.
  if (!detail::random_bytes(ephemeral) || !detail::x25519_public(ephemeral, share) ||
      !detail::x25519_shared(ephemeral, recipient.public_key(), shared) ||
      !wrapping_key(shared, share, recipient.public_key(), key)) {
    cleanup();
    // A recipient whose point gives no shared secret cannot be encrypted to.
    return std::unexpected(CryptoError::Kind::NoRecipients);
  }
  Stanza stanza;
  stanza.type = std::string(kX25519Type);
  stanza.args.push_back(base64::encode(share));
  // Sized before sealing because seal writes into existing storage: the file key's length plus the
  // tag.
  stanza.body.resize(kWrappedKeySize);
  detail::ChaChaPoly aead(key);
  const bool sealed = aead.seal(kZeroNonce, file_key, stanza.body);
  cleanup();
  if (!sealed) return std::unexpected(CryptoError::Kind::NoRecipients);
  return stanza;
}

// Has three outcomes: the file key, an empty optional when the stanza is not for this identity, or
// InvalidHeader when an X25519 stanza is malformed. An empty result lets the caller go on to the
// next stanza or identity.
std::expected<std::optional<FileKey>, CryptoError> unwrap_file_key(const SecretIdentity& identity,
                                                                   const Stanza& stanza) {
  // The type is tested before the shape, so stanzas of other types are passed over whatever their
  // arguments and body look like.
  if (stanza.type != kX25519Type) return std::optional<FileKey>{};
  if (stanza.args.size() != 1 || stanza.body.size() != kWrappedKeySize) {
    return std::unexpected(CryptoError::Kind::InvalidHeader);
  }
  auto share_bytes = base64::decode(stanza.args[0]);
  if (!share_bytes || share_bytes->size() != 32) return std::unexpected(CryptoError::Kind::InvalidHeader);
  detail::Key32 share{};
  std::copy(share_bytes->begin(), share_bytes->end(), share.begin());

  // The identity's own public key is part of the salt and is not in the stanza, so it is obtained
  // from the identity.
  const Recipient own = identity.recipient();
  detail::Key32 shared{};
  detail::Key32 key{};
  FileKey file_key{};
  if (!detail::x25519_shared(identity.secret_bytes(), share, shared)) {
    detail::wipe(shared);
    return std::unexpected(CryptoError::Kind::InvalidHeader);
  }
  const bool derived = wrapping_key(shared, share, own.public_key(), key);
  detail::wipe(shared);
  if (!derived) {
    detail::wipe(key);
    return std::unexpected(CryptoError::Kind::InvalidHeader);
  }
  detail::ChaChaPoly aead(key);
  detail::wipe(key);
  // An X25519 stanza does not name its recipient, so trying to open it is the only test; a failure
  // therefore counts as no match, not as an error.
  if (!aead.open(kZeroNonce, stanza.body, file_key)) return std::optional<FileKey>{};
  std::optional<FileKey> result(file_key);
  // The key was copied into the result, so this clears only the local copy; the returned one is
  // left to the caller.
  detail::wipe(file_key);
  return result;
}

}  // namespace tolm::crypto
