#include "http/router.h"

#include <boost/url/encode.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/rfc/pchars.hpp>
#include <stdexcept>

#include "http/path.h"

namespace http {
namespace {

// Origin form ("/path?query") as browsers send it, absolute form ("http://host/path") as
// proxies do; anything else (including invalid percent-encoding) is not a request we serve.
boost::urls::result<boost::urls::url_view> parseTarget(std::string_view target) {
  if (target.starts_with('/')) return boost::urls::parse_origin_form(target);
  return boost::urls::parse_absolute_uri(target);
}

// The request's address with only its path replaced: the canonical path re-encoded, the raw
// query kept.
Response redirect(boost::urls::url_view target, std::string_view canonicalPath) {
  static constexpr auto kPathChars = boost::urls::pchars + '/';
  std::string location(target.encoded_origin());
  location += boost::urls::encode(canonicalPath, kPathChars);
  if (target.has_query()) {
    location += '?';
    location += target.encoded_query();
  }
  return Response{.status = 301, .headers = {{"Location", std::move(location)}}, .body = {}};
}

}  // namespace

Router& Router::Handle(std::string_view pathTemplate, Handler handler) {
  auto compiled = RouteTemplate::Compile(pathTemplate);
  if (!compiled) throw std::invalid_argument(compiled.error().message);
  routes_.emplace_back(std::move(*compiled), std::move(handler));
  return *this;
}

Router::Decision Router::Resolve(Request& request) const {
  request.vars.clear();
  auto target = parseTarget(request.target);
  if (!target) return {.reply = ErrorReply("400 Bad Request", 400)};
  request.path = target->path();
  request.query = target->encoded_query();
  std::string canonical = CleanPath(request.path);
  if (canonical != request.path) return {.reply = redirect(*target, canonical)};
  for (const auto& [route, handler] : routes_) {
    if (route.Match(request.path, request.vars)) return {.handler = &handler, .reply = {}};
  }
  return {.reply = ErrorReply("404 page not found", 404)};
}

boost::asio::awaitable<Response> Router::operator()(Request& request) const {
  Decision decision = Resolve(request);
  if (decision.handler == nullptr) co_return std::move(decision.reply);
  co_return co_await (*decision.handler)(request);
}

}  // namespace http
