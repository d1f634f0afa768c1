// Encrypting and decrypting streams and files: chunk boundaries, digests,
// refusals of damaged files, and that a chunk failing authentication never
// yields plaintext.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <optional>
#include <string>
#include <vector>

#include "age_test_support.h"
#include "crypto/age/encrypt_file.h"
#include "crypto/age/file_io.h"
#include "crypto/age/header.h"
#include "crypto/age/stream.h"

namespace tolm::crypto {
namespace {

using test::random_data;
using test::read_file;
using test::sha256_of;
using test::TempDir;
using test::write_file;

// Runs random bytes through encryption and decryption, in memory and through files, and checks
// sizes, error kinds and what remains after a failure. The in-memory tests build keys, encrypt,
// damage or cut the resulting bytes where needed, then decrypt and look at both the plaintext
// handed out and the error that stopped it. Byte positions are computed from the layout the tests
// rely on: a header, a 16-byte nonce, then chunks that each carry a 16-byte tag. The file tests
// work in a temporary folder and also check that a refused or failed call leaves no output of its
// own and keeps whatever was already there.
constexpr std::size_t kChunk = kChunkSize;

// Both vectors use the same index for the two halves of one pair, so `identities[i]` opens what
// was encrypted to `recipients[i]`.
struct Keys {
  std::vector<SecretIdentity> identities;
  std::vector<Recipient> recipients;
};

Keys make_keys(std::size_t count) {
  Keys keys;
  for (std::size_t i = 0; i < count; ++i) {
    auto pair = generate();
    EXPECT_TRUE(pair.has_value());
    keys.recipients.push_back(pair->recipient);
    keys.identities.push_back(std::move(pair->identity));
  }
  return keys;
}

// `write_size` only sets how the input is split between calls to `write`, not the chunk size of
// the format. The output is complete only after `finish`; with empty input the loop makes no call
// at all and `finish` alone produces the payload.
std::vector<std::uint8_t> encrypt_bytes(const std::vector<std::uint8_t>& plain, std::span<const Recipient> to,
                                        std::size_t write_size = 1000) {
  MemoryWriter out;
  auto encryptor = Encryptor::start(to, out);
  EXPECT_TRUE(encryptor.has_value());
  // The last piece is cut to what is left: 2500 bytes with a `write_size` of 1000 go out as 1000,
  // 1000 and 500.
  for (std::size_t offset = 0; offset < plain.size(); offset += write_size) {
    const std::size_t take = std::min(write_size, plain.size() - offset);
    EXPECT_TRUE(encryptor->write(std::span(plain).subspan(offset, take)).has_value());
  }
  EXPECT_TRUE(encryptor->finish().has_value());
  return out.data;
}

// Everything the decryptor hands out before it stops, and how it stopped.
struct Decrypted {
  std::vector<std::uint8_t> plain;
  // Stays empty when decryption reached the end of the payload. When it is set, `plain` still
  // holds what came out before the failure.
  std::optional<CryptoError> error;
};

// A failure in `open` gives an error with no plaintext; a failure in `read` keeps the bytes
// collected so far. The tests need that difference to see exactly how far a damaged file was
// decrypted.
Decrypted decrypt_bytes(const std::vector<std::uint8_t>& file, std::span<const SecretIdentity> with) {
  Decrypted result;
  MemoryReader in(file);
  auto decryptor = Decryptor::open(with, in);
  if (!decryptor) {
    result.error = decryptor.error();
    return result;
  }
  std::vector<std::uint8_t> buffer(50000);
  while (true) {
    auto got = decryptor->read(buffer);
    if (!got) {
      result.error = got.error();
      return result;
    }
    // Zero bytes without an error is the end of the payload, and the only way out of the loop
    // without an error.
    if (*got == 0) return result;
    // A read may fill only part of the buffer, so just the first `*got` bytes are taken; the rest
    // is left over from earlier reads.
    result.plain.insert(result.plain.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*got));
  }
}

// Gives the offset of the first byte after the header, which is where the payload nonce starts. If
// no end is found the test is marked as failed and 0 is returned, so the caller can go on.
std::size_t header_size(const std::vector<std::uint8_t>& file) {
  auto end = find_header_end(file);
  EXPECT_TRUE(end.has_value());
  return end.value_or(0);
}

class AgeRoundTrip : public ::testing::TestWithParam<std::size_t> {};

TEST_P(AgeRoundTrip, EitherRecipientDecryptsAndTheChunkCountIsExact) {
  const std::size_t size = GetParam();
  // The size doubles as the seed, so each case has its own data and gives the same data on every
  // run.
  const auto plain = random_data(size, static_cast<unsigned>(size));
  Keys keys = make_keys(2);
  const auto file = encrypt_bytes(plain, keys.recipients);

  // Payload: 16-byte nonce, one tag per chunk, and an empty input still has one chunk.
  const std::size_t chunks = size == 0 ? 1 : (size + kChunk - 1) / kChunk;
  // For `kChunk + 1` bytes the rounding up gives 2 chunks, so the payload is 16 + `kChunk` + 1 +
  // 32 bytes. An exact multiple such as `2 * kChunk` must give 2 chunks, without an empty one at
  // the end.
  EXPECT_EQ(file.size(), header_size(file) + 16 + size + chunks * 16);

  // Each identity is tried alone, so neither can hide that the other one fails to open the file.
  for (const SecretIdentity& identity : keys.identities) {
    Decrypted out = decrypt_bytes(file, std::span(&identity, 1));
    // The streamed message is evaluated only when the check fails, which is when `error` holds a
    // value.
    EXPECT_FALSE(out.error.has_value()) << out.error->message();
    EXPECT_EQ(out.plain, plain);
  }
}

// The sizes sit on both sides of a chunk boundary, with empty input and a multi-chunk file ending
// in a short chunk. The name generator builds names such as `bytes_1`, because test names may hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(ChunkBoundaries, AgeRoundTrip,
                         ::testing::Values(0, 1, kChunk - 1, kChunk, kChunk + 1, 2 * kChunk, 3 * kChunk + 17),
                         [](const auto& info) { return "bytes_" + std::to_string(info.param); });

TEST(AgeStream, LargeWritesGiveTheSameFileLayoutAsSmallOnes) {
  const auto plain = random_data(5 * kChunk + 3, 7);
  Keys keys = make_keys(1);
  // One call here covers three whole chunks and 11 bytes more, while the 7-byte writes below need
  // many calls to fill one chunk.
  const auto big = encrypt_bytes(plain, keys.recipients, 3 * kChunk + 11);
  const auto small = encrypt_bytes(plain, keys.recipients, 7);
  // Only the sizes are compared: age uses a fresh file key and nonce for each file, so the bytes
  // themselves differ.
  EXPECT_EQ(big.size(), small.size());
  EXPECT_EQ(decrypt_bytes(big, keys.identities).plain, plain);
  EXPECT_EQ(decrypt_bytes(small, keys.identities).plain, plain);
}

TEST(AgeStream, NoRecipientsIsRefusedBeforeAnythingIsWritten) {
  MemoryWriter out;
  auto encryptor = Encryptor::start({}, out);
  ASSERT_FALSE(encryptor.has_value());
  EXPECT_EQ(encryptor.error().kind(), CryptoError::Kind::NoRecipients);
  EXPECT_TRUE(out.data.empty());
}

TEST(AgeStream, WrongIdentityIsRefused) {
  Keys keys = make_keys(1);
  Keys other = make_keys(1);
  const auto file = encrypt_bytes(random_data(100, 1), keys.recipients);
  Decrypted out = decrypt_bytes(file, other.identities);
  ASSERT_TRUE(out.error.has_value());
  EXPECT_EQ(out.error->kind(), CryptoError::Kind::NoIdentityMatched);
  EXPECT_TRUE(out.plain.empty());
}

TEST(AgeStream, AFlippedHeaderByteIsRefusedAnywhereInTheHeader) {
  Keys keys = make_keys(1);
  const auto file = encrypt_bytes(random_data(1000, 2), keys.recipients);
  const std::size_t end = header_size(file);
  for (std::size_t position = 0; position < end; ++position) {
    auto damaged = file;
    // XOR with 1 changes the byte whatever its value, so no position is tested with an undamaged
    // file by accident.
    damaged[position] ^= 0x01;
    Decrypted out = decrypt_bytes(damaged, keys.identities);
    ASSERT_TRUE(out.error.has_value()) << "byte " << position;
    const auto kind = out.error->kind();
    // Which kind is reported depends on the part of the header that was hit, so three are
    // accepted. What must hold at each position is that an error comes before any plaintext.
    EXPECT_TRUE(kind == CryptoError::Kind::InvalidHeader || kind == CryptoError::Kind::NoIdentityMatched ||
                kind == CryptoError::Kind::Truncated)
        << "byte " << position << ": " << out.error->message();
    EXPECT_TRUE(out.plain.empty()) << "byte " << position;
  }
}

TEST(AgeStream, AFlippedMacByteIsAHeaderError) {
  Keys keys = make_keys(1);
  auto file = encrypt_bytes(random_data(10, 3), keys.recipients);
  // `end - 1` is the line feed and `end - 2` the last MAC character. A 32-byte MAC takes 43
  // unpadded characters, 258 bits for 256, so the last one has two spare bits; `end - 5` is clear
  // of it and all six of its bits count.
  const std::size_t end = header_size(file);
  // The MAC's Base64 ends just before the header's last line feed; change a
  // whole character so the text stays canonical Base64.
  file[end - 5] = file[end - 5] == 'A' ? 'B' : 'A';
  Decrypted out = decrypt_bytes(file, keys.identities);
  ASSERT_TRUE(out.error.has_value());
  EXPECT_EQ(out.error->kind(), CryptoError::Kind::InvalidHeader);
}

TEST(AgeStream, AChunkThatFailsAuthenticationYieldsNoPlaintext) {
  Keys keys = make_keys(1);
  const auto plain = random_data(4 * kChunk + 100, 4);
  const auto file = encrypt_bytes(plain, keys.recipients);
  const std::size_t payload = header_size(file) + 16;
  // The stored length of a full chunk: its ciphertext and its tag. Multiplying by it finds the
  // start of a later chunk.
  const std::size_t sealed_chunk = kChunk + 16;

  // The plaintext is four full chunks and 100 bytes, so these are the first chunk, a middle one
  // and the short last one. Offset 50 still lies inside the last chunk's 100 bytes of ciphertext.
  for (std::size_t chunk : {0u, 2u, 4u}) {
    for (std::size_t offset : {std::size_t{0}, std::size_t{50}}) {
      auto damaged = file;
      const std::size_t position = payload + chunk * sealed_chunk + offset;
      ASSERT_LT(position, damaged.size());
      damaged[position] ^= 0x80;
      Decrypted out = decrypt_bytes(damaged, keys.identities);
      ASSERT_TRUE(out.error.has_value());
      EXPECT_EQ(out.error->kind(), CryptoError::Kind::PayloadCorrupted);
      // Exactly the chunks before the damaged one come out, unchanged.
      ASSERT_EQ(out.plain.size(), chunk * kChunk) << "chunk " << chunk;
      EXPECT_TRUE(std::equal(out.plain.begin(), out.plain.end(), plain.begin()));
    }
  }
}

TEST(AgeStream, TruncatedOrExtendedFilesAreRefused) {
  Keys keys = make_keys(1);
  const auto plain = random_data(2 * kChunk, 5);
  const auto file = encrypt_bytes(plain, keys.recipients);
  const std::size_t header = header_size(file);
  const std::size_t payload = header + 16;

  struct Case {
    const char* name;
    // The number of leading bytes of the file that are kept.
    std::size_t keep;
    CryptoError::Kind expected;
  };
  // The plaintext is exactly two full chunks. Cutting at the chunk boundary leaves a first chunk
  // that is whole but was not sealed as the final one, hence `PayloadCorrupted` instead of a clean
  // end. The last case keeps 10 bytes of the second chunk, fewer than the 16 a tag needs, and
  // counts as `Truncated`.
  const std::vector<Case> cases = {
      {"empty file", 0, CryptoError::Kind::InvalidHeader},
      {"inside the version line", 10, CryptoError::Kind::Truncated},
      {"inside the stanza", header / 2, CryptoError::Kind::Truncated},
      {"before the payload nonce", header, CryptoError::Kind::Truncated},
      {"inside the payload nonce", header + 8, CryptoError::Kind::Truncated},
      {"right after the nonce", payload, CryptoError::Kind::Truncated},
      {"at the chunk boundary", payload + kChunk + 16, CryptoError::Kind::PayloadCorrupted},
      {"inside the last chunk", file.size() - 1, CryptoError::Kind::PayloadCorrupted},
      {"inside the last tag", payload + kChunk + 16 + 10, CryptoError::Kind::Truncated},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(c.keep));
    Decrypted out = decrypt_bytes(cut, keys.identities);
    ASSERT_TRUE(out.error.has_value()) << c.name;
    EXPECT_EQ(out.error->kind(), c.expected) << c.name << ": " << out.error->message();
    // At most the first, complete and authenticated chunk may have come out.
    EXPECT_LE(out.plain.size(), kChunk) << c.name;
  }

  // The final chunk is already full, so the added byte lies beyond it and cannot be taken as more
  // of its ciphertext.
  auto extended = file;
  extended.push_back(0);
  Decrypted out = decrypt_bytes(extended, keys.identities);
  ASSERT_TRUE(out.error.has_value());
  EXPECT_EQ(out.error->kind(), CryptoError::Kind::PayloadCorrupted);
}

// --- encrypt_file ------------------------------------------------------------------

TEST(EncryptFile, DigestsAndSizesDescribeBothFiles) {
  TempDir dir;
  Keys keys = make_keys(2);
  const auto plain = random_data(3 * 1024 * 1024 + 5, 9);  // several 1 MiB reads
  write_file(dir / "in", plain);

  auto result = encrypt_file(dir / "in", dir / "out.age", keys.recipients);
  ASSERT_TRUE(result.has_value()) << result.error().message();
  const auto written = read_file(dir / "out.age");
  EXPECT_EQ(result->size, written.size());
  EXPECT_EQ(result->sha256, sha256_of(written));
  EXPECT_EQ(result->plain_size, plain.size());
  EXPECT_EQ(result->plain_sha256, sha256_of(plain));

  struct stat info {};
  ASSERT_EQ(::stat((dir / "out.age").c_str(), &info), 0);
  // The mask drops the file type bits. What remains must be read and write for the owner and
  // nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Decrypting with the second identity alone shows that the whole recipient list reached the
  // header.
  EXPECT_EQ(decrypt_bytes(written, std::span(&keys.identities[1], 1)).plain, plain);
}

TEST(EncryptFile, EmptyInputGivesAHeaderAndOneFinalChunk) {
  TempDir dir;
  Keys keys = make_keys(1);
  write_file(dir / "in", {});
  auto result = encrypt_file(dir / "in", dir / "out.age", keys.recipients);
  ASSERT_TRUE(result.has_value());
  EXPECT_GT(result->size, 0u);
  EXPECT_EQ(result->plain_size, 0u);
  EXPECT_EQ(result->plain_sha256, sha256_of({}));
  const auto written = read_file(dir / "out.age");
  // The payload of an empty input is the nonce and one tag, 32 bytes in all.
  EXPECT_EQ(written.size(), header_size(written) + 16 + 16);
  Decrypted out = decrypt_bytes(written, keys.identities);
  EXPECT_FALSE(out.error.has_value());
  EXPECT_TRUE(out.plain.empty());
}

TEST(EncryptFile, AnUnexpectedDigestFailsAndLeavesNoOutput) {
  TempDir dir;
  Keys keys = make_keys(1);
  write_file(dir / "in", random_data(1000, 10));
  // The digest of other data of the same length, so only the content can give the mismatch away.
  const auto other_digest = sha256_of(random_data(1000, 11));
  auto result = encrypt_file(dir / "in", dir / "out.age", keys.recipients, other_digest);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), CryptoError::Kind::Changed);
  EXPECT_FALSE(std::filesystem::exists(dir / "out.age"));

  // Uses the same output path again. An existing output is refused, so success here also shows
  // that the failed call left nothing behind.
  auto matching = encrypt_file(dir / "in", dir / "out.age", keys.recipients, sha256_of(read_file(dir / "in")));
  EXPECT_TRUE(matching.has_value());
}

TEST(EncryptFile, AnExistingOutputIsNeverOverwritten) {
  TempDir dir;
  Keys keys = make_keys(1);
  write_file(dir / "in", random_data(100, 12));
  const std::vector<std::uint8_t> existing = {'k', 'e', 'e', 'p'};
  write_file(dir / "out.age", existing);
  auto result = encrypt_file(dir / "in", dir / "out.age", keys.recipients);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), CryptoError::Kind::Io);
  EXPECT_EQ(result.error().io_kind(), std::errc::file_exists);
  // The error alone is not enough: a file that was truncated first and refused afterwards would
  // fail here.
  EXPECT_EQ(read_file(dir / "out.age"), existing);
}

TEST(EncryptFile, MissingInputAndNoRecipientsTouchNoOutput) {
  TempDir dir;
  Keys keys = make_keys(1);
  // The recipients are valid here, so the missing input is the only reason to fail; the second
  // half turns that round.
  auto missing = encrypt_file(dir / "absent", dir / "out.age", keys.recipients);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), CryptoError::Kind::Io);
  EXPECT_EQ(missing.error().io_kind(), std::errc::no_such_file_or_directory);
  EXPECT_FALSE(std::filesystem::exists(dir / "out.age"));

  write_file(dir / "in", random_data(10, 13));
  auto none = encrypt_file(dir / "in", dir / "out.age", {});
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().kind(), CryptoError::Kind::NoRecipients);
  EXPECT_FALSE(std::filesystem::exists(dir / "out.age"));
}

TEST(EncryptFile, AWriteFailureRemovesThePartialOutput) {
  TempDir dir;
  Keys keys = make_keys(1);
  write_file(dir / "in", random_data(3 * 1024 * 1024, 14));
  // A file-size limit makes the second 1 MiB write fail (EFBIG) part-way,
  // like a full disk would.
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // The default action of SIGXFSZ ends the process. With the signal ignored, the write returns
  // EFBIG and the error can be checked.
  auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = saved;
  // 1.5 MiB, so the first 1 MiB fits and the second does not. Only the soft limit is lowered,
  // which lets an unprivileged process raise it again afterwards.
  limited.rlim_cur = 1536 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  auto result = encrypt_file(dir / "in", dir / "out.age", keys.recipients);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  // Limit and handler are restored before the first assertion, because a failed `ASSERT` returns
  // at once and would leave both in force for later tests. The handler comes second, so the signal
  // stays ignored while the limit is low.
  std::signal(SIGXFSZ, previous_handler);

  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), CryptoError::Kind::Io);
  EXPECT_EQ(result.error().io_kind(), std::errc::file_too_large);
  EXPECT_FALSE(std::filesystem::exists(dir / "out.age"));
}

TEST(EncryptFile, ALinkAtTheOutputPathIsNotFollowed) {
  TempDir dir;
  Keys keys = make_keys(1);
  write_file(dir / "in", random_data(100, 16));
  write_file(dir / "target", {'t'});
  std::filesystem::create_symlink(dir / "target", dir / "link");
  auto result = encrypt_file(dir / "in", dir / "link", keys.recipients);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().io_kind(), std::errc::file_exists);
  // The target must keep its one byte, and the link must still be a link and not have been
  // replaced by a new file.
  EXPECT_EQ(read_file(dir / "target"), std::vector<std::uint8_t>{'t'});
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
}

TEST(DecryptFile, AFailedDecryptionLeavesNoPlaintextFile) {
  TempDir dir;
  Keys keys = make_keys(1);
  const auto plain = random_data(3 * kChunk, 15);
  write_file(dir / "in", plain);
  ASSERT_TRUE(encrypt_file(dir / "in", dir / "good.age", keys.recipients).has_value());
  auto damaged = read_file(dir / "good.age");
  // The last 16 bytes are the final tag, so this hits the fourth-last ciphertext byte of the third
  // chunk. The two chunks before it are intact, which makes the failure come late in the file.
  damaged[damaged.size() - 20] ^= 1;
  write_file(dir / "bad.age", damaged);

  auto failed = decrypt_file(dir / "bad.age", dir / "bad.out", keys.identities);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind(), CryptoError::Kind::PayloadCorrupted);
  EXPECT_FALSE(std::filesystem::exists(dir / "bad.out"));

  auto good = decrypt_file(dir / "good.age", dir / "good.out", keys.identities);
  ASSERT_TRUE(good.has_value());
  // On success the call returns the number of plaintext bytes.
  EXPECT_EQ(*good, plain.size());
  EXPECT_EQ(read_file(dir / "good.out"), plain);
}

}  // namespace
}  // namespace tolm::crypto
