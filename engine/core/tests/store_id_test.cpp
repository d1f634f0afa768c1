// Fresh store identities.
#include <gtest/gtest.h>

#include <set>

#include "core/store/store_id.h"

namespace {

// Draws a thousand ids, checks the length and characters of each, and relies on the set refusing
// an insert to notice a repeat.
TEST(StoreId, IsThirtyTwoLowerCaseHexDigitsAndNeverRepeats) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string id = tolm::recovery::new_store_id();
    ASSERT_EQ(id.size(), 32u);
    for (char c : id) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << id;
    EXPECT_TRUE(seen.insert(id).second) << "repeated " << id;
  }
}

}  // namespace
