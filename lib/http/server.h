#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "http/message.h"
#include "http/observer.h"

namespace http {

struct ServerOptions {
  std::string address = "127.0.0.1";
  std::uint16_t port = 8080;  // 0 picks a free port; see Server::Port
  // Armed before each request: bounds a slow head and body and an idle keep-alive wait.
  std::chrono::milliseconds readTimeout{15000};
  std::chrono::milliseconds writeTimeout{15000};  // bounds writing each response
  std::size_t headLimit = 1 << 20;                // larger heads get 431
  std::size_t bodyLimit = 1 << 20;                // larger bodies get 413; bodies are discarded
  unsigned threads = 0;  // threads, each with its own io_context; 0: one per CPU it may run on
  Observer* observer = nullptr;  // told what the server does, when given; outlives the server
};

// An HTTP/1.1 server: `threads` threads, each running an io_context of its own; every accepted
// connection is served by one coroutine on one of them, and every request passed to the one
// handler.
class Server {
 public:
  Server(ServerOptions options, Handler handler);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens; the error reads like "listen tcp 127.0.0.1:8080: bind: Address already
  // in use".
  std::expected<void, Error> Listen();
  std::uint16_t Port() const;  // the bound port, once listening

  // Listens if not yet done, then serves until Stop().
  std::expected<void, Error> Run();

  // From any thread: stops accepting, closes idle connections, lets requests in flight finish
  // within the write time-out; then Run returns.
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace http
