// Encrypting one file into the age format, with the digests the upload step
// records: plaintext and ciphertext are hashed while they are copied, in one
// pass. Blocking; callers run it on the blocking pool. Any number may run at
// once on different files.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>

#include "crypto/age/crypto_error.h"
#include "crypto/age/recipient.h"
#include "crypto/age/secret_identity.h"
#include "crypto/age/stream.h"

namespace tolm::crypto {

struct Encrypted {
  std::array<std::uint8_t, 32> sha256{};        // of the encrypted file as written
  std::uint64_t size = 0;                       // its length
  std::array<std::uint8_t, 32> plain_sha256{};  // of the input as read
  std::uint64_t plain_size = 0;                 // input bytes read

  friend bool operator==(const Encrypted&, const Encrypted&) = default;
};

// Whether encrypt_file syncs its output before it reports success. A
// temporary copy that is read once and deleted has no use for the wait.
enum class OutputSync : std::uint8_t { Sync, NoSync };

// Encrypts `input` to `recipients` into a new file `output` (mode 0600; an
// existing file is never touched: `Io` with kind file_exists). With
// `expected_sha256`, input whose digest differs fails with `Changed`. On any
// failure after the output was created it is removed again.
std::expected<Encrypted, CryptoError> encrypt_file(
    const std::filesystem::path& input, const std::filesystem::path& output, std::span<const Recipient> recipients,
    const std::optional<std::array<std::uint8_t, 32>>& expected_sha256 = std::nullopt,
    OutputSync sync = OutputSync::Sync);

// The input side of an encryption: its digest and length as read.
struct PlainRead {
  std::array<std::uint8_t, 32> sha256{};
  std::uint64_t size = 0;
};

// Encrypts `input` into `out` as it is read, for a caller that stores the
// encrypted bytes itself (straight into their final place, with no copy in
// between). `Changed` when the input's digest differs from
// `expected_sha256`; that is known only after the last byte went out, so on
// any error the caller must discard everything `out` received.
std::expected<PlainRead, CryptoError> encrypt_into(
    const std::filesystem::path& input, Writer& out, std::span<const Recipient> recipients,
    const std::optional<std::array<std::uint8_t, 32>>& expected_sha256 = std::nullopt);

// Decrypts `input` with the first matching identity into a new file `output`
// (mode 0600). Used to check copies and to measure; the product itself never
// decrypts. On failure the partial output is removed, so no plaintext of a
// file that failed authentication stays behind.
std::expected<std::uint64_t, CryptoError> decrypt_file(const std::filesystem::path& input,
                                                       const std::filesystem::path& output,
                                                       std::span<const SecretIdentity> identities);

}  // namespace tolm::crypto
