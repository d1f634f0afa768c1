// The engine's block allocator: blocks of 1 MiB or more (with an alignment
// up to a page) are mapped straight from the operating system and unmapped
// the moment they are released, so the memory of large buffers goes back at
// once; smaller blocks come from the C heap. Whether a block is large
// follows from its size and alignment alone, so a release must pass the
// size and alignment of the allocation.
//
// Reply strings handed out by the exports are allocated here. The
// allocator is not installed as the process's operator new: the engine is a
// shared library inside a Qt process, and blocks allocated by one allocator
// and released by another (through libstdc++'s own instantiations) would be
// unmapped or freed by the wrong one.
//
// Stateless and lock-free; any thread.
#pragma once

#include <cstddef>

namespace tolm::ffi::mem {

inline constexpr std::size_t kLargeBlockBytes = 1024 * 1024;
inline constexpr std::size_t kPageAlignment = 4096;

constexpr bool is_large(std::size_t size, std::size_t alignment) {
  return size >= kLargeBlockBytes && alignment <= kPageAlignment;
}

// Each returns nullptr when no block can be had; alignment is a power of two.
void* alloc(std::size_t size, std::size_t alignment) noexcept;
void* alloc_zeroed(std::size_t size, std::size_t alignment) noexcept;
void dealloc(void* block, std::size_t size, std::size_t alignment) noexcept;
// Keeps the first min(old_size, new_size) bytes; on failure the old block stays valid.
void* realloc(void* block, std::size_t old_size, std::size_t alignment, std::size_t new_size) noexcept;

}  // namespace tolm::ffi::mem
