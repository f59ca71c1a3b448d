#pragma once

#include <boost/asio/awaitable.hpp>
#include <string_view>
#include <utility>
#include <vector>

#include "http/message.h"
#include "http/route_template.h"

namespace http {

// Cleans and decodes request paths and sends each request to the first route whose template
// matches the whole path. Every method reaches the routes. Copies share the compiled routes.
class Router {
 public:
  // What the router makes of a request before any handler runs.
  struct Decision {
    const Handler* handler = nullptr;  // the matching route's; null when `reply` is the answer
    Response reply;                    // 400, 301 or 404 when no handler runs
  };

  // Start-up only: an invalid template throws std::invalid_argument.
  Router& Handle(std::string_view pathTemplate, Handler handler);

  // Fills in the request's path, query and variables and decides who answers.
  Decision Resolve(Request& request) const;

  boost::asio::awaitable<Response> operator()(Request& request) const;

 private:
  std::vector<std::pair<RouteTemplate, Handler>> routes_;
};

}  // namespace http
