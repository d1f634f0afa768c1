/*
 * Brings loose UIDs and UID ranges into ascending, merged form, both for lookups and for command
 * text. The order from_ranges establishes is what among searches by, while uid_set sorts its own
 * copy and passes each run to range_str.
 */
#include "sources/imap/uid_set.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

namespace tolm::imap {

UidRanges UidRanges::from_ranges(std::vector<UidRange> ranges) {
  // A reversed range such as 9:5 is dropped, not swapped.
  std::erase_if(ranges, [](const UidRange& r) { return r.last < r.first; });
  std::sort(ranges.begin(), ranges.end(), [](const UidRange& a, const UidRange& b) { return a.first < b.first; });
  UidRanges out;
  for (const UidRange& range : ranges) {
    if (out.ranges_.empty()) {
      out.ranges_.push_back(range);
      continue;
    }
    UidRange& last = out.ranges_.back();
    // The added 1 makes touching ranges merge: after 3:5, 6:8 extends it to 3:8, but 7:8 starts a
    // new range. At the largest UID the sum would wrap to 0 and covered ranges would be appended
    // again.
    const std::uint32_t next =
        last.last == std::numeric_limits<std::uint32_t>::max() ? last.last : last.last + 1;
    if (next < range.first) {
      out.ranges_.push_back(range);
    } else if (range.last > last.last) {
      last.last = range.last;
    }
  }
  return out;
}

std::vector<std::uint32_t> UidRanges::among(std::span<const std::uint32_t> sorted_uids) const {
  std::vector<std::uint32_t> found;
  for (const UidRange& range : ranges_) {
    const auto begin = std::lower_bound(sorted_uids.begin(), sorted_uids.end(), range.first);
    const auto end = std::upper_bound(begin, sorted_uids.end(), range.last);
    found.insert(found.end(), begin, end);
  }
  // Repeated input UIDs survive the searches, so they are removed here.
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

std::string range_str(std::uint32_t first, std::uint32_t last) {
  if (first == last) return fmt::format("{}", first);
  return fmt::format("{}:{}", first, last);
}

std::string uid_set(std::span<const std::uint32_t> uids) {
  std::vector<std::uint32_t> sorted(uids.begin(), uids.end());
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  std::string out;
  std::size_t i = 0;
  while (i < sorted.size()) {
    // 3,4,5,7 gives 3:5, then 7.
    std::size_t j = i;
    while (j + 1 < sorted.size() && sorted[j + 1] == sorted[j] + 1) ++j;
    if (!out.empty()) out += ',';
    out += range_str(sorted[i], sorted[j]);
    i = j + 1;
  }
  return out;
}

}  // namespace tolm::imap
