#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http {

struct Error {
  std::string message;
};

using Fields = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method{};  // as sent
  std::string target{};  // as sent
  std::string path{};    // the decoded path, filled in by the router
  std::string query{};   // the raw query without '?', filled in by the router
  Fields vars{};         // the matched route's variables
  // The matched route's place in the order the router was given its routes; -1 when the
  // router answered itself (or none has seen the request yet).
  int route = -1;

  // The variable's value, or empty when the route has none of that name.
  std::string_view Var(std::string_view name) const;
};

struct Response {
  unsigned status = 200;
  // Date, Content-Length, Connection and Transfer-Encoding belong to the server and are ignored.
  Fields headers{};
  std::string body{};
};

// The plain-text reply for every failure: the message and a line feed.
Response ErrorReply(std::string_view message, unsigned status);

// The error reply refusing a request that is not served: 400, 413, 431 or 501, each with its
// status line's text.
Response RefusalReply(unsigned status);

// Handlers run as coroutines on the connection's io_context, which one thread runs; a handler
// must not block it.
using Handler = std::function<boost::asio::awaitable<Response>(Request&)>;

}  // namespace http
