// Feeds arbitrary bytes through the mbox splitter and the entry checks; the
// first byte picks the size cap so skipping paths get exercised too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sources/mbox/from_line.h"
#include "sources/mbox/message.h"
#include "sources/mbox/reader.h"

using namespace tolm::mbox;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::uint64_t max_entry = 1 + static_cast<std::uint64_t>(data[0]) * 64;
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  reader::BufferedInput input(std::make_unique<reader::MemorySource>(bytes), 1 + data[0] % 17);
  reader::MboxReader mbox(input, {.max_entry = max_entry});
  std::uint64_t last_end = 0;
  for (;;) {
    auto next = mbox.next_entry();
    if (!next || !*next) break;
    const reader::Entry& entry = **next;
    // Entries come in stream order and never overlap.
    if (entry.start < last_end || entry.end < entry.start || entry.end > bytes.size()) std::abort();
    last_end = entry.end;
    (void)from_line::envelope_date(entry.from_line);
    if (const auto* body = std::get_if<std::string>(&entry.body)) {
      if (body->size() > entry.end - entry.start) std::abort();
      auto header = message::header_fields(*body);
      (void)message::looks_complete(*body, header.fields, header.header_end);
      (void)message::date_header(header.fields);
      (void)message::client_flags(header.fields);
    }
  }
  return 0;
}
