// Feeds arbitrary bytes to the reader of S3's XML answers: it must never
// crash, hang or expand entities, and what it returns must be walkable.
#include <cstddef>
#include <cstdint>
#include <span>

#include "sinks/s3/xml.h"

namespace {
std::size_t walk(const tolm::sinks::s3::xml::Element& e, int depth) {
  std::size_t total = e.name.size() + e.text.size();
  if (depth > 10000) return total;
  for (const auto& c : e.children) total += walk(c, depth + 1);
  return total;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto root = tolm::sinks::s3::xml::parse(std::span<const std::uint8_t>(data, size));
  if (root) {
    (void)walk(*root, 0);
    (void)root->text_of("Code");
    (void)root->path("Rule/DefaultRetention/Days");
  }
  return 0;
}
