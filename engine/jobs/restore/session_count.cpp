#include "jobs/restore/session_count.h"

#include <algorithm>

namespace tolm::restore {

std::size_t session_count(const imap::ServerCaps& caps, std::optional<std::uint8_t> connections) {
  if (connections) return std::max<std::size_t>(1, *connections);
  if (caps.literal_plus || !caps.multiappend) return 1;
  return 4;
}

bool spreading_pays(double one, double spread) { return spread > one * 1.1; }

}  // namespace tolm::restore
