#pragma once

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "pg/error.h"
#include "pg/pool.h"
#include "pg/result.h"
#include "pg/statement.h"

namespace pg {

// One user's use of the pool (for instance one HTTP request). Making it does no I/O; its first
// statement takes a connection from the pool, and it gives the connection back when it ends.
class Session {
 public:
  explicit Session(Pool& pool);
  Session(Session&& other) noexcept;
  Session& operator=(Session&& other) noexcept;
  ~Session();

  // Runs one statement. On the first one, a pooled connection that turns out to have been dropped
  // by the server is replaced once, transparently.
  boost::asio::awaitable<std::expected<Result, Error>> Execute(Statement statement,
                                                               std::vector<std::string> params);

 private:
  void GiveBack();

  Pool* pool_;
  std::unique_ptr<Connection> connection_;
};

}  // namespace pg
