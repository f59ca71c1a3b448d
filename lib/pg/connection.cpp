#include "pg/connection.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <libpq-fe.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <cstring>
#include <list>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <variant>

namespace pg {
namespace {

namespace asio = boost::asio;
using asio::posix::stream_descriptor;
using Wait = asio::posix::descriptor_base::wait_type;
constexpr auto awaitableTuple = asio::as_tuple(asio::use_awaitable);
constexpr Statement setDateStyle{.name = {}, .sql = "SET DateStyle = ISO"};
// What a time-out was waiting for, as its error says.
constexpr std::string_view connecting = "connecting to the database";
constexpr std::string_view waiting = "waiting for the database";

// libpq ends its messages with a line feed; the client is shown the text without it.
std::string Trimmed(std::string_view message) {
  while (message.ends_with('\n')) message.remove_suffix(1);
  return std::string(message);
}

// Asio watches a duplicate of libpq's socket: libpq closes its own descriptor whenever the
// connection fails, and the duplicate keeps that number from being reused by another socket
// while Asio's reactor still has it registered.
std::expected<stream_descriptor, Error> Watch(const asio::any_io_executor& executor, int socket) {
  const int duplicate = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
  if (duplicate < 0) {
    return std::unexpected(
        Error{fmt::format("could not watch the server connection: {}", std::strerror(errno))});
  }
  stream_descriptor descriptor(executor);
  boost::system::error_code failure;
  descriptor.assign(duplicate, failure);
  if (failure) {
    ::close(duplicate);
    return std::unexpected(Error{failure.message()});
  }
  return descriptor;
}

std::mutex watchMutex;  // guards every connection's watch and every WatchRegistry

// The watches made on one io_context. A pool may outlive the context its connections were used
// on, so when the context ends it destroys their watches while its reactor still stands (the
// reactor came first, so it shuts down after this service).
class WatchRegistry final : public asio::execution_context::service {
 public:
  using key_type = WatchRegistry;
  static inline asio::execution_context::id id;

  explicit WatchRegistry(asio::execution_context& context)
      : asio::execution_context::service(context) {}

  // With watchMutex held.
  void Add(std::unique_ptr<SocketWatch>* slot) { slots_.insert(slot); }
  void Remove(std::unique_ptr<SocketWatch>* slot) { slots_.erase(slot); }

 private:
  void shutdown() override {
    std::lock_guard lock(watchMutex);
    for (std::unique_ptr<SocketWatch>* slot : slots_) slot->reset();
    slots_.clear();
  }

  std::unordered_set<std::unique_ptr<SocketWatch>*> slots_;
};

}  // namespace

// The deadline of one operation, and the error it ends with.
struct Connection::Timeout {
  Deadline deadline;
  std::string_view doing;

  Error Expired() const {
    return Error{fmt::format("timed out after {} ms {}", deadline.limit.count(), doing)};
  }
};

namespace {

// Shuts down the sockets of operations past their deadline: a wait on such a socket then ends at
// once and libpq finds the connection failed. One thread for the process looks a few times a
// second; an Asio timer per statement would cost a thread wake-up per statement when cancelled.
// A socket is touched only under the lock while its operation is listed, so never once closed.
class DeadlineWatch {
 public:
  struct Operation {
    int socket;
    Clock::time_point at;
    bool fired = false;
  };
  using Listed = std::list<Operation>::iterator;

  static DeadlineWatch& Process() {
    // Never destroyed: statements may still end on other threads while the process exits.
    static DeadlineWatch& watch = *new DeadlineWatch;
    return watch;
  }

  Listed Add(int socket, Clock::time_point at) {
    std::lock_guard lock(mutex_);
    if (!started_) {
      std::thread([this] { Run(); }).detach();
      started_ = true;
    }
    return operations_.insert(operations_.end(), Operation{socket, at});
  }

  void Remove(Listed operation) {
    std::lock_guard lock(mutex_);
    operations_.erase(operation);
  }

  bool Fired(Listed operation) {
    std::lock_guard lock(mutex_);
    return operation->fired;
  }

 private:
  static constexpr std::chrono::milliseconds kTick{25};

  [[noreturn]] void Run() {
    while (true) {
      std::this_thread::sleep_for(kTick);
      std::lock_guard lock(mutex_);
      const auto now = Clock::now();
      for (Operation& operation : operations_) {
        if (operation.fired || operation.at > now) continue;
        operation.fired = true;
        ::shutdown(operation.socket, SHUT_RDWR);
      }
    }
  }

  std::mutex mutex_;
  std::list<Operation> operations_;
  bool started_ = false;
};

// An operation's place in the deadline watch, for as long as it waits on `socket`.
class Watchdog {
 public:
  Watchdog(Clock::time_point at, int socket) : listed_(DeadlineWatch::Process().Add(socket, at)) {}
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  ~Watchdog() { DeadlineWatch::Process().Remove(listed_); }

  bool Fired() const { return DeadlineWatch::Process().Fired(listed_); }

 private:
  DeadlineWatch::Listed listed_;
};

asio::awaitable<std::expected<void, Error>> WaitFor(stream_descriptor& socket, Wait wait) {
  const auto [failure] = co_await socket.async_wait(wait, awaitableTuple);
  if (failure) co_return std::unexpected(Error{failure.message()});
  co_return std::expected<void, Error>();
}

// Waiting for writable alone could deadlock while the server waits for us to read.
asio::awaitable<std::expected<void, Error>> WaitForEither(stream_descriptor& socket) {
  using namespace asio::experimental::awaitable_operators;
  const auto first = co_await (socket.async_wait(Wait::wait_read, awaitableTuple) ||
                               socket.async_wait(Wait::wait_write, awaitableTuple));
  const auto failure = std::visit([](const auto& outcome) { return std::get<0>(outcome); }, first);
  if (failure) co_return std::unexpected(Error{failure.message()});
  co_return std::expected<void, Error>();
}

}  // namespace

struct SocketWatch {
  stream_descriptor descriptor;
  int socket;
  WatchRegistry* registry;
};

Connection::Connection(pg_conn* connection) : connection_(connection) {}

Connection::~Connection() {
  {
    std::lock_guard lock(watchMutex);
    Unwatch();
  }
  if (connection_) PQfinish(connection_);
}

void Connection::Unwatch() {
  if (!watched_) return;
  watched_->registry->Remove(&watched_);
  watched_.reset();
}

std::expected<SocketWatch*, Error> Connection::Watching(const asio::any_io_executor& executor) {
  const int socket = PQsocket(connection_);
  asio::execution_context& context = asio::query(executor, asio::execution::context);
  std::lock_guard lock(watchMutex);
  if (watched_ && watched_->socket == socket && &watched_->registry->context() == &context) {
    return watched_.get();
  }
  Unwatch();
  auto descriptor = Watch(executor, socket);
  if (!descriptor) return std::unexpected(descriptor.error());
  // Made after the descriptor, so after the reactor: see WatchRegistry.
  auto& registry = asio::use_service<WatchRegistry>(context);
  watched_.reset(new SocketWatch{std::move(*descriptor), socket, &registry});
  registry.Add(&watched_);
  watchedBy_ = &context;
  return watched_.get();
}

Error Connection::LastError() const { return Error{Trimmed(PQerrorMessage(connection_))}; }

bool Connection::Broken() const { return PQstatus(connection_) == CONNECTION_BAD; }

bool Connection::Idle() const {
  return PQstatus(connection_) == CONNECTION_OK && PQtransactionStatus(connection_) == PQTRANS_IDLE;
}

asio::awaitable<std::expected<std::unique_ptr<Connection>, Error>> Connection::Open(
    std::string conninfo, Deadline deadline) {
  // Texts arrive as UTF-8 unless the conninfo itself asks otherwise (later keywords win).
  const char* const keywords[] = {"client_encoding", "dbname", nullptr};
  const char* const values[] = {"UTF8", conninfo.c_str(), nullptr};
  std::unique_ptr<Connection> connection(new Connection(PQconnectStartParams(keywords, values, 1)));
  PGconn* conn = connection->connection_;
  if (!conn) co_return std::unexpected(Error{"out of memory"});
  // The server's notices and warnings are no business of the process's standard error.
  PQsetNoticeProcessor(
      conn, [](void*, const char*) {}, nullptr);

  const auto executor = co_await asio::this_coro::executor;
  const Timeout timeout{deadline, connecting};
  for (auto polled = PGRES_POLLING_WRITING; polled != PGRES_POLLING_OK;
       polled = PQconnectPoll(conn)) {
    if (polled == PGRES_POLLING_FAILED || PQstatus(conn) == CONNECTION_BAD) {
      co_return std::unexpected(connection->LastError());
    }
    // The socket may change between polls (another address of the host, a new attempt).
    auto socket = Watch(executor, PQsocket(conn));
    if (!socket) co_return std::unexpected(socket.error());
    const Watchdog watchdog(deadline.at, socket->native_handle());
    const auto waited = co_await WaitFor(
        *socket, polled == PGRES_POLLING_READING ? Wait::wait_read : Wait::wait_write);
    if (watchdog.Fired()) co_return std::unexpected(timeout.Expired());
    if (!waited) co_return std::unexpected(waited.error());
  }
  if (PQsetnonblocking(conn, 1) != 0) co_return std::unexpected(connection->LastError());

  // Timestamps are parsed from their ISO text.
  const char* dateStyle = PQparameterStatus(conn, "DateStyle");
  if (!dateStyle || !std::string_view(dateStyle).starts_with("ISO")) {
    const auto set = co_await connection->Run(setDateStyle, {}, timeout);
    if (!set) co_return std::unexpected(set.error());
  }
  co_return connection;
}

asio::awaitable<std::expected<Result, Error>> Connection::Execute(
    Statement statement, const std::vector<std::string>& params, Deadline deadline) {
  co_return co_await Run(statement, params, Timeout{deadline, waiting});
}

asio::awaitable<std::expected<Result, Error>> Connection::Run(
    Statement statement, const std::vector<std::string>& params, const Timeout& timeout) {
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const auto& param : params) values.push_back(param.c_str());
  const int count = static_cast<int>(values.size());
  const std::string name(statement.name);
  const std::string sql(statement.sql);

  if (!name.empty() && !prepared_.contains(name)) {
    if (!PQsendPrepare(connection_, name.c_str(), sql.c_str(), 0, nullptr)) {
      co_return std::unexpected(LastError());
    }
    const auto prepared = co_await Finish(timeout);
    if (!prepared) co_return std::unexpected(prepared.error());
    prepared_.insert(name);
  }
  const int sent = name.empty() ? PQsendQueryParams(connection_, sql.c_str(), count, nullptr,
                                                    values.data(), nullptr, nullptr, 0)
                                : PQsendQueryPrepared(connection_, name.c_str(), count,
                                                      values.data(), nullptr, nullptr, 0);
  if (!sent) co_return std::unexpected(LastError());
  co_return co_await Finish(timeout);
}

asio::awaitable<std::expected<Result, Error>> Connection::Finish(const Timeout& timeout) {
  if (PQsocket(connection_) < 0) co_return std::unexpected(LastError());
  const auto executor = co_await asio::this_coro::executor;
  const auto watching = Watching(executor);
  if (!watching) co_return std::unexpected(watching.error());
  stream_descriptor& socket = (*watching)->descriptor;
  const Watchdog watchdog(timeout.deadline.at, socket.native_handle());
  auto results = co_await Results(**watching);
  if (!results && watchdog.Fired()) co_return std::unexpected(timeout.Expired());
  co_return results;
}

asio::awaitable<std::expected<Result, Error>> Connection::Results(SocketWatch& watch) {
  stream_descriptor& socket = watch.descriptor;
  for (int pending; (pending = PQflush(connection_)) != 0;) {
    if (pending < 0) co_return std::unexpected(LastError());
    const auto waited = co_await WaitForEither(socket);
    if (!waited) co_return std::unexpected(waited.error());
    if (!PQconsumeInput(connection_)) co_return std::unexpected(LastError());
  }

  std::optional<Result> last;
  std::optional<Error> failure;
  while (true) {
    while (PQisBusy(connection_)) {
      const auto waited = co_await WaitFor(socket, Wait::wait_read);
      if (!waited) co_return std::unexpected(waited.error());
      if (!PQconsumeInput(connection_)) co_return std::unexpected(LastError());
    }
    PGresult* raw = PQgetResult(connection_);
    if (!raw) break;
    const ExecStatusType status = PQresultStatus(raw);
    Result result(raw);
    if (failure) continue;
    if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
      last.emplace(std::move(result));
    } else if (const std::string message = Trimmed(PQresultErrorMessage(raw)); !message.empty()) {
      failure = Error{message};
    } else {
      failure = Error{fmt::format("unexpected result: {}", PQresStatus(status))};
    }
  }
  if (failure) co_return std::unexpected(*failure);
  if (!last) co_return std::unexpected(LastError());
  co_return std::move(*last);
}

}  // namespace pg
