// Fuzzes the IMAP response parser and the name codec with arbitrary server
// bytes: nothing a server sends may crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sources/imap/response.h"
#include "sources/imap/utf7.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)tolm::imap::wire::parse_response(input);
  (void)tolm::imap::wire::trailing_literal_size(input);
  (void)tolm::imap::wire::parse_date_time(input);
  if (auto decoded = tolm::imap::utf7::decode(input)) {
    // Whatever decodes must encode and decode back to itself.
    auto again = tolm::imap::utf7::decode(tolm::imap::utf7::encode(*decoded));
    if (!again || *again != *decoded) __builtin_trap();
  }
  return 0;
}
