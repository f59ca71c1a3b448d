/*
 * Observe makes two separate adds, one to a single bucket and one to the series' sum, and Read
 * accumulates the buckets.
 */
#include "metrics/histograms.h"

#include <algorithm>

namespace metrics {

LatencyHistograms::LatencyHistograms(std::size_t series) : cells_(series * kStride) {}

void LatencyHistograms::Observe(std::size_t series, std::chrono::nanoseconds took) {
  // A negative duration would make the sum fall.
  took = std::max(took, std::chrono::nanoseconds::zero());
  // A bucket counts what is at most its bound.
  const auto bucket = static_cast<std::size_t>(std::ranges::lower_bound(kLatencyBounds, took) -
                                               kLatencyBounds.begin());
  // 11 s is past every bound, so lower_bound returns the end and the index is 14, the extra
  // bucket; the sum follows at 15.
  cells_.Add(series * kStride + bucket, 1);
  cells_.Add(series * kStride + kStride - 1, took.count());
}

LatencyHistograms::Reading LatencyHistograms::Read(std::size_t series) const {
  Reading reading;
  std::int64_t below = 0;
  for (std::size_t bucket = 0; bucket < reading.cumulative.size(); ++bucket) {
    below += cells_.Sum(series * kStride + bucket);
    reading.cumulative[bucket] = below;
  }
  reading.sum = static_cast<double>(cells_.Sum(series * kStride + kStride - 1)) / 1e9;
  return reading;
}

}  // namespace metrics
