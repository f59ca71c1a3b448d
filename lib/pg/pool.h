#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pg/error.h"

namespace pg {

class Connection;

struct PoolOptions {
  // At most this many connections are open at once, so a burst of requests cannot use up the
  // server's connection limit.
  std::size_t maxConnections = 16;
  // How long a statement waits for a connection to come back when all are in use.
  std::chrono::milliseconds waitLimit{15'000};
};

// A bounded, thread-safe pool of connections to one server. It owns no executor: connections are
// opened and waited for on the executor of the coroutine that needs one. It must outlive every
// Session made on it.
class Pool {
 public:
  Pool(std::string conninfo, PoolOptions options);
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  ~Pool();

 private:
  friend class Session;
  struct Waiter;

  // An idle connection, or nullptr with a slot reserved for the caller to open one in; waits
  // up to the wait limit while every slot is taken.
  boost::asio::awaitable<std::expected<std::unique_ptr<Connection>, Error>> Acquire();
  // Under the lock: an idle connection, or a free slot (connection left empty), or else a new
  // waiter in the queue.
  std::shared_ptr<Waiter> TakeOrQueue(std::unique_ptr<Connection>& connection,
                                      const boost::asio::any_io_executor& executor);
  // Takes a slot back, with its connection if there is one: an idle connection serves the next
  // waiter or waits for the next request; any other is closed. Without a waiter the slot is freed.
  void Return(std::unique_ptr<Connection> connection);
  // Removes a waiter whose time ran out; false when it has been served already.
  bool Withdraw(const std::shared_ptr<Waiter>& waiter);

  const std::string conninfo_;
  const PoolOptions options_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Connection>> idle_;
  std::deque<std::shared_ptr<Waiter>> waiters_;
  std::size_t slots_ = 0;  // connections open, being opened or reserved
};

}  // namespace pg
