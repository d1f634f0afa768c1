// CRLF line ends for APPEND literals.
#include "jobs/restore/line_ends.h"

#include <cstddef>

namespace tolm::restore {

// Counts the LFs without a CR before them first, so a message that needs no change costs no copy
// and the second pass fills a buffer reserved at its exact final size: "a\nb\r\n" has one bare LF
// and grows from 5 bytes to 6.
std::optional<std::string> with_crlf_line_ends(std::string_view message) {
  std::size_t bare = 0;
  for (std::size_t i = 0; i < message.size(); ++i) {
    if (message[i] == '\n' && (i == 0 || message[i - 1] != '\r')) ++bare;
  }
  if (bare == 0) return std::nullopt;
  std::string out;
  out.reserve(message.size() + bare);
  for (std::size_t i = 0; i < message.size(); ++i) {
    if (message[i] == '\n' && (i == 0 || message[i - 1] != '\r')) out.push_back('\r');
    out.push_back(message[i]);
  }
  return out;
}

}  // namespace tolm::restore
