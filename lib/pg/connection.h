#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/execution_context.hpp>
#include <expected>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "pg/error.h"
#include "pg/result.h"
#include "pg/statement.h"

struct pg_conn;

namespace pg {

struct SocketWatch;

// One non-blocking libpq connection. It is bound to no executor: each operation waits on the
// socket through the executor of the coroutine that awaits it, so a pooled connection can serve
// any thread or io_context.
class Connection {
 public:
  // Connects and logs in; the error is libpq's connection error.
  static boost::asio::awaitable<std::expected<std::unique_ptr<Connection>, Error>> Open(
      std::string conninfo);

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs one statement to its end and gives its last result, or the first error.
  boost::asio::awaitable<std::expected<Result, Error>> Execute(
      Statement statement, const std::vector<std::string>& params);

  // The server dropped the connection (restart, terminated backend, network failure).
  bool Broken() const;
  // Healthy and between statements, so another request may use it.
  bool Idle() const;
  // The io_context that watched the socket last, or null. Only a hint for the pool, which hands
  // a connection preferably to a coroutine on that context: moving the watch to another context
  // costs several system calls.
  const boost::asio::execution_context* WatchedBy() const { return watchedBy_; }

 private:
  explicit Connection(pg_conn* connection);

  // Flushes what was sent and reads every result of it.
  boost::asio::awaitable<std::expected<Result, Error>> Finish();
  Error LastError() const;
  // The watch on the socket for the executor's io_context, made once and kept: registering a
  // descriptor with the reactor costs several system calls per statement otherwise.
  std::expected<SocketWatch*, Error> Watching(const boost::asio::any_io_executor& executor);
  void Unwatch();  // with the watch lock held

  pg_conn* connection_;
  std::unordered_set<std::string> prepared_;
  std::unique_ptr<SocketWatch> watched_;
  // Written by the coroutine using the connection; the pool reads it under its lock once the
  // connection is back.
  const boost::asio::execution_context* watchedBy_ = nullptr;
};

}  // namespace pg
