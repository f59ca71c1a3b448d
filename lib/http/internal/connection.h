#pragma once

#include <boost/asio/ip/tcp.hpp>

#include "http/internal/connection_registry.h"
#include "http/server.h"

namespace http {

// One accepted connection as the registry sees it.
class Connection {
 public:
  virtual ~Connection() = default;
  // From any thread: close at once when idle, else after the response in flight.
  virtual void Stop() = 0;
};

// Serves the requests of an accepted socket until the connection closes, on the socket's
// executor: an io_context run by one thread, so the connection's steps never run concurrently.
// `options`, `handler` and `registry` outlive every connection.
void StartConnection(boost::asio::ip::tcp::socket socket, const ServerOptions& options,
                     const Handler& handler, ConnectionRegistry& registry);

}  // namespace http
