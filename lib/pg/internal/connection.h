#pragma once

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pg/error.h"
#include "pg/internal/deadline.h"
#include "pg/statement.h"

struct pg_conn;
struct pg_result;

namespace pg {

// One attempt to open a connection, which any thread may give up before its deadline: the socket
// it waits on is shut down, which ends the wait at once.
class ConnectAttempt {
 public:
  explicit ConnectAttempt(Clock::time_point startedAt) : startedAt(startedAt) {}
  ConnectAttempt(const ConnectAttempt&) = delete;
  ConnectAttempt& operator=(const ConnectAttempt&) = delete;

  void Abandon();
  bool Abandoned() const;
  // The socket the attempt waits on now, or -1: never one that may be closed meanwhile.
  void Watch(int socket);

  const Clock::time_point startedAt;

 private:
  mutable std::mutex mutex_;
  int socket_ = -1;         // guarded by mutex_
  bool abandoned_ = false;  // guarded by mutex_
};

// One non-blocking libpq connection in pipeline mode: statements are queued with a Sync each and
// their results read back in order. It does no waiting of its own once open; the pipeline that
// owns it watches the socket.
class Connection {
 public:
  // Connects, logs in and enters pipeline mode; the error is libpq's connection error, or a
  // time-out once the deadline passes or the attempt is abandoned. Waits on the executor of the
  // awaiting coroutine.
  static boost::asio::awaitable<std::expected<std::unique_ptr<Connection>, Error>> Open(
      std::string conninfo, Deadline deadline, ConnectAttempt& attempt);

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Whether the session reads timestamps in another DateStyle than ISO, which they are parsed in.
  bool NeedsIsoDates() const;

  // Queues one statement and its Sync, preparing a named statement first where this connection
  // has not yet; true when it did (its results then come first).
  std::expected<bool, Error> Send(const Statement& statement,
                                  const std::vector<std::string>& params);
  // The server no longer knows the statement prepared under this name: prepare it again.
  void Forget(std::string_view name);
  // The server's plan of the statement no longer fits (a column's type changed): prepare it
  // again under a new name, the old one being taken.
  void Rename(std::string_view name);
  // From now on statements are sent unnamed, parsed with each use: for a server that cannot keep
  // named statements (a transaction pooler hands each transaction to any of its connections).
  void StopNamingStatements();

  // Sends what is queued; false while some of it waits for the socket to take it.
  std::expected<bool, Error> Flush();
  // Reads what has arrived, without waiting.
  std::expected<void, Error> ConsumeInput();
  // The next result is not complete yet.
  bool Busy() const;
  pg_result* NextResult();

  int Socket() const;
  bool Broken() const;
  Error LastError() const;

 private:
  explicit Connection(pg_conn* connection);

  struct Prepared {
    int renamed = 0;  // how often a changed plan made it take a new name
    bool ready = false;
  };

  pg_conn* connection_;
  std::unordered_map<std::string, Prepared> prepared_;
  bool namesStatements_ = true;
};

// libpq ends its messages with a line feed; the client is shown the text without it.
std::string WithoutTrailingLineFeeds(std::string_view message);

}  // namespace pg
