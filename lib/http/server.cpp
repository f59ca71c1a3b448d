#include "http/server.h"

#include <fmt/format.h>
#include <sched.h>

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>
#include <thread>
#include <vector>

#include "http/internal/connection.h"
#include "http/internal/connection_registry.h"
#include "http/log.h"

namespace http {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);

// One thread per CPU the process may run on: hardware_concurrency counts the whole machine, and
// threads beyond the affinity mask (taskset, a cpuset) only add wake-ups and context switches.
unsigned threadCount(unsigned requested) {
  if (requested != 0) return requested;
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&allowed)));
  }
  return std::max(1U, std::thread::hardware_concurrency());
}

}  // namespace

// One event loop per thread, as nginx has it: a connection lives on one single-threaded
// io_context from accept to close, so its completions never hop between threads and it needs no
// strand. The acceptor hands the accepted sockets to the contexts in turn.
struct Server::Impl {
  Impl(ServerOptions serverOptions, Handler serverHandler)
      : options(std::move(serverOptions)),
        handler(std::move(serverHandler)),
        registry([this] { StopContexts(); }),
        contexts(MakeContexts(threadCount(options.threads))),
        acceptor(*contexts.front()),
        drainTimer(*contexts.front()) {}

  static std::vector<std::unique_ptr<asio::io_context>> MakeContexts(unsigned count) {
    std::vector<std::unique_ptr<asio::io_context>> made;
    for (unsigned i = 0; i < count; ++i) {
      made.push_back(std::make_unique<asio::io_context>(1));
      // A timer makes the context's reactor (an epoll, an eventfd and a timerfd) now rather than
      // with its first socket: the process holds as many descriptors at rest as at the start.
      const asio::steady_timer reactorNow(*made.back());
    }
    return made;
  }

  std::expected<void, Error> Listen() {
    auto fail = [&](std::string_view step, const boost::system::error_code& ec) {
      boost::system::error_code ignored;
      acceptor.close(ignored);
      return std::unexpected(Error{fmt::format("listen tcp {}:{}: {}: {}", options.address,
                                               options.port, step, ec.message())});
    };
    boost::system::error_code ec;
    auto address = asio::ip::make_address(options.address, ec);
    if (ec) return fail("address", ec);
    tcp::endpoint endpoint(address, options.port);
    acceptor.open(endpoint.protocol(), ec);
    if (ec) return fail("socket", ec);
    acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (ec) return fail("setsockopt", ec);
    acceptor.bind(endpoint, ec);
    if (ec) return fail("bind", ec);
    acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return fail("listen", ec);
    return {};
  }

  // Accepting fails for instance when the process is out of file descriptors; the pause lets
  // connections close before the next try.
  asio::awaitable<void> Accept() {
    constexpr std::chrono::milliseconds kFirstPause{5};
    constexpr std::chrono::milliseconds kLongestPause{1000};
    std::chrono::milliseconds pause = kFirstPause;
    asio::steady_timer pauseTimer(acceptor.get_executor());
    for (std::size_t next = 0; acceptor.is_open(); next = (next + 1) % contexts.size()) {
      auto [ec, socket] = co_await acceptor.async_accept(
          asio::any_io_executor(contexts[next]->get_executor()), kAwait);
      if (!acceptor.is_open()) break;
      if (ec) {
        LogLine(
            fmt::format("http: Accept error: {}; retrying in {}ms", ec.message(), pause.count()));
        pauseTimer.expires_after(pause);
        co_await pauseTimer.async_wait(kAwait);
        pause = std::min(pause * 2, kLongestPause);
        continue;
      }
      pause = kFirstPause;
      boost::system::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      StartConnection(std::move(socket), options, handler, registry);
    }
  }

  // Runs every context, the first on the calling thread, until all are stopped.
  void Serve() {
    asio::co_spawn(acceptor.get_executor(), Accept(), asio::detached);
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> busy;
    for (auto& context : contexts) busy.push_back(asio::make_work_guard(*context));
    std::vector<std::jthread> threads;
    for (std::size_t i = 1; i < contexts.size(); ++i) {
      threads.emplace_back([context = contexts[i].get()] { context->run(); });
    }
    contexts.front()->run();
  }

  void StopContexts() {
    for (auto& context : contexts) context->stop();
  }

  // On the acceptor's context, which also owns the drain timer.
  void Stop() {
    asio::post(acceptor.get_executor(), [this] {
      boost::system::error_code ignored;
      acceptor.close(ignored);
      drainTimer.expires_after(options.writeTimeout);
      drainTimer.async_wait([this](boost::system::error_code ec) {
        if (!ec) StopContexts();  // requests still in flight are given up
      });
      registry.StopAll();
    });
  }

  ServerOptions options;
  Handler handler;
  ConnectionRegistry registry;  // outlives the connections destroyed with the contexts
  std::vector<std::unique_ptr<asio::io_context>> contexts;  // one per thread
  tcp::acceptor acceptor;                                   // on the first context
  asio::steady_timer drainTimer;
};

Server::Server(ServerOptions options, Handler handler)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(handler))) {}

Server::~Server() = default;

std::expected<void, Error> Server::Listen() { return impl_->Listen(); }

std::uint16_t Server::Port() const {
  boost::system::error_code ec;
  auto endpoint = impl_->acceptor.local_endpoint(ec);
  return ec ? 0 : endpoint.port();
}

std::expected<void, Error> Server::Run() {
  if (!impl_->acceptor.is_open()) {
    if (auto listening = impl_->Listen(); !listening) return listening;
  }
  impl_->Serve();
  impl_->registry.Detach();
  return {};
}

void Server::Stop() { impl_->Stop(); }

}  // namespace http
