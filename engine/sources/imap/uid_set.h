// UID sets as IMAP writes them ("3:5,7,10:11") and merged UID ranges as the
// server reports expunged messages (VANISHED). Pure values and functions.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tolm::imap {

struct UidRange {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  friend bool operator==(const UidRange&, const UidRange&) = default;
};

// Sorted, non-empty, neither overlapping nor touching ranges. Built only by
// from_ranges.
class UidRanges {
 public:
  UidRanges() = default;
  static UidRanges from_ranges(std::vector<UidRange> ranges);
  // Members of `sorted_uids` (ascending) that lie in some range; costs follow
  // the number of members found, not the width of the ranges.
  std::vector<std::uint32_t> among(std::span<const std::uint32_t> sorted_uids) const;
  const std::vector<UidRange>& ranges() const { return ranges_; }
  bool empty() const { return ranges_.empty(); }
  friend bool operator==(const UidRanges&, const UidRanges&) = default;

 private:
  std::vector<UidRange> ranges_;
};

// "{first}" or "{first}:{last}".
std::string range_str(std::uint32_t first, std::uint32_t last);
// Sorted, de-duplicated, consecutive runs as ranges, joined by ",".
std::string uid_set(std::span<const std::uint32_t> uids);

}  // namespace tolm::imap
