// The age code as a command, so bench/age_bench.sh can time it against the
// reference `age` tool on the same files:
//   age_bench encrypt-file IN OUT RECIPIENT   encrypt_file: encryption plus both digests
//   age_bench encrypt IN OUT RECIPIENT        the stream alone (the same work as `age -r`)
//   age_bench decrypt IN OUT IDENTITY_FILE    decrypt_file with the identity in the file
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/age/encrypt_file.h"
#include "crypto/age/file_io.h"
#include "crypto/age/stream.h"

namespace {

using namespace tolm::crypto;

int fail(const char* what, const CryptoError& error) {
  std::fprintf(stderr, "age_bench: %s: %s\n", what, error.message());
  return 1;
}

int encrypt_stream(const char* input, const char* output, const Recipient& recipient) {
  auto in = FileHandle::open_for_reading(input);
  if (!in) return fail("open input", in.error());
  auto out = FileHandle::create_new_private(output);
  if (!out) return fail("create output", out.error());
  BufferedFileWriter writer(out->get());
  auto encryptor = Encryptor::start(std::span(&recipient, 1), writer);
  if (!encryptor) return fail("start", encryptor.error());
  FileReader reader(in->get());
  std::vector<std::uint8_t> buffer(kFileBufferSize);
  while (true) {
    auto got = reader.read(buffer);
    if (!got) return fail("read", got.error());
    if (*got == 0) break;
    if (auto written = encryptor->write(std::span(buffer).first(*got)); !written) return fail("write", written.error());
  }
  if (auto finished = encryptor->finish(); !finished) return fail("finish", finished.error());
  if (auto flushed = writer.flush(); !flushed) return fail("flush", flushed.error());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: age_bench encrypt-file|encrypt|decrypt IN OUT KEY\n");
    return 2;
  }
  const std::string_view mode = argv[1];
  if (mode == "decrypt") {
    std::ifstream key_file(argv[4]);
    std::string line;
    std::vector<SecretIdentity> identities;
    while (std::getline(key_file, line)) {
      if (!line.starts_with("AGE-SECRET-KEY-")) continue;
      auto identity = parse_identity(line);
      if (!identity) return fail("identity", identity.error());
      identities.push_back(std::move(*identity));
    }
    auto decrypted = decrypt_file(argv[2], argv[3], identities);
    return decrypted ? 0 : fail("decrypt", decrypted.error());
  }
  auto recipient = parse_recipient(argv[4]);
  if (!recipient) return fail("recipient", recipient.error());
  if (mode == "encrypt") return encrypt_stream(argv[2], argv[3], *recipient);
  if (mode == "encrypt-file") {
    auto encrypted = encrypt_file(argv[2], argv[3], std::span(&*recipient, 1));
    return encrypted ? 0 : fail("encrypt", encrypted.error());
  }
  std::fprintf(stderr, "age_bench: unknown mode %s\n", argv[1]);
  return 2;
}
