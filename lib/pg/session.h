#pragma once

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <string>
#include <vector>

#include "pg/error.h"
#include "pg/pool.h"
#include "pg/result.h"
#include "pg/statement.h"

namespace pg {

// One user's use of the pool (for instance one HTTP request). It holds no connection: each
// statement goes to a connection of the coroutine's io_context for its own run.
class Session {
 public:
  explicit Session(Pool& pool) : pool_(&pool) {}

  boost::asio::awaitable<std::expected<Result, Error>> Execute(Statement statement,
                                                               std::vector<std::string> params) {
    return pool_->Execute(statement, std::move(params));
  }

 private:
  Pool* pool_;
};

}  // namespace pg
