// SHA-256 through OpenSSL's one-shot EVP digest.
#include "core/store/sha256.h"

#include <openssl/evp.h>

#include <cstdlib>

#include "core/store/headers.h"

namespace tolm::store {

Sha256 sha256(std::string_view bytes) {
  Sha256 digest{};
  unsigned int length = 0;
  // EVP_Digest only fails when OpenSSL cannot allocate or lacks SHA-256;
  // a process in that state cannot keep an archive honestly.
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size()) {
    std::abort();
  }
  return digest;
}

std::string sha256_hex(const Sha256& digest) {
  return headers::hex(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

}  // namespace tolm::store
