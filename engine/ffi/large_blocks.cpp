// Large blocks from anonymous mappings, small ones from the C heap.
#include "ffi/large_blocks.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tolm::ffi::mem {

namespace {

// Serves blocks either from mmap or from the C heap, choosing anew on each call from size and
// alignment through is_large. No header records the choice, so dealloc and realloc repeat the test
// and must be given the allocation's own numbers. mmap reports failure as MAP_FAILED, which is not
// null, hence the translation here.
void* map_block(std::size_t size) noexcept {
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

// malloc need not align a block for more than its size: 8 bytes at alignment 16 go to aligned_heap
// instead.
bool plain_heap(std::size_t size, std::size_t alignment) { return alignment <= 16 && alignment <= size; }

void* aligned_heap(std::size_t size, std::size_t alignment) noexcept {
  if (alignment > (std::size_t{1} << 31)) return nullptr;
  void* p = nullptr;
  // posix_memalign rejects alignments below the size of a pointer, so smaller ones are raised to
  // it. Its blocks are released with free, like those of malloc.
  if (::posix_memalign(&p, std::max<std::size_t>(alignment, sizeof(void*)), size) != 0) return nullptr;
  return p;
}

}  // namespace

void* alloc(std::size_t size, std::size_t alignment) noexcept {
  if (is_large(size, alignment)) return map_block(size);
  if (plain_heap(size, alignment)) return std::malloc(size);
  return aligned_heap(size, alignment);
}

void* alloc_zeroed(std::size_t size, std::size_t alignment) noexcept {
  // A fresh mapping is already zero-filled.
  if (is_large(size, alignment)) return map_block(size);
  if (plain_heap(size, alignment)) return std::calloc(size, 1);
  void* p = aligned_heap(size, alignment);
  if (p != nullptr) std::memset(p, 0, size);
  return p;
}

void dealloc(void* block, std::size_t size, std::size_t alignment) noexcept {
  if (block == nullptr) return;
  if (is_large(size, alignment)) ::munmap(block, size);
  else std::free(block);
}

void* realloc(void* block, std::size_t old_size, std::size_t alignment, std::size_t new_size) noexcept {
  bool was_large = is_large(old_size, alignment);
  bool becomes_large = is_large(new_size, alignment);
  // Only a heap-to-heap change can use the C realloc; 2 MiB growing to 3 MiB takes a new mapping,
  // a copy and an unmap.
  if (!was_large && !becomes_large && plain_heap(new_size, alignment)) return std::realloc(block, new_size);
  void* fresh = becomes_large ? map_block(new_size)
                              : (plain_heap(new_size, alignment) ? std::malloc(new_size) : aligned_heap(new_size, alignment));
  if (fresh == nullptr) return nullptr;
  std::memcpy(fresh, block, std::min(old_size, new_size));
  dealloc(block, old_size, alignment);
  return fresh;
}

}  // namespace tolm::ffi::mem
