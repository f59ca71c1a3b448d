#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace metrics {

// A fixed number of signed counters that any thread adds to without a lock and without sharing a
// cache line with another thread: each thread adds to a shard of its own (relaxed atomics, since
// threads beyond the shard count share one), and a reader sums the shards. Counters, gauges and
// histogram buckets are all cells.
class Cells {
 public:
  explicit Cells(std::size_t count);

  void Add(std::size_t cell, std::int64_t amount) {
    Line& line = lines_[Shard() * linesPerShard_ + cell / kPerLine];
    line.cells[cell % kPerLine].fetch_add(amount, std::memory_order_relaxed);
  }
  // Over every shard, each read as it is at that moment: a reader never stops the writers.
  std::int64_t Sum(std::size_t cell) const;

 private:
  static constexpr std::size_t kShards = 32;
  // std::hardware_destructive_interference_size, which GCC 12 warns may change.
  static constexpr std::size_t kLineBytes = 64;
  static constexpr std::size_t kPerLine = kLineBytes / sizeof(std::atomic<std::int64_t>);
  struct alignas(kLineBytes) Line {
    std::atomic<std::int64_t> cells[kPerLine];
  };

  static std::size_t Shard();

  std::size_t linesPerShard_;
  std::vector<Line> lines_;
};

}  // namespace metrics
