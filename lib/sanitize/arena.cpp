/*
 * Hands out zeroed, aligned pieces by moving a pointer through blocks that the arena owns until it
 * is destroyed.
 */
#include "sanitize/internal/arena.h"

#include <algorithm>
#include <new>

namespace sanitize {
namespace {

constexpr std::size_t kAlignment = alignof(std::max_align_t);
constexpr std::size_t kLargestBlock = 1 << 20;

}  // namespace

void* Arena::Allocate(std::size_t size) {
  size = (size + kAlignment - 1) / kAlignment * kAlignment;
  if (size > left_) {
    // An oversized request gets a block of its own size; whatever was left of the previous block
    // stays unused.
    const std::size_t block = std::max(blockSize_, size);
    // calloc knows fresh pages from the kernel are zero already.
    auto* memory = static_cast<std::byte*>(std::calloc(1, block));
    if (memory == nullptr) throw std::bad_alloc();
    blocks_.emplace_back(memory);
    next_ = memory;
    left_ = block;
    blockSize_ = std::min(blockSize_ * 2, kLargestBlock);
  }
  void* at = next_;
  next_ += size;
  left_ -= size;
  return at;
}

}  // namespace sanitize
