/*
 * Checks that UID lists become compact, sorted set strings and that ranges are merged and used to
 * filter stored UIDs.
 */
#include "sources/imap/uid_set.h"

#include <gtest/gtest.h>

namespace tolm::imap {
namespace {

TEST(UidSet, WritesSortedRuns) {
  const std::vector<std::uint32_t> mixed{7, 3, 4, 5, 5, 10, 11};
  EXPECT_EQ(uid_set(mixed), "3:5,7,10:11");
  const std::vector<std::uint32_t> one{1};
  EXPECT_EQ(uid_set(one), "1");
  EXPECT_EQ(uid_set({}), "");
  // The highest 32-bit value: adding one to it would wrap to zero, so joining neighbours must cope
  // with that.
  const std::vector<std::uint32_t> top{4294967295u, 4294967294u};
  EXPECT_EQ(uid_set(top), "4294967294:4294967295");
}

TEST(UidRanges, MergesOverlappingAndTouchingRanges) {
  EXPECT_EQ(UidRanges::from_ranges({{5, 7}, {1, 3}, {4, 4}, {9, 12}, {10, 11}}).ranges(),
            (std::vector<UidRange>{{1, 7}, {9, 12}}));
  EXPECT_TRUE(UidRanges::from_ranges({}).empty());
  EXPECT_EQ(UidRanges::from_ranges({{4294967295u, 4294967295u}, {1, 4294967295u}}).ranges(),
            (std::vector<UidRange>{{1, 4294967295u}}));
  // A reversed range is dropped here, unlike in parse_sequence_set, which swaps its ends.
  EXPECT_EQ(UidRanges::from_ranges({{9, 3}, {2, 2}}).ranges(), (std::vector<UidRange>{{2, 2}}));
}

// The result holds only stored UIDs, in stored order, so a range may be far wider than the list.
TEST(UidRanges, AmongPicksStoredUidsInsideRanges) {
  const std::vector<std::uint32_t> stored{2, 6, 9, 12};
  EXPECT_EQ(UidRanges::from_ranges({{1, 5}, {9, 9}}).among(stored), (std::vector<std::uint32_t>{2, 9}));
  EXPECT_EQ(UidRanges::from_ranges({{1, 4294967295u}}).among(stored), stored);
}

}  // namespace
}  // namespace tolm::imap
