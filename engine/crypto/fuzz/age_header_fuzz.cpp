// Feeds arbitrary bytes to the age header parser and to the decryptor, which
// read files from destinations and from users: neither may crash or read out
// of bounds, and a header that parses must format back to exactly the bytes
// its MAC covers (the parser accepts one byte form per header).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "crypto/age/file_io.h"
#include "crypto/age/header.h"
#include "crypto/age/stream.h"

namespace {

// A fixed identity, so inputs built from a file encrypted to it reach the payload.
const tolm::crypto::SecretIdentity& fuzz_identity() {
  static const tolm::crypto::SecretIdentity identity(std::array<std::uint8_t, 32>{
      1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32});
  return identity;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolm::crypto;
  const std::span<const std::uint8_t> bytes(data, size);

  if (auto end = find_header_end(bytes)) {
    if (auto header = parse_header(bytes.first(*end))) {
      // A parsed header formats back to the bytes its MAC covers.
      const std::string text = format_header_without_mac(header->stanzas);
      if (text.size() != header->mac_input_size ||
          !std::equal(text.begin(), text.end(), reinterpret_cast<const char*>(data))) {
        __builtin_trap();
      }
      for (const Stanza& stanza : header->stanzas) (void)unwrap_file_key(fuzz_identity(), stanza);
    }
  }

  MemoryReader reader(bytes);
  auto decryptor = Decryptor::open(std::span(&fuzz_identity(), 1), reader);
  if (!decryptor) return 0;
  std::vector<std::uint8_t> buffer(4096);
  while (true) {
    auto got = decryptor->read(buffer);
    if (!got || *got == 0) break;
  }
  return 0;
}
