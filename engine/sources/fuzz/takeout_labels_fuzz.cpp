// Arbitrary X-Gmail-Labels values through the label parser and mapping.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sources/mbox/takeout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view value(reinterpret_cast<const char*>(data), size);
  auto labels = tolm::mbox::takeout::parse_list(value);
  for (const auto& label : labels) {
    if (label.empty()) std::abort();  // empty labels are dropped
  }
  auto mapped = tolm::mbox::takeout::map(labels);
  if (mapped.flags.size() > 3) std::abort();
  return 0;
}
