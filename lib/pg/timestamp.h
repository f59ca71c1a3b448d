#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace pg {

// A timestamp as the server printed it: the instant, and the UTC offset its wall-clock reading was
// written in (0 for `timestamp` columns, the session's offset for `timestamptz`, which alone are
// `zoned`).
struct Timestamp {
  std::chrono::sys_time<std::chrono::nanoseconds> instant{};
  std::chrono::seconds offset{0};
  bool zoned = false;
  bool operator==(const Timestamp&) const = default;
};

// Parses DateStyle ISO output: "YYYY-MM-DD HH:MM:SS[.ffffff][+hh[:mm[:ss]]]". A reading without
// offset is taken as UTC. Gives nothing for other forms ('infinity', BC years) and for instants
// outside the nanosecond clock's range (years 1677 to 2262).
std::optional<Timestamp> ParseTimestamp(std::string_view text);

}  // namespace pg
