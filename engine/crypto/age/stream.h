// Streaming age encryption and decryption in bounded memory: the payload is
// cut into 64 KiB chunks, each sealed on its own, so a file of any size
// passes through two chunk buffers. One Encryptor or Decryptor is used by one
// thread at a time; different ones are independent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>

#include "crypto/age/crypto_error.h"
#include "crypto/age/recipient.h"
#include "crypto/age/secret_identity.h"

namespace tolm::crypto {

inline constexpr std::size_t kChunkSize = 64 * 1024;

// Where encrypted or decrypted bytes go. `write` takes all of `bytes` or fails.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual std::expected<std::size_t, CryptoError> write(std::span<const std::uint8_t> bytes) = 0;
};

// Where bytes come from. `read` returns 0 only at the end of the input.
class Reader {
 public:
  virtual ~Reader() = default;
  virtual std::expected<std::size_t, CryptoError> read(std::span<std::uint8_t> buffer) = 0;
};

class Encryptor {
 public:
  // Writes the header for `recipients` (at least one) into `out`, which must
  // outlive the encryptor. `NoRecipients` for an empty list or a recipient
  // that cannot be encrypted to.
  static std::expected<Encryptor, CryptoError> start(std::span<const Recipient> recipients, Writer& out);

  Encryptor(Encryptor&&) noexcept;
  Encryptor& operator=(Encryptor&&) noexcept;
  ~Encryptor();  // wipes the plaintext buffer and the keys

  std::expected<void, CryptoError> write(std::span<const std::uint8_t> plain);
  // Seals the final chunk; no write may follow.
  std::expected<void, CryptoError> finish();

 private:
  struct State;
  explicit Encryptor(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

class Decryptor {
 public:
  // Reads and checks the header from `in` (which must outlive the decryptor)
  // and opens the file key with the first identity that matches.
  // `InvalidHeader` for a malformed header or a wrong header MAC,
  // `NoIdentityMatched` when no identity opens a stanza, `Truncated` when the
  // input ends inside the header.
  static std::expected<Decryptor, CryptoError> open(std::span<const SecretIdentity> identities, Reader& in);

  Decryptor(Decryptor&&) noexcept;
  Decryptor& operator=(Decryptor&&) noexcept;
  ~Decryptor();  // wipes the plaintext buffer and the keys

  // Fills `out` with plaintext; 0 at the end of the file. Only plaintext of a
  // chunk that passed authentication is ever handed out: `PayloadCorrupted`
  // for a chunk that fails, `Truncated` when the file ends without its final
  // chunk. After an error every further read fails the same way.
  std::expected<std::size_t, CryptoError> read(std::span<std::uint8_t> out);

 private:
  struct State;
  explicit Decryptor(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace tolm::crypto
