#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <expected>

#include "pg/error.h"

namespace pg {

// Asio watches a duplicate of libpq's socket: libpq closes its own descriptor whenever the
// connection fails, and the duplicate keeps that number from being reused by another socket
// while Asio's reactor still has it registered.
std::expected<boost::asio::posix::stream_descriptor, Error> WatchSocket(
    const boost::asio::any_io_executor& executor, int socket);

// Waits until the socket is readable (or writable), or the wait is cut short.
boost::asio::awaitable<std::expected<void, Error>> WaitUntil(
    boost::asio::posix::stream_descriptor& socket,
    boost::asio::posix::descriptor_base::wait_type wait);

}  // namespace pg
