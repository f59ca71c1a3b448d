#pragma once

#include <fmt/format.h>

#include <string_view>

#include "pg/error.h"
#include "pg/internal/deadline.h"

namespace pg {

// What a time-out was waiting for, as its error says.
inline constexpr std::string_view kWaitingForPool = "waiting for a free connection in the pool";
inline constexpr std::string_view kConnecting = "connecting to the database";
inline constexpr std::string_view kRunning = "waiting for the database";

inline Error TimedOut(const Deadline& deadline, std::string_view doing) {
  return Error{fmt::format("timed out after {} ms {}", deadline.limit.count(), doing)};
}

}  // namespace pg
