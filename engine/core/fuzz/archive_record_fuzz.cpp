// Fuzz target of the archive record readers and the writer's round trip.
// Any input must be harmless to every reader, and any input taken as a
// message (with labels and a folder cut from it) must come back unchanged
// from its record.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/headers.h"
#include "core/store/mboxrd.h"
#include "core/store/sha256.h"
#include "core/store/slug.h"
#include "core/store/utf8.h"

namespace {

using namespace tolm::store;

void check(bool condition) {
  if (!condition) std::abort();
}

void readers_are_harmless(std::string_view input) {
  auto summary = headers::parse(input);
  auto full = headers::parse_full(input);
  check(!full || summary);  // the full reader never accepts what the fast one refuses
  if (summary) check(summary->block_length <= input.size());
  (void)headers::parse_json_strings(input);
  (void)headers::decode_rfc2047(input);
  (void)mboxrd::parse_separator_date(input);
  std::string buffer(input);
  auto decoded = mboxrd::decode_in_place(buffer);
  if (decoded) check(buffer.size() == decoded->size);
  check(tolm::slug::is_valid_slug(tolm::slug::slugify(input)));
}

void records_round_trip(std::string_view input) {
  // The first line names the folder and the labels; the rest is the message.
  std::size_t lf = input.find('\n');
  std::string_view meta = lf == std::string_view::npos ? std::string_view() : input.substr(0, lf);
  std::string_view message = lf == std::string_view::npos ? input : input.substr(lf + 1);

  RecordHeader header;
  header.sha256 = sha256(message);
  header.size = message.size();
  header.uid = static_cast<std::uint32_t>(input.size());
  std::vector<std::string> labels;
  std::size_t start = 0;
  while (start <= meta.size()) {
    std::size_t tab = meta.find('\t', start);
    labels.emplace_back(meta.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  header.folder = labels.front();
  header.flags = labels;
  header.labels = labels;

  const auto when = std::chrono::sys_days{std::chrono::year{2024} / 3 / 5} + std::chrono::hours{9};
  std::string record = mboxrd::record(when, header, message);
  std::size_t first_lf = record.find('\n');
  auto full = headers::parse_full(std::string_view(record).substr(first_lf + 1));
  check(full.has_value());
  check(full->sha256 == header.sha256 && full->size == header.size && full->uid == header.uid);
  if (tolm::store::detail::is_valid_utf8(meta)) {
    check(full->labels == header.labels);
    check(full->folder == header.folder);
  }

  std::string buffer = record;
  auto decoded = mboxrd::decode_in_place(buffer);
  check(decoded.has_value());
  check(buffer == message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  readers_are_harmless(input);
  records_round_trip(input);
  return 0;
}
