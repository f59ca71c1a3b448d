#include "metrics/cells.h"

namespace metrics {
namespace {

std::atomic<std::size_t> nextShard{0};

}  // namespace

Cells::Cells(std::size_t count)
    : linesPerShard_((count + kPerLine - 1) / kPerLine), lines_(kShards * linesPerShard_) {}

// Threads take the shards in turn as they first count something.
std::size_t Cells::Shard() {
  thread_local std::size_t mine = nextShard.fetch_add(1, std::memory_order_relaxed) % kShards;
  return mine;
}

std::int64_t Cells::Sum(std::size_t cell) const {
  std::int64_t sum = 0;
  for (std::size_t s = 0; s < kShards; ++s) {
    sum += lines_[s * linesPerShard_ + cell / kPerLine].cells[cell % kPerLine].load(
        std::memory_order_relaxed);
  }
  return sum;
}

}  // namespace metrics
