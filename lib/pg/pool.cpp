#include "pg/pool.h"

#include <fmt/format.h>

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <ranges>

#include "pg/connection.h"

namespace pg {

namespace asio = boost::asio;

// A coroutine waiting for a slot. The channel carries the slot across threads: the connection
// that came back, or nullptr for a slot to open a new one in, or a timeout.
struct Pool::Waiter {
  explicit Waiter(const asio::any_io_executor& executor)
      : channel(executor, 1),
        context(&asio::query(executor, asio::execution::context)),
        since(std::chrono::steady_clock::now()) {}
  asio::experimental::concurrent_channel<void(boost::system::error_code,
                                              std::unique_ptr<Connection>)>
      channel;
  const asio::execution_context* context;
  std::chrono::steady_clock::time_point since;
};

namespace {

// How long the longest waiter may be passed over for one on the io_context that already
// watches the connection coming back (moving the watch costs several system calls).
constexpr std::chrono::milliseconds kPassOverLimit{10};

}  // namespace

Pool::Pool(std::string conninfo, PoolOptions options)
    : conninfo_(std::move(conninfo)), options_(options) {}

Pool::~Pool() = default;

std::shared_ptr<Pool::Waiter> Pool::TakeOrQueue(std::unique_ptr<Connection>& connection,
                                                const asio::any_io_executor& executor) {
  std::lock_guard lock(mutex_);
  if (!idle_.empty()) {
    // The latest one back that the caller's io_context already watches, else the latest.
    const asio::execution_context* context = &asio::query(executor, asio::execution::context);
    auto watched = std::ranges::find(idle_ | std::views::reverse, context, &Connection::WatchedBy);
    auto chosen = watched == idle_.rend() ? idle_.end() - 1 : std::prev(watched.base());
    connection = std::move(*chosen);
    idle_.erase(chosen);
    return nullptr;
  }
  if (slots_ < options_.maxConnections) {
    ++slots_;
    return nullptr;
  }
  return waiters_.emplace_back(std::make_shared<Waiter>(executor));
}

asio::awaitable<std::expected<std::unique_ptr<Connection>, Error>> Pool::Acquire(
    Deadline deadline) {
  const auto executor = co_await asio::this_coro::executor;
  std::unique_ptr<Connection> connection;
  const auto waiter = TakeOrQueue(connection, executor);
  if (!waiter) co_return std::move(connection);

  const Deadline waitEnd = Deadline::After(options_.waitLimit).Sooner(deadline);
  asio::steady_timer timer(executor, waitEnd.at);
  timer.async_wait([this, waiter](boost::system::error_code failure) {
    if (!failure && Withdraw(waiter)) waiter->channel.try_send(asio::error::timed_out, nullptr);
  });
  auto [failure, handed] =
      co_await waiter->channel.async_receive(asio::as_tuple(asio::use_awaitable));
  timer.cancel();
  if (failure == asio::error::timed_out) {
    co_return std::unexpected(Error{fmt::format(
        "timed out after {} ms waiting for a free connection in the pool", waitEnd.limit.count())});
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
    auto chosen = waiters_.begin();
    if (connection && std::chrono::steady_clock::now() - waiters_.front()->since < kPassOverLimit) {
      auto watching = std::ranges::find(waiters_, connection->WatchedBy(), &Waiter::context);
      if (watching != waiters_.end()) chosen = watching;
    }
    waiter = std::move(*chosen);
    waiters_.erase(chosen);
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
