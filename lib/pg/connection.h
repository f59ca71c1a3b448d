#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/execution_context.hpp>
#include <expected>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "pg/deadline.h"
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
  struct Timeout;  // an operation's deadline on the socket, internal to the connection
  // Connects and logs in; the error is libpq's connection error, or a time-out once the
  // deadline passes.
  static boost::asio::awaitable<std::expected<std::unique_ptr<Connection>, Error>> Open(
      std::string conninfo, Deadline deadline);

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs one statement to its end and gives its last result, or the first error. Past the
  // deadline it gives up, leaving the connection mid-statement (no longer Idle) to be closed.
  boost::asio::awaitable<std::expected<Result, Error>> Execute(
      Statement statement, const std::vector<std::string>& params, Deadline deadline);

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

  boost::asio::awaitable<std::expected<Result, Error>> Run(Statement statement,
                                                           const std::vector<std::string>& params,
                                                           const Timeout& timeout);
  // Flushes what was sent and reads every result of it, within the time-out.
  boost::asio::awaitable<std::expected<Result, Error>> Finish(const Timeout& timeout);
  boost::asio::awaitable<std::expected<Result, Error>> Results(SocketWatch& watch);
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
