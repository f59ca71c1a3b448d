#include "pg/pool.h"

#include <fmt/format.h>

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "pg/connection.h"

namespace pg {

namespace asio = boost::asio;

// A coroutine waiting for a slot. The channel carries the slot across threads: the connection
// that came back, or nullptr for a slot to open a new one in, or a timeout.
struct Pool::Waiter {
  explicit Waiter(const asio::any_io_executor& executor) : channel(executor, 1) {}
  asio::experimental::concurrent_channel<void(boost::system::error_code,
                                              std::unique_ptr<Connection>)>
      channel;
};

Pool::Pool(std::string conninfo, PoolOptions options)
    : conninfo_(std::move(conninfo)), options_(options) {}

Pool::~Pool() = default;

std::shared_ptr<Pool::Waiter> Pool::TakeOrQueue(std::unique_ptr<Connection>& connection,
                                                const asio::any_io_executor& executor) {
  std::lock_guard lock(mutex_);
  if (!idle_.empty()) {
    connection = std::move(idle_.back());
    idle_.pop_back();
    return nullptr;
  }
  if (slots_ < options_.maxConnections) {
    ++slots_;
    return nullptr;
  }
  return waiters_.emplace_back(std::make_shared<Waiter>(executor));
}

asio::awaitable<std::expected<std::unique_ptr<Connection>, Error>> Pool::Acquire() {
  const auto executor = co_await asio::this_coro::executor;
  std::unique_ptr<Connection> connection;
  const auto waiter = TakeOrQueue(connection, executor);
  if (!waiter) co_return std::move(connection);

  asio::steady_timer timer(executor, options_.waitLimit);
  timer.async_wait([this, waiter](boost::system::error_code failure) {
    if (!failure && Withdraw(waiter)) waiter->channel.try_send(asio::error::timed_out, nullptr);
  });
  auto [failure, handed] =
      co_await waiter->channel.async_receive(asio::as_tuple(asio::use_awaitable));
  timer.cancel();
  if (failure == asio::error::timed_out) {
    co_return std::unexpected(
        Error{fmt::format("timed out after {} ms waiting for a free connection in the pool",
                          options_.waitLimit.count())});
  }
  if (failure) co_return std::unexpected(Error{failure.message()});
  co_return std::move(handed);
}

void Pool::Return(std::unique_ptr<Connection> connection) {
  if (connection && !connection->Idle()) connection.reset();
  std::shared_ptr<Waiter> waiter;
  {
    std::lock_guard lock(mutex_);
    if (waiters_.empty()) {
      if (connection) {
        idle_.push_back(std::move(connection));
      } else {
        --slots_;
      }
      return;
    }
    waiter = std::move(waiters_.front());
    waiters_.pop_front();
  }
  // Sent outside the lock: the waiter may resume at once, on this thread.
  waiter->channel.try_send(boost::system::error_code(), std::move(connection));
}

bool Pool::Withdraw(const std::shared_ptr<Waiter>& waiter) {
  std::lock_guard lock(mutex_);
  const auto found = std::ranges::find(waiters_, waiter);
  if (found == waiters_.end()) return false;
  waiters_.erase(found);
  return true;
}

}  // namespace pg
