#pragma once

#include <chrono>

#include "http/message.h"

namespace http {

// Told what a server does, for counting it (ServerOptions::observer). Called from the server's
// threads, on the connection's own: an observer only counts, at once, without locks.
class Observer {
 public:
  virtual ~Observer() = default;

  virtual void ConnectionOpened() = 0;
  virtual void ConnectionClosed() = 0;
  // A request has been read (or refused); it is in flight until it ends.
  virtual void RequestStarted() = 0;
  // Its response was written, or writing it failed, `took` after the request was read. The request
  // is as the router left it (`route`); a refused one has no route.
  virtual void RequestEnded(const Request& request, unsigned status,
                            std::chrono::steady_clock::duration took) = 0;
};

}  // namespace http
