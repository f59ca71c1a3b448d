#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "http/message.h"
#include "monitoring/site_metrics.h"

namespace monitoring {

// The environment variable that turns the metrics listener on.
inline constexpr char kMetricsVariable[] = "NEWSFRONT_METRICS";

struct Address {
  std::string host;  // an IP address; IPv6 without its brackets
  std::uint16_t port = 0;
};

// The listener's address from the variable's value, "host:port" ("[::1]:9464" for IPv6); none when
// the value is missing or empty. A value that does not parse is an error naming the variable.
std::expected<std::optional<Address>, http::Error> MetricsAddress(const char* value);

// Answers GET (and HEAD) /metrics with a scrape of `metrics`, which must outlive it, and
// everything else with the plain 404.
http::Handler MetricsHandler(const SiteMetrics& metrics);

}  // namespace monitoring
