// Wiping secret memory in a way the optimiser cannot drop.
#include "crypto/secret_string.h"

#include <openssl/crypto.h>

namespace tolm {

void secure_wipe(void* data, std::size_t size) noexcept {
  if (data != nullptr && size > 0) OPENSSL_cleanse(data, size);
}

}  // namespace tolm
