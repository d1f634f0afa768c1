// encrypt_file: input -> age stream -> hashing writer -> 1 MiB buffer -> file,
// with fsync before success is reported.
#include "crypto/age/encrypt_file.h"

#include <unistd.h>

#include <vector>

#include "crypto/age/file_io.h"
#include "crypto/age/primitives.h"
#include "crypto/age/stream.h"

namespace tolm::crypto {
namespace {

// Removes the output file unless released; used for every failure after the
// file was created.
class RemoveOnFailure {
 public:
  explicit RemoveOnFailure(const std::filesystem::path& path) : path_(path) {}
  ~RemoveOnFailure() {
    if (armed_) {
      // The overload with an error code does not throw, which matters in a destructor; if the
      // removal fails, the caller still gets the error that led here.
      std::error_code ignored;
      std::filesystem::remove(path_, ignored);
    }
  }
  void release() { armed_ = false; }

 private:
  // A reference, not a copy, so the path must outlive the guard; the function parameters used
  // below do.
  const std::filesystem::path& path_;
  bool armed_ = true;
};

constexpr std::size_t kReadSlice = 256 * 1024;

struct WipedBuffer {
  std::vector<std::uint8_t> bytes;
  explicit WipedBuffer(std::size_t size) : bytes(size) {}
  ~WipedBuffer() { detail::wipe(bytes); }
};

// Repeats fsync while a signal interrupts it; any other error is returned at once.
std::expected<void, CryptoError> sync(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return std::unexpected(CryptoError::io_from_errno(errno));
  }
  return {};
}

}  // namespace

// Each slice goes to the digest and then to the encryptor, so the returned digest describes
// exactly the bytes that were encrypted, even if the file changes on disk meanwhile. The recipient
// check and the opening of the input come before `out` is handed on, so a failure there leaves it
// untouched.
std::expected<PlainRead, CryptoError> encrypt_into(const std::filesystem::path& input, Writer& out,
                                                   std::span<const Recipient> recipients,
                                                   const std::optional<std::array<std::uint8_t, 32>>& expected_sha256) {
  if (recipients.empty()) return std::unexpected(CryptoError::Kind::NoRecipients);
  auto in = FileHandle::open_for_reading(input);
  if (!in) return std::unexpected(in.error());
  auto encryptor = Encryptor::start(recipients, out);
  if (!encryptor) return std::unexpected(encryptor.error());

  PlainRead result;
  FileReader reader(in->get());
  // Slices that stay in the processor's cache from the read through the
  // digest and the cipher.
  WipedBuffer buffer(kReadSlice);
  detail::Sha256 plain_hash;
  while (true) {
    auto got = reader.read(buffer.bytes);
    if (!got) return std::unexpected(got.error());
    // Zero means end of file. An empty input leaves the loop at once, still runs finish() and
    // reports size 0 with the digest of no bytes.
    if (*got == 0) break;
    // A read may return less than a full slice; the rest of the buffer then holds old bytes that
    // must not be used.
    const auto chunk = std::span<const std::uint8_t>(buffer.bytes).first(*got);
    plain_hash.update(chunk);
    if (auto written = encryptor->write(chunk); !written) return std::unexpected(written.error());
    result.size += *got;
  }
  if (auto finished = encryptor->finish(); !finished) return std::unexpected(finished.error());
  result.sha256 = plain_hash.finish();
  if (expected_sha256 && *expected_sha256 != result.sha256) return std::unexpected(CryptoError::Kind::Changed);
  return result;
}

// Creates the output, then has encrypt_into push the ciphertext through the hashing writer into
// the file buffer. Success needs the flush, the requested sync and the close, in that order; any
// error before release() makes the guard remove the output.
std::expected<Encrypted, CryptoError> encrypt_file(const std::filesystem::path& input,
                                                   const std::filesystem::path& output,
                                                   std::span<const Recipient> recipients,
                                                   const std::optional<std::array<std::uint8_t, 32>>& expected_sha256,
                                                   OutputSync sync_output) {
  // encrypt_into checks this too, but only after the output would have been created.
  if (recipients.empty()) return std::unexpected(CryptoError::Kind::NoRecipients);
  // The input is opened first so a missing one leaves no output behind.
  if (auto in = FileHandle::open_for_reading(input); !in) return std::unexpected(in.error());
  auto out = FileHandle::create_new_private(output);
  if (!out) return std::unexpected(out.error());
  // Armed only after creation succeeded. Were it set up earlier, a refusal because the file
  // already exists would delete that existing file.
  RemoveOnFailure remove_output(output);

  Encrypted result;
  {
    // The hashing writer sits in front of the buffer, so its digest and count include bytes that
    // have not reached the file yet. They describe the file only once the flush below has
    // succeeded.
    BufferedFileWriter file_writer(out->get());
    HashingWriter hashing(file_writer);
    auto plain = encrypt_into(input, hashing, recipients, expected_sha256);
    if (!plain) return std::unexpected(plain.error());
    result.sha256 = hashing.finish();
    result.size = hashing.count();
    result.plain_sha256 = plain->sha256;
    result.plain_size = plain->size;
    // The writer's destructor wipes the buffer without writing it, so without this call the tail
    // of the file would be lost. It must also precede the sync, which covers only what was written
    // to the descriptor.
    if (auto flushed = file_writer.flush(); !flushed) return std::unexpected(flushed.error());
    if (sync_output == OutputSync::Sync) {
      if (auto synced = sync(out->get()); !synced) return std::unexpected(synced.error());
    }
  }
  if (auto closed = out->close(); !closed) return std::unexpected(closed.error());
  // Released only after close, because close can still report a late write error.
  remove_output.release();
  return result;
}

// Returns the number of plaintext bytes written. Plaintext can reach the file before later chunks
// have been authenticated, so the guard stays armed until everything, including sync and close,
// has succeeded.
std::expected<std::uint64_t, CryptoError> decrypt_file(const std::filesystem::path& input,
                                                       const std::filesystem::path& output,
                                                       std::span<const SecretIdentity> identities) {
  auto in = FileHandle::open_for_reading(input);
  if (!in) return std::unexpected(in.error());
  FileReader reader(in->get());
  // The header is checked before an output file exists.
  auto decryptor = Decryptor::open(identities, reader);
  if (!decryptor) return std::unexpected(decryptor.error());
  auto out = FileHandle::create_new_private(output);
  if (!out) return std::unexpected(out.error());
  RemoveOnFailure remove_output(output);

  std::uint64_t total = 0;
  {
    BufferedFileWriter writer(out->get());
    // As large as the writer's own buffer, so a read that fills it goes straight to the file when
    // nothing is buffered.
    WipedBuffer buffer(kFileBufferSize);
    while (true) {
      auto got = decryptor->read(buffer.bytes);
      if (!got) return std::unexpected(got.error());
      if (*got == 0) break;
      if (auto written = writer.write(std::span<const std::uint8_t>(buffer.bytes).first(*got)); !written) {
        return std::unexpected(written.error());
      }
      total += *got;
    }
    if (auto flushed = writer.flush(); !flushed) return std::unexpected(flushed.error());
  }
  if (auto synced = sync(out->get()); !synced) return std::unexpected(synced.error());
  if (auto closed = out->close(); !closed) return std::unexpected(closed.error());
  remove_output.release();
  return total;
}

}  // namespace tolm::crypto
