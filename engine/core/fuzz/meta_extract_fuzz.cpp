// Arbitrary bytes through metadata extraction, the attachment index and the
// message preview: nothing may crash, every collected text must keep the
// collector's shape and limits, and where the plain reader reads a message
// its record must equal the full parser's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/meta/attachment.h"
#include "core/meta/charset.h"
#include "core/meta/message_view.h"
#include "core/meta/metadata.h"
#include "core/meta/text.h"

namespace {

void check_collected(const std::optional<std::string>& text, std::size_t limit) {
  if (!text) return;
  const std::string& s = *text;
  if (s.empty() || s.size() > limit || s.front() == ' ' || s.back() == ' ' ||
      s.find("  ") != std::string::npos || !tolm::meta::is_valid_utf8(s)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view raw(reinterpret_cast<const char*>(data), size);

  auto metadata = tolm::meta::extract(raw);
  check_collected(metadata.subject, tolm::meta::kHeaderTextLimit);
  check_collected(metadata.from_addr, tolm::meta::kHeaderTextLimit);
  check_collected(metadata.to_addrs, tolm::meta::kHeaderTextLimit);
  check_collected(metadata.body_text, tolm::meta::kBodyTextLimit);
  check_collected(metadata.attachments.names, tolm::meta::kAttachmentNamesLimit);
  if (metadata.message_id && (metadata.message_id->empty() || metadata.message_id->size() > 998)) {
    std::abort();
  }
  if (tolm::meta::attachments(raw) != metadata.attachments) std::abort();
  if (auto readings = tolm::meta::both_readings(raw); readings && readings->plain != readings->full) {
    std::abort();
  }

  auto view = tolm::view::view(raw);
  check_collected(view.subject, tolm::meta::kHeaderTextLimit);
  // Each attachment read parses the message again: the first and last few
  // are read, so an input with hundreds of parts stays a fast one.
  constexpr std::size_t kReadEachEnd = 8;
  for (std::size_t i = 0; i < view.attachments.size(); ++i) {
    const auto& info = view.attachments[i];
    check_collected(info.name, tolm::meta::kAttachmentNameLimit);
    if (i >= kReadEachEnd && i + kReadEachEnd < view.attachments.size()) continue;
    auto content = tolm::view::attachment(raw, info.index);
    if (!content) std::abort();
  }
  if (view.text && view.text->size() > tolm::view::kBodyViewLimit) std::abort();
  (void)tolm::view::to_json(view, 1);
  return 0;
}
