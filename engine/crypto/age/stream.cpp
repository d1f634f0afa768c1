// The age payload: a 16-byte nonce, then 64 KiB chunks sealed with
// ChaCha20-Poly1305 under a key derived from the file key and that nonce.
// Each chunk's nonce is an 11-byte big-endian counter and a final byte that
// is 1 only on the last chunk, so dropping or reordering chunks, or cutting
// the file at a chunk boundary, fails authentication.
#include "crypto/age/stream.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "crypto/age/base64.h"
#include "crypto/age/header.h"
#include "crypto/age/primitives.h"

namespace tolm::crypto {
namespace {

// Encrypts and decrypts the age payload as a stream, holding about one chunk in memory.
// Encryptor::start makes a file key, wraps it for each recipient and writes the header and nonce;
// write() then gathers plaintext into chunks and finish() seals the last one. Decryptor::open
// reverses the start: it finds the header, unwraps the file key, checks the MAC and derives the
// payload key, after which read() opens chunks on demand. Both sides count chunks from zero and
// must agree on which is last, so output on which finish() was not called does not decrypt to its
// end.
constexpr std::size_t kPayloadNonceSize = 16;
constexpr std::size_t kSealedChunkSize = kChunkSize + detail::kAeadTagSize;
constexpr std::string_view kVersionPrefix = "age-encryption.org/";

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The counter fills bytes 3 to 10 with the low byte last, and bytes 0 to 2 stay zero. Counter 258
// on the last chunk gives byte 9 = 1, byte 10 = 2 and byte 11 = 1.
std::array<std::uint8_t, detail::kAeadNonceSize> chunk_nonce(std::uint64_t counter, bool last) {
  std::array<std::uint8_t, detail::kAeadNonceSize> nonce{};
  for (std::size_t i = 0; i < 8; ++i) nonce[10 - i] = static_cast<std::uint8_t>(counter >> (8 * i));
  nonce[11] = last ? 1 : 0;
  return nonce;
}

// The payload nonce is the HKDF salt and "payload" the context string, which ties the key to this
// one payload and lets the chunk counter start at zero.
bool payload_key(const FileKey& file_key, std::span<const std::uint8_t> nonce, detail::Key32& key) {
  return detail::hkdf_sha256(file_key, nonce, "payload", key);
}

// Reads until `buffer` is full or the input ends; the count read.
std::expected<std::size_t, CryptoError> read_full(Reader& in, std::span<std::uint8_t> buffer) {
  std::size_t filled = 0;
  // A Reader may return fewer bytes than asked for, so one short read does not mean the end; only
  // a count of zero does.
  while (filled < buffer.size()) {
    auto got = in.read(buffer.subspan(filled));
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    filled += *got;
  }
  return filled;
}

}  // namespace

// --- Encryptor -----------------------------------------------------------------

struct Encryptor::State {
  // Not owned: the Writer passed to start() must outlive the Encryptor.
  Writer* out = nullptr;
  detail::ChaChaPoly aead;
  std::uint64_t counter = 0;
  std::vector<std::uint8_t> plain = std::vector<std::uint8_t>(kChunkSize);
  std::size_t plain_used = 0;
  std::vector<std::uint8_t> sealed = std::vector<std::uint8_t>(kSealedChunkSize);
  bool finished = false;

  State(Writer& writer, const detail::Key32& key) : out(&writer), aead(key) {}
  // Covers an encryptor dropped before finish(), whose buffer may still hold plaintext.
  ~State() { detail::wipe(plain); }

  std::expected<void, CryptoError> seal(std::span<const std::uint8_t> chunk, bool last) {
    // Stops before the counter could wrap, since a repeated nonce under one key would break the
    // cipher.
    if (counter == UINT64_MAX) return std::unexpected(CryptoError::io(std::errc::file_too_large));
    const auto nonce = chunk_nonce(counter, last);
    const auto target = std::span(sealed).first(chunk.size() + detail::kAeadTagSize);
    if (!aead.seal(nonce, chunk, target)) return std::unexpected(CryptoError::io(std::errc::io_error));
    // The nonce is spent as soon as sealing succeeds, so the counter moves before the write. A
    // failed write then cannot lead to the same nonce being used for other data.
    ++counter;
    auto written = out->write(target);
    if (!written) return std::unexpected(written.error());
    return {};
  }
};

Encryptor::Encryptor(std::unique_ptr<State> state) : state_(std::move(state)) {}
Encryptor::Encryptor(Encryptor&&) noexcept = default;
Encryptor& Encryptor::operator=(Encryptor&&) noexcept = default;
Encryptor::~Encryptor() = default;

std::expected<Encryptor, CryptoError> Encryptor::start(std::span<const Recipient> recipients, Writer& out) {
  if (recipients.empty()) return std::unexpected(CryptoError::Kind::NoRecipients);
  FileKey file_key{};
  std::array<std::uint8_t, kPayloadNonceSize> nonce{};
  detail::Key32 key{};
  // Wipes both keys on every way out, including the error returns. It is declared after them, so
  // it is destroyed while they are still alive.
  struct Wipe {
    FileKey& file_key;
    detail::Key32& key;
    ~Wipe() {
      detail::wipe(file_key);
      detail::wipe(key);
    }
  } wipe_on_exit{file_key, key};

  if (!detail::random_bytes(file_key) || !detail::random_bytes(nonce)) {
    return std::unexpected(CryptoError::Kind::NoRecipients);
  }
  std::vector<Stanza> stanzas;
  stanzas.reserve(recipients.size());
  // Every recipient gets the same file key in a stanza of its own, so any one matching identity is
  // enough to decrypt.
  for (const Recipient& recipient : recipients) {
    auto stanza = wrap_file_key(recipient, file_key);
    if (!stanza) return std::unexpected(stanza.error());
    stanzas.push_back(std::move(*stanza));
  }
  std::string header = format_header_without_mac(stanzas);
  // The MAC is taken while the text still ends in "---"; the space, the Base64 MAC and the line
  // feed are added afterwards and are not covered by it.
  const auto mac = header_mac(file_key, as_bytes(header));
  header += ' ';
  header += base64::encode(mac);
  header += '\n';
  if (!payload_key(file_key, nonce, key)) return std::unexpected(CryptoError::Kind::NoRecipients);

  auto state = std::make_unique<State>(out, key);
  // All that can fail in the setup is done before the first write, so those errors leave the
  // output untouched.
  if (!state->aead.valid()) return std::unexpected(CryptoError::Kind::NoRecipients);
  if (auto written = out.write(as_bytes(header)); !written) return std::unexpected(written.error());
  // The nonce is stored in clear because the reader needs it to derive the payload key.
  if (auto written = out.write(nonce); !written) return std::unexpected(written.error());
  return Encryptor(std::move(state));
}

// Fills the chunk buffer and seals it only when more input follows. Writing 70,000 bytes seals one
// chunk of 65,536 and keeps 4,464; writing exactly 65,536 seals nothing yet, and finish() later
// marks that chunk as the last.
std::expected<void, CryptoError> Encryptor::write(std::span<const std::uint8_t> plain) {
  State& s = *state_;
  if (s.finished) return std::unexpected(CryptoError::io(std::errc::bad_file_descriptor));
  while (!plain.empty()) {
    // A full buffer is sealed only once more data shows it is not the last.
    if (s.plain_used == kChunkSize) {
      if (auto sealed = s.seal(s.plain, false); !sealed) return sealed;
      s.plain_used = 0;
    }
    const std::size_t take = std::min(kChunkSize - s.plain_used, plain.size());
    std::copy_n(plain.begin(), take, s.plain.begin() + static_cast<std::ptrdiff_t>(s.plain_used));
    s.plain_used += take;
    plain = plain.subspan(take);
  }
  return {};
}

std::expected<void, CryptoError> Encryptor::finish() {
  State& s = *state_;
  if (s.finished) return std::unexpected(CryptoError::io(std::errc::bad_file_descriptor));
  // Set before sealing, so even a failed finish() cannot be repeated and no second final chunk can
  // be written.
  s.finished = true;
  // An empty input still gets one (empty) final chunk.
  auto sealed = s.seal(std::span(s.plain).first(s.plain_used), true);
  detail::wipe(s.plain);
  s.plain_used = 0;
  return sealed;
}

// --- Decryptor -----------------------------------------------------------------

struct Decryptor::State {
  // Not owned: the Reader passed to open() must outlive the Decryptor.
  Reader* in = nullptr;
  // Optional because the State is created before the key is put into it; open() fills it before
  // any chunk is read.
  std::optional<detail::ChaChaPoly> aead;
  std::uint64_t counter = 0;
  // One sealed chunk plus one byte of look-ahead, which tells whether the
  // chunk in front of it is the last one.
  std::vector<std::uint8_t> sealed = std::vector<std::uint8_t>(kSealedChunkSize + 1);
  std::size_t sealed_used = 0;
  bool input_ended = false;
  std::vector<std::uint8_t> plain = std::vector<std::uint8_t>(kChunkSize);
  std::size_t plain_position = 0;
  std::size_t plain_size = 0;
  bool first_chunk = true;
  bool finished = false;
  // The first failure is kept and returned by every later read(), so reading cannot resume after a
  // bad chunk.
  std::optional<CryptoError> failure;

  ~State() { detail::wipe(plain); }

  // Tops the buffer up behind any bytes carried over. If it stays short of full, the input has
  // ended and the Reader is not asked again.
  std::expected<void, CryptoError> fill() {
    if (input_ended) return {};
    auto got = read_full(*in, std::span(sealed).subspan(sealed_used));
    if (!got) return std::unexpected(got.error());
    sealed_used += *got;
    if (sealed_used < sealed.size()) input_ended = true;
    return {};
  }

  std::expected<void, CryptoError> next_chunk() {
    if (auto filled = fill(); !filled) return filled;
    // With 65,553 bytes buffered the look-ahead byte is there and the chunk is not the last; with
    // 65,552 or fewer it is. A file cut at a chunk boundary therefore has its final piece opened
    // with the "last" nonce, and its tag does not match.
    const bool last = sealed_used <= kSealedChunkSize;
    const std::size_t chunk_size = last ? sealed_used : kSealedChunkSize;
    // Even an empty chunk carries a 16-byte tag, so a payload with nothing after its nonce counts
    // as truncated.
    if (chunk_size < detail::kAeadTagSize) return std::unexpected(CryptoError::Kind::Truncated);
    if (counter == UINT64_MAX) return std::unexpected(CryptoError::Kind::PayloadCorrupted);
    const auto nonce = chunk_nonce(counter, last);
    const std::size_t plain_bytes = chunk_size - detail::kAeadTagSize;
    if (!aead->open(nonce, std::span(sealed).first(chunk_size), std::span(plain).first(plain_bytes))) {
      return std::unexpected(CryptoError::Kind::PayloadCorrupted);
    }
    // Only an empty file has an empty final chunk; age refuses one after data.
    if (last && plain_bytes == 0 && !first_chunk) return std::unexpected(CryptoError::Kind::PayloadCorrupted);
    ++counter;
    first_chunk = false;
    plain_position = 0;
    plain_size = plain_bytes;
    // Moves the look-ahead byte to the front, where it begins the next chunk. After the last chunk
    // the range is empty.
    std::copy(sealed.begin() + static_cast<std::ptrdiff_t>(chunk_size),
              sealed.begin() + static_cast<std::ptrdiff_t>(sealed_used), sealed.begin());
    sealed_used -= chunk_size;
    finished = last;
    return {};
  }
};

Decryptor::Decryptor(std::unique_ptr<State> state) : state_(std::move(state)) {}
Decryptor::Decryptor(Decryptor&&) noexcept = default;
Decryptor& Decryptor::operator=(Decryptor&&) noexcept = default;
Decryptor::~Decryptor() = default;

std::expected<Decryptor, CryptoError> Decryptor::open(std::span<const SecretIdentity> identities, Reader& in) {
  // Read the header in small steps: it is usually a few hundred bytes.
  std::vector<std::uint8_t> buffer;
  std::optional<std::size_t> header_end;
  bool input_ended = false;
  while (!header_end) {
    // Tested before each read, so the buffer can pass the limit by at most one 4096-byte step.
    if (buffer.size() > kMaxHeaderSize) return std::unexpected(CryptoError::Kind::InvalidHeader);
    const std::size_t before = buffer.size();
    buffer.resize(before + 4096);
    auto got = in.read(std::span(buffer).subspan(before));
    if (!got) return std::unexpected(got.error());
    buffer.resize(before + *got);
    if (*got == 0) {
      input_ended = true;
      break;
    }
    // The search steps back four bytes, so that an end marker split between two reads is still
    // seen whole.
    header_end = find_header_end(buffer, before > 4 ? before - 4 : 0);
  }
  if (!header_end) {
    // Something that is not an age file at all is a bad header, not a cut one.
    const std::size_t compared = std::min(buffer.size(), kVersionPrefix.size());
    // Compares only as much of the prefix as was read: a file holding just "age-enc" is truncated,
    // while "hello" or an empty file is an invalid header.
    const bool looks_like_age = std::equal(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(compared),
                                           kVersionPrefix.begin());
    return std::unexpected(!buffer.empty() && looks_like_age && input_ended ? CryptoError::Kind::Truncated
                                                         : CryptoError::Kind::InvalidHeader);
  }
  const auto header_bytes = std::span<const std::uint8_t>(buffer).first(*header_end);
  auto header = parse_header(header_bytes);
  if (!header) return std::unexpected(header.error());

  std::optional<FileKey> file_key;
  for (const Stanza& stanza : header->stanzas) {
    for (const SecretIdentity& identity : identities) {
      auto unwrapped = unwrap_file_key(identity, stanza);
      // A malformed stanza ends the whole attempt, whereas one meant for someone else gives an
      // empty result and the search goes on.
      if (!unwrapped) return std::unexpected(unwrapped.error());
      if (*unwrapped) {
        file_key = *unwrapped;
        break;
      }
    }
    if (file_key) break;
  }
  if (!file_key) return std::unexpected(CryptoError::Kind::NoIdentityMatched);
  // Placed after the check above because its destructor dereferences the optional, which must hold
  // a key by then.
  struct Wipe {
    std::optional<FileKey>& file_key;
    ~Wipe() { detail::wipe(*file_key); }
  } wipe_file_key{file_key};

  // The MAC key comes from the file key, so the header can be verified only after a stanza has
  // been unwrapped. Nothing of the payload is decrypted before this check passes.
  const auto expected_mac = header_mac(*file_key, header_bytes.first(header->mac_input_size));
  if (!detail::equal_constant_time(expected_mac, header->mac)) return std::unexpected(CryptoError::Kind::InvalidHeader);

  // The payload nonce follows the header; part of it may already be buffered.
  std::vector<std::uint8_t> rest(buffer.begin() + static_cast<std::ptrdiff_t>(*header_end), buffer.end());
  if (rest.size() < kPayloadNonceSize) {
    const std::size_t have = rest.size();
    rest.resize(kPayloadNonceSize);
    auto got = read_full(in, std::span(rest).subspan(have));
    if (!got) return std::unexpected(got.error());
    if (have + *got < kPayloadNonceSize) return std::unexpected(CryptoError::Kind::Truncated);
  }
  detail::Key32 key{};
  const bool derived = payload_key(*file_key, std::span(rest).first(kPayloadNonceSize), key);
  auto state = std::make_unique<State>();
  state->in = &in;
  if (derived) state->aead.emplace(key);
  // The cipher has taken the key by now, so this copy is wiped before the outcome is tested, on
  // success and failure alike.
  detail::wipe(key);
  if (!derived || !state->aead->valid()) return std::unexpected(CryptoError::Kind::InvalidHeader);
  // Whatever followed the nonce in the header buffer is the start of the first chunk.
  const std::size_t buffered = rest.size() - kPayloadNonceSize;
  // The header loop stops at the read that completes the header, so these leftovers come from one
  // step of 4096 bytes and fit the chunk buffer.
  std::copy(rest.begin() + kPayloadNonceSize, rest.end(), state->sealed.begin());
  state->sealed_used = buffered;
  return Decryptor(std::move(state));
}

// Fills `out` across chunk boundaries and returns less only at the end or just before a failure.
// Each byte delivered comes from an authenticated chunk, but only a zero count for a non-empty
// `out` shows that the final chunk was reached, so callers must read that far before treating the
// data as complete.
std::expected<std::size_t, CryptoError> Decryptor::read(std::span<std::uint8_t> out) {
  State& s = *state_;
  if (s.failure) return std::unexpected(*s.failure);
  std::size_t delivered = 0;
  while (delivered < out.size()) {
    // An empty final chunk leaves both at zero, so the loop comes back here and stops on
    // `finished`.
    if (s.plain_position == s.plain_size) {
      if (s.finished) break;
      if (auto next = s.next_chunk(); !next) {
        s.failure = next.error();
        detail::wipe(s.plain);
        s.plain_position = s.plain_size = 0;
        // Hand out what authenticated chunks gave before this one; the
        // failure comes with the next call.
        if (delivered > 0) return delivered;
        return std::unexpected(next.error());
      }
      continue;
    }
    const std::size_t take = std::min(out.size() - delivered, s.plain_size - s.plain_position);
    std::copy_n(s.plain.begin() + static_cast<std::ptrdiff_t>(s.plain_position), take,
                out.begin() + static_cast<std::ptrdiff_t>(delivered));
    s.plain_position += take;
    delivered += take;
  }
  return delivered;
}

}  // namespace tolm::crypto
