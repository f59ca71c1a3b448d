#pragma once

#include <chrono>

namespace pg {

using Clock = std::chrono::steady_clock;

// When an operation gives up, and the limit its error names.
struct Deadline {
  Clock::time_point at;
  std::chrono::milliseconds limit;

  static Deadline After(std::chrono::milliseconds limit) { return {Clock::now() + limit, limit}; }
  Deadline Sooner(const Deadline& other) const { return at <= other.at ? *this : other; }
};

}  // namespace pg
