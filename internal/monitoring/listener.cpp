/*
 * Turns the metrics variable into a listening address and answers scrapes over HTTP. Parsing has
 * three outcomes: no address, an address, or an error that quotes the value. The handler holds a
 * reference to the metrics and has the text made anew for each matching request.
 */
#include "monitoring/listener.h"

#include <fmt/format.h>

#include <charconv>

#include "metrics/exposition.h"

namespace monitoring {
namespace {

boost::asio::awaitable<http::Response> serveMetrics(const SiteMetrics& metrics,
                                                    http::Request& request) {
  const std::string_view target = request.target;
  const bool get = request.method == "GET" || request.method == "HEAD";
  // The query is cut off first, so "/metrics?x=1" matches too; without a '?' the whole target is
  // compared. Another method gets the same 404 as another path.
  if (!get || target.substr(0, target.find('?')) != "/metrics") {
    co_return http::ErrorReply("404 page not found", 404);
  }
  co_return http::Response{
      .status = 200,
      .headers = {{"Content-Type", std::string(metrics::Exposition::kContentType)}},
      .body = metrics.Scrape()};
}

}  // namespace

std::expected<std::optional<Address>, http::Error> MetricsAddress(const char* value) {
  if (value == nullptr || *value == '\0') return std::nullopt;
  const std::string_view text = value;
  const auto refused = [&] {
    return std::unexpected(http::Error{
        fmt::format("{}={:?}: want host:port, as 127.0.0.1:9464", kMetricsVariable, text)});
  };
  // The last colon parts host from port, so "[::1]:9464" splits into "[::1]" and "9464".
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return refused();
  std::string_view host = text.substr(0, colon);
  const std::string_view port = text.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return refused();  // an IPv6 address needs its brackets
  }
  std::uint16_t number = 0;
  // from_chars reports 65536 as out of range for 16 bits but stops quietly at the 'x' of "94x",
  // hence the check of `end` below.
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
  if (host.empty() || port.empty() || ec != std::errc() || end != port.data() + port.size() ||
      number == 0) {
    return refused();
  }
  return Address{.host = std::string(host), .port = number};
}

http::Handler MetricsHandler(const SiteMetrics& metrics) {
  return [&metrics](http::Request& request) { return serveMetrics(metrics, request); };
}

}  // namespace monitoring
