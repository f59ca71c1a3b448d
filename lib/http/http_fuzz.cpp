// Feeds arbitrary request targets through decoding, cleaning and routing.
#include <boost/url/parse.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "http/path.h"
#include "http/router.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

const http::Router& siteRouter() {
  static const http::Router router = [] {
    http::Handler none = [](http::Request&) -> boost::asio::awaitable<http::Response> {
      co_return http::Response{};
    };
    http::Router r;
    r.Handle("/", none).Handle("/{id:[0-9]+}/{slug}", none);
    return r;
  }();
  return router;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);

  std::string clean = http::CleanPath(input);
  check(clean.starts_with('/'));
  check(http::CleanPath(clean) == clean);

  http::Request request{.target = std::string(input)};
  http::Router::Decision decision = siteRouter().Resolve(request);
  if (decision.handler != nullptr) {
    check(http::CleanPath(request.path) == request.path);
  } else if (decision.reply.status == 301) {
    // The redirect's target is itself canonical: following it gives no further redirect.
    check(decision.reply.headers.size() == 1 && decision.reply.headers[0].first == "Location");
    http::Request followed{.target = decision.reply.headers[0].second};
    http::Router::Decision next = siteRouter().Resolve(followed);
    check(next.reply.status != 301 && next.reply.status != 400);
    check(followed.path == http::CleanPath(request.path));
    check(followed.query == request.query);
  }
  return 0;
}
