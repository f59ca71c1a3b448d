#include "http/internal/connection.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/read_size.hpp>
#include <boost/beast/http/error.hpp>
#include <chrono>
#include <exception>
#include <memory>
#include <span>
#include <string>

#include "http/internal/request_parser.h"
#include "http/internal/response_head.h"
#include "http/log.h"

namespace http {
namespace {

namespace asio = boost::asio;
namespace beasthttp = boost::beast::http;
using boost::beast::error_code;
using Clock = std::chrono::steady_clock;
constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);

constexpr std::size_t kReadSize = 16 * 1024;
// Room beyond the head limit so that the parser, not the buffer, reports an oversized head.
constexpr std::size_t kBufferSlack = 64 * 1024;
// How long a closing connection keeps reading what the client still sends, so that unread
// input does not turn the close into a reset that destroys the reply on its way.
constexpr std::chrono::milliseconds kLingerTime{500};

// A request in flight as the server's observer sees it, from its head to the end of its
// response, on every path out.
class ObservedRequest {
 public:
  ObservedRequest(Observer* observer, const Request& request)
      : observer_(observer), request_(request) {
    if (!observer_) return;
    started_ = Clock::now();
    observer_->RequestStarted();
  }
  ObservedRequest(const ObservedRequest&) = delete;
  ObservedRequest& operator=(const ObservedRequest&) = delete;
  ~ObservedRequest() {
    if (observer_) observer_->RequestEnded(request_, status, Clock::now() - started_);
  }

  unsigned status = 0;  // the response's, once there is one

 private:
  Observer* observer_;
  const Request& request_;
  Clock::time_point started_;
};

class ServedConnection final : public Connection,
                               public std::enable_shared_from_this<ServedConnection> {
 public:
  ServedConnection(asio::ip::tcp::socket socket, const ServerOptions& options,
                   const Handler& handler, ConnectionRegistry& registry)
      : socket_(std::move(socket)),
        timer_(socket_.get_executor(), Clock::time_point::max()),
        options_(options),
        handler_(handler),
        registry_(registry) {}

  ~ServedConnection() override {
    if (!entry_) return;
    // Before the registry hears of it: the last connection's removal may end the server.
    if (options_.observer) options_.observer->ConnectionClosed();
    registry_.Remove(*entry_);
  }

  void Start() {
    entry_ = registry_.Add(shared_from_this());
    if (!entry_) return;  // the server is stopping
    if (options_.observer) options_.observer->ConnectionOpened();
    error_code ignored;
    socket_.non_blocking(true, ignored);  // lets write() try a write at once
    asio::co_spawn(socket_.get_executor(), Serve(shared_from_this()), asio::detached);
    asio::co_spawn(socket_.get_executor(), Watch(shared_from_this()), asio::detached);
  }

  void Stop() override {
    asio::post(socket_.get_executor(), [self = shared_from_this()] {
      self->stopping_ = true;
      if (!self->busy_) self->CloseSocket();
    });
  }

 private:
  enum class Read { kRequest, kRefused, kDone };

  // Closes the socket when the deadline passes. Moving the deadline later costs nothing: the
  // watchdog wakes at the old one and waits again.
  static asio::awaitable<void> Watch(std::shared_ptr<ServedConnection> self) {
    while (self->socket_.is_open()) {
      self->timer_.expires_at(self->deadline_);
      co_await self->timer_.async_wait(kAwait);
      if (Clock::now() >= self->deadline_) self->CloseSocket();
    }
  }

  void SetDeadline(Clock::time_point deadline) {
    bool sooner = deadline < timer_.expiry();
    deadline_ = deadline;
    if (sooner) timer_.cancel();  // the watchdog re-arms for the new deadline
  }

  void CloseSocket() {
    error_code ignored;
    socket_.close(ignored);
    timer_.cancel();
  }

  // The coroutine's copy of `self` keeps the connection alive while it serves.
  asio::awaitable<void> Serve(std::shared_ptr<ServedConnection> /*self*/) {
    boost::beast::flat_buffer buffer(options_.headLimit + kBufferSlack);
    bool keepAlive = true;
    while (keepAlive && !stopping_) {
      busy_ = false;
      SetDeadline(Clock::now() + options_.readTimeout);
      RequestParser parser(request_, options_.headLimit, options_.bodyLimit);
      Read read = co_await ReadRequest(buffer, parser);
      if (read == Read::kDone) break;
      busy_ = true;
      ObservedRequest observed(options_.observer, request_);
      // As from here the write time-out bounds the handler and the writing of its response.
      SetDeadline(Clock::now() + options_.writeTimeout);
      if (read == Read::kRefused) {
        observed.status = refused_;
        co_await Write(RefusalReply(refused_), ConnectionHeader::kClose);
        break;
      }
      keepAlive = parser.keep_alive();
      Response response = co_await Answer();
      observed.status = response.status;
      ConnectionHeader connection = ConnectionHeader::kNone;
      if (!keepAlive || stopping_) {
        keepAlive = false;
        connection = ConnectionHeader::kClose;
      } else if (parser.Version() < 11) {
        connection = ConnectionHeader::kKeepAlive;
      }
      if (!co_await Write(response, connection)) {
        CloseSocket();
        co_return;
      }
    }
    co_await Close(buffer);
  }

  // Reads a request head and then its body, Beast's parser doing all the parsing.
  asio::awaitable<Read> ReadRequest(boost::beast::flat_buffer& buffer, RequestParser& parser) {
    error_code ec = co_await ReadInto(buffer, parser, /*headOnly=*/true);
    if (!ec && !parser.is_done()) {
      if (parser.ExpectsContinue()) {
        static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        std::tie(ec, std::ignore) =
            co_await asio::async_write(socket_, asio::buffer(kContinue), kAwait);
      }
      parser.eager(true);
      if (!ec) ec = co_await ReadInto(buffer, parser, /*headOnly=*/false);
    }
    if (!ec) co_return Read::kRequest;
    refused_ = parser.RefusalStatus(ec);
    co_return refused_ == 0 ? Read::kDone : Read::kRefused;
  }

  // Feeds the parser until it has the head (or the whole request). What has already arrived is
  // read at once, without a trip through the scheduler; a socket that the last read drained
  // waits in the reactor straight away.
  asio::awaitable<error_code> ReadInto(boost::beast::flat_buffer& buffer, RequestParser& parser,
                                       bool headOnly) {
    for (;;) {
      error_code ec;
      buffer.consume(parser.Parse(buffer.data(), headOnly, ec));
      if (ec != beasthttp::error::need_more) co_return ec;
      std::size_t room = boost::beast::read_size(buffer, kReadSize);
      if (room == 0) co_return beasthttp::error::buffer_overflow;
      // A read that did not fill its room drained the socket, so a read now is bound to fail.
      std::size_t n = 0;
      ec = asio::error::would_block;
      if (!drained_) n = socket_.read_some(buffer.prepare(room), ec);
      if (ec == asio::error::would_block) {
        std::tie(ec, n) = co_await socket_.async_read_some(buffer.prepare(room), kAwait);
      }
      drained_ = n < room;
      buffer.commit(n);
      if (ec) co_return ec;  // the client left, or the socket was closed
    }
  }

  // The handler's response, or a 500 and a diagnostic line when the handler throws.
  asio::awaitable<Response> Answer() {
    try {
      co_return co_await handler_(request_);
    } catch (const std::exception& e) {
      LogFailure(e.what());
    } catch (...) {
      LogFailure("unknown exception");
    }
    co_return ErrorReply("500 Internal Server Error", 500);
  }

  void LogFailure(std::string_view what) {
    error_code ec;
    auto peer = socket_.remote_endpoint(ec);
    LogLine(fmt::format("http: handler failed serving {}:{} {} {}: {}", peer.address().to_string(),
                        peer.port(), request_.method, request_.target, what));
  }

  // One gathered write of head and body (HEAD gets the head alone), at once as far as the
  // socket's send buffer takes it, which for most responses is all of it: that saves a trip
  // through the scheduler. Returns false when the connection failed.
  asio::awaitable<bool> Write(const Response& response, ConnectionHeader connection) {
    FormatResponseHead(head_, response, connection);
    std::array<asio::const_buffer, 2> buffers{asio::buffer(head_), asio::buffer(response.body)};
    std::span<asio::const_buffer> pending(buffers.data(), request_.method == "HEAD" ? 1 : 2);
    error_code ec;
    std::size_t written = socket_.write_some(pending, ec);
    if (ec && ec != asio::error::would_block) co_return false;
    for (auto& buffer : pending) {
      std::size_t taken = std::min(written, buffer.size());
      buffer += taken;
      written -= taken;
    }
    if (asio::buffer_size(pending) == 0) co_return true;
    std::tie(ec, written) = co_await asio::async_write(socket_, pending, kAwait);
    co_return !ec;
  }

  // Sends FIN, then reads and drops what the client still sends for a moment.
  asio::awaitable<void> Close(boost::beast::flat_buffer& buffer) {
    error_code ec;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
    if (!ec) {
      SetDeadline(Clock::now() + std::min<Clock::duration>(kLingerTime, options_.readTimeout));
      std::size_t drained = 0;
      while (!ec && drained < options_.bodyLimit) {
        buffer.clear();
        std::size_t n = 0;
        std::tie(ec, n) = co_await socket_.async_read_some(buffer.prepare(kReadSize), kAwait);
        drained += n;
      }
    }
    CloseSocket();
  }

  asio::ip::tcp::socket socket_;
  asio::steady_timer timer_;
  Clock::time_point deadline_ = Clock::time_point::max();
  const ServerOptions& options_;
  const Handler& handler_;
  ConnectionRegistry& registry_;
  std::optional<ConnectionRegistry::Entry> entry_;
  bool busy_ = false;      // between a request's head and the end of its response
  bool stopping_ = false;  // the server is stopping: no further requests
  bool drained_ = false;   // the last read left nothing in the socket
  unsigned refused_ = 0;
  Request request_;   // reused by every request of the connection
  std::string head_;  // likewise the response head
};

}  // namespace

void StartConnection(asio::ip::tcp::socket socket, const ServerOptions& options,
                     const Handler& handler, ConnectionRegistry& registry) {
  std::make_shared<ServedConnection>(std::move(socket), options, handler, registry)->Start();
}

}  // namespace http
