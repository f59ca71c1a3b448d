/*
 * Lets coroutines wait until a socket is ready without taking the socket over from its owner.
 * WatchSocket wraps a duplicate of it for Asio, and WaitUntil suspends on that wrapper.
 */
#include "pg/internal/socket_watch.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <cstring>

namespace pg {

namespace asio = boost::asio;
using asio::posix::stream_descriptor;

std::expected<stream_descriptor, Error> WatchSocket(const asio::any_io_executor& executor,
                                                    int socket) {
  // The descriptor closes what it holds when destroyed; a duplicate leaves the original open for
  // its owner.
  const int duplicate = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
  if (duplicate < 0) {
    return std::unexpected(
        Error{fmt::format("could not watch the server connection: {}", std::strerror(errno))});
  }
  stream_descriptor descriptor(executor);
  boost::system::error_code failure;
  descriptor.assign(duplicate, failure);
  // A failed assign does not take ownership, so the duplicate has to be closed here or it would
  // leak.
  if (failure) {
    ::close(duplicate);
    return std::unexpected(Error{failure.message()});
  }
  return descriptor;
}

asio::awaitable<std::expected<void, Error>> WaitUntil(
    stream_descriptor& socket, asio::posix::descriptor_base::wait_type wait) {
  // as_tuple returns a failure, cancellation included, as a value instead of throwing it.
  const auto [failure] = co_await socket.async_wait(wait, asio::as_tuple(asio::use_awaitable));
  if (failure) co_return std::unexpected(Error{failure.message()});
  co_return std::expected<void, Error>();
}

}  // namespace pg
