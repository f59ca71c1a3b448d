#include "http/router.h"

#include <boost/url/encode.hpp>
#include <boost/url/grammar/string_token.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/rfc/pchars.hpp>
#include <optional>
#include <stdexcept>

#include "http/internal/authority.h"
#include "http/internal/path.h"

namespace http {
namespace {

// RFC 9112 §3.2: origin form ("/path?query") as browsers send it, absolute form
// ("http://host/path") as proxies do, which must name a host and may not carry userinfo. Other
// schemes, and a scheme without an authority (`javascript:alert(1)`), name nothing this server
// serves; invalid percent-encoding neither.
std::optional<boost::urls::url_view> parseTarget(std::string_view target) {
  if (target.starts_with('/')) {
    auto origin = boost::urls::parse_origin_form(target);
    if (!origin) return std::nullopt;
    return *origin;
  }
  auto absolute = boost::urls::parse_absolute_uri(target);
  if (!absolute) return std::nullopt;
  auto scheme = absolute->scheme_id();
  // Boost.URL 1.81 takes "http://h:8o/x" for the port 8 and the path "o/x": after an
  // authority the path must be empty or start with a slash.
  std::string_view path = absolute->encoded_path();
  bool served = (scheme == boost::urls::scheme::http || scheme == boost::urls::scheme::https) &&
                absolute->has_authority() && !absolute->has_userinfo() &&
                !absolute->encoded_host().empty() && (path.empty() || path.starts_with('/'));
  if (!served) return std::nullopt;
  return *absolute;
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

boost::asio::awaitable<Response> replyAtOnce(Response reply) { co_return reply; }

}  // namespace

Router& Router::Handle(std::string_view pathTemplate, Handler handler) {
  auto compiled = RouteTemplate::Compile(pathTemplate);
  if (!compiled) throw std::invalid_argument(compiled.error().message);
  routes_.emplace_back(std::move(*compiled), std::move(handler));
  return *this;
}

Router::Decision Router::Resolve(Request& request) const {
  request.vars.clear();
  request.route = -1;
  // The asterisk form asks about the server itself, and only OPTIONS may: the answer is empty.
  if (request.target == "*") {
    return {.reply = request.method == "OPTIONS" ? Response{} : RefusalReply(400)};
  }
  // The authority form belongs to CONNECT, a request for a tunnel. This server makes none, so
  // such a target is not one it can serve (400, as any other target it cannot read). A CONNECT
  // to one of its paths is served as every method is.
  if (request.method == "CONNECT" && !request.target.starts_with('/')) {
    return {.reply = RefusalReply(400)};
  }
  auto target = parseTarget(request.target);
  if (!target) return {.reply = RefusalReply(400)};
  // Decoded into the string the connection's previous request left, without a new allocation.
  target->path(boost::urls::string_token::assign_to(request.path));
  request.query = target->encoded_query();
  std::string canonical = CleanPath(request.path);
  if (canonical != request.path) return {.reply = redirect(*target, canonical)};
  for (std::size_t i = 0; i < routes_.size(); ++i) {
    const auto& [route, handler] = routes_[i];
    if (route.Match(request.path, request.vars)) {
      request.route = static_cast<int>(i);
      return {.handler = &handler, .reply = {}};
    }
  }
  return {.reply = ErrorReply("404 page not found", 404)};
}

boost::asio::awaitable<Response> Router::operator()(Request& request) const {
  Decision decision = Resolve(request);
  // The handler's own coroutine is the answer, without one of the router's around it.
  if (decision.handler != nullptr) return (*decision.handler)(request);
  return replyAtOnce(std::move(decision.reply));
}

}  // namespace http
