// Large blocks are mappings of their own, released at once; small ones come
// from the heap. Mappings are read from /proc/self/maps.
#include "ffi/large_blocks.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace tolm::ffi::mem {
namespace {

// Whether `p` is page-aligned and mapped for `size` bytes (the kernel may
// merge a fresh anonymous mapping with a neighbour, so the region may start
// before `p`).
bool is_own_mapping(const void* p, std::size_t size) {
  auto start = reinterpret_cast<std::uintptr_t>(p);
  if (start % 4096 != 0) return false;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    std::uintptr_t from = 0, to = 0;
    char dash = 0;
    std::istringstream in(line);
    in >> std::hex >> from >> dash >> to;
    if (from <= start && start < to) return to - start >= size;
  }
  return false;
}

// Whether the page at `p` is mapped at all (msync refuses unmapped pages).
bool is_mapped_at(void* p) { return ::msync(p, 4096, MS_ASYNC) == 0; }

TEST(LargeBlocks, ThresholdAndAlignmentDecide) {
  EXPECT_TRUE(is_large(1048576, 8));
  EXPECT_FALSE(is_large(1048575, 8));
  EXPECT_FALSE(is_large(2 * 1048576, 8192));
  EXPECT_TRUE(is_large(2 * 1048576, 4096));
}

TEST(LargeBlocks, LargeBlockIsMappedAndUnmappedOnRelease) {
  void* p = alloc(1048576, 8);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(is_own_mapping(p, 1048576));
  std::memset(p, 0xAB, 1048576);
  dealloc(p, 1048576, 8);
  EXPECT_FALSE(is_mapped_at(p));
}

TEST(LargeBlocks, ZeroedLargeAndAlignedSmallBlocks) {
  auto* big = static_cast<unsigned char*>(alloc_zeroed(3 * 1048576, 64));
  ASSERT_NE(big, nullptr);
  EXPECT_TRUE(is_own_mapping(big, 3 * 1048576));
  EXPECT_EQ(big[0], 0);
  EXPECT_EQ(big[3 * 1048576 - 1], 0);
  dealloc(big, 3 * 1048576, 64);

  auto* small = static_cast<unsigned char*>(alloc_zeroed(100, 32));
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(small) % 32, 0u);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(small[i], 0) << i;
  dealloc(small, 100, 32);

  void* tiny = alloc(8, 16);  // alignment above the size: the aligned path
  ASSERT_NE(tiny, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(tiny) % 16, 0u);
  dealloc(tiny, 8, 16);

  void* page_aligned = alloc(2 * 1048576, 8192);  // above a page: heap, not a mapping of its own
  ASSERT_NE(page_aligned, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(page_aligned) % 8192, 0u);
  dealloc(page_aligned, 2 * 1048576, 8192);
}

TEST(LargeBlocks, ResizeAcrossTheThresholdMovesAndKeepsBytes) {
  const std::size_t four_mib = 4 * 1048576;
  auto* big = static_cast<unsigned char*>(alloc(four_mib, 8));
  ASSERT_NE(big, nullptr);
  for (int i = 0; i < 100; ++i) big[i] = static_cast<unsigned char>(i);
  auto* shrunk = static_cast<unsigned char*>(realloc(big, four_mib, 8, 100));
  ASSERT_NE(shrunk, nullptr);
  EXPECT_FALSE(is_mapped_at(big)) << "the 4 MiB mapping is gone";
  for (int i = 0; i < 100; ++i) ASSERT_EQ(shrunk[i], i);
  dealloc(shrunk, 100, 8);

  const std::size_t half_mib = 512 * 1024;
  auto* small = static_cast<unsigned char*>(alloc(half_mib, 8));
  ASSERT_NE(small, nullptr);
  std::memset(small, 0x5A, half_mib);
  auto* grown = static_cast<unsigned char*>(realloc(small, half_mib, 8, 2 * 1048576));
  ASSERT_NE(grown, nullptr);
  EXPECT_TRUE(is_own_mapping(grown, 2 * 1048576));
  EXPECT_EQ(grown[0], 0x5A);
  EXPECT_EQ(grown[half_mib - 1], 0x5A);
  dealloc(grown, 2 * 1048576, 8);
}

}  // namespace
}  // namespace tolm::ffi::mem
