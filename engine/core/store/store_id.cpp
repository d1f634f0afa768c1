// Store identity maker (see store_id.h).
#include "core/store/store_id.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "core/store/headers.h"

namespace tolm::recovery {

std::string new_store_id() {
  std::array<char, 16> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Without randomness two stores could share an identity; stop instead.
      std::abort();
    }
    filled += static_cast<std::size_t>(got);
  }
  return store::headers::hex(std::string_view(bytes.data(), bytes.size()));
}

}  // namespace tolm::recovery
