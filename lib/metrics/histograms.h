#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "metrics/cells.h"

namespace metrics {

// Upper bounds of the latency buckets: from 0.5 ms, under a fast page, to 10 s, the database's
// statement time-out.
inline constexpr auto kLatencyBounds = [] {
  using namespace std::chrono_literals;
  return std::array<std::chrono::nanoseconds, 14>{500us, 1ms,   2500us, 5ms, 10ms,   25ms, 50ms,
                                                  100ms, 250ms, 500ms,  1s,  2500ms, 5s,   10s};
}();

// Latency histograms on kLatencyBounds, one per series (a label value), in cells: observing takes
// no lock.
class LatencyHistograms {
 public:
  // Counts at each bound (cumulative, as exposed), then the count of all; the sum in seconds.
  struct Reading {
    std::array<std::int64_t, kLatencyBounds.size() + 1> cumulative{};
    double sum = 0;
  };

  explicit LatencyHistograms(std::size_t series);

  void Observe(std::size_t series, std::chrono::nanoseconds took);
  Reading Read(std::size_t series) const;

 private:
  // Per series: a count per bucket (the last one past every bound), then the sum in nanoseconds.
  static constexpr std::size_t kStride = kLatencyBounds.size() + 2;
  Cells cells_;
};

}  // namespace metrics
