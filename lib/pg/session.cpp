#include "pg/session.h"

#include "pg/connection.h"

namespace pg {

namespace asio = boost::asio;

Session::Session(Pool& pool) : pool_(&pool) {}

Session::Session(Session&& other) noexcept
    : pool_(other.pool_), connection_(std::move(other.connection_)) {}

Session& Session::operator=(Session&& other) noexcept {
  if (this != &other) {
    GiveBack();
    pool_ = other.pool_;
    connection_ = std::move(other.connection_);
  }
  return *this;
}

Session::~Session() { GiveBack(); }

void Session::GiveBack() {
  if (connection_) pool_->Return(std::move(connection_));
}

asio::awaitable<std::expected<Result, Error>> Session::Execute(Statement statement,
                                                               std::vector<std::string> params) {
  const PoolOptions& options = pool_->options_;
  const Deadline deadline = Deadline::After(options.statementTimeout);
  auto result = co_await Run(statement, params, deadline);
  // Left mid-statement by a time-out, or dropped: of no use to the next statement.
  if (connection_ && !connection_->Idle()) GiveBack();
  co_return result;
}

asio::awaitable<std::expected<Result, Error>> Session::Run(Statement statement,
                                                           const std::vector<std::string>& params,
                                                           Deadline deadline) {
  if (connection_) co_return co_await connection_->Execute(statement, params, deadline);

  auto lease = co_await pool_->Acquire(deadline);
  if (!lease) co_return std::unexpected(lease.error());
  if (*lease) {
    connection_ = std::move(*lease);
    auto result = co_await connection_->Execute(statement, params, deadline);
    // (Not when the time ran out: the time-out is the answer.)
    if (result || !connection_->Broken() || Clock::now() >= deadline.at) co_return result;
    // Dropped by the server while it was idle: open a new one in its slot.
    connection_.reset();
  }
  auto opened = co_await Connection::Open(
      pool_->conninfo_, Deadline::After(pool_->options_.connectTimeout).Sooner(deadline));
  if (!opened) {
    pool_->Return(nullptr);
    co_return std::unexpected(opened.error());
  }
  connection_ = std::move(*opened);
  co_return co_await connection_->Execute(statement, params, deadline);
}

}  // namespace pg
