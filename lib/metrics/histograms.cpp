#include "metrics/histograms.h"

#include <algorithm>

namespace metrics {
namespace {

// The bounds in nanoseconds, which observations are compared with.
constexpr std::array<std::int64_t, kLatencyBounds.size()> kBoundNanoseconds = [] {
  std::array<std::int64_t, kLatencyBounds.size()> bounds{};
  for (std::size_t i = 0; i < bounds.size(); ++i) {
    bounds[i] = static_cast<std::int64_t>(kLatencyBounds[i] * 1e9 + 0.5);
  }
  return bounds;
}();

}  // namespace

LatencyHistograms::LatencyHistograms(std::size_t series) : cells_(series * kStride) {}

void LatencyHistograms::Observe(std::size_t series, std::chrono::nanoseconds took) {
  const std::int64_t nanoseconds = std::max<std::int64_t>(took.count(), 0);
  // A bucket counts what is at most its bound.
  const auto bucket = static_cast<std::size_t>(
      std::ranges::lower_bound(kBoundNanoseconds, nanoseconds) - kBoundNanoseconds.begin());
  cells_.Add(series * kStride + bucket, 1);
  cells_.Add(series * kStride + kStride - 1, nanoseconds);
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
