/*
 * Opens a libpq connection from a coroutine, then queues statements on it in pipeline mode. Open
 * drives libpq's handshake one socket wait at a time, and an alarm or another thread's Abandon can
 * cut each wait short by shutting the socket down. After that the caller sets the pace: Send only
 * queues, Flush writes, and ConsumeInput, Busy and NextResult read the answers. The table of
 * prepared names decides whether Send puts a Parse before a statement.
 */
#include "pg/internal/connection.h"

#include <libpq-fe.h>
#include <sys/socket.h>

#include <boost/asio/this_coro.hpp>

#include "pg/internal/alarm.h"
#include "pg/internal/socket_watch.h"
#include "pg/internal/timeout.h"

namespace pg {

namespace asio = boost::asio;
using Wait = asio::posix::descriptor_base::wait_type;

std::string WithoutTrailingLineFeeds(std::string_view message) {
  while (message.ends_with('\n')) message.remove_suffix(1);
  return std::string(message);
}

namespace {

// The attempt waits on the socket while this lives; declared after the socket, it ends first.
class Watching {
 public:
  Watching(ConnectAttempt& attempt, int socket) : attempt_(attempt) { attempt_.Watch(socket); }
  Watching(const Watching&) = delete;
  Watching& operator=(const Watching&) = delete;
  // From here Abandon only sets its flag: the descriptor's number may soon belong to another file,
  // which must not be shut down.
  ~Watching() { attempt_.Watch(-1); }

 private:
  ConnectAttempt& attempt_;
};

}  // namespace

void ConnectAttempt::Abandon() {
  std::lock_guard lock(mutex_);
  abandoned_ = true;
  if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
}

bool ConnectAttempt::Abandoned() const {
  std::lock_guard lock(mutex_);
  return abandoned_;
}

void ConnectAttempt::Watch(int socket) {
  std::lock_guard lock(mutex_);
  socket_ = socket;
  // An Abandon that came between two waits found no socket to shut down, so the next one is shut
  // down as soon as it is listed.
  if (abandoned_ && socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
}

Connection::Connection(pg_conn* connection) : connection_(connection) {}

Connection::~Connection() {
  if (connection_) PQfinish(connection_);
}

asio::awaitable<std::expected<std::unique_ptr<Connection>, Error>> Connection::Open(
    std::string conninfo, Deadline deadline, ConnectAttempt& attempt) {
  // Texts arrive as UTF-8 unless the conninfo itself asks otherwise (later keywords win).
  const char* const keywords[] = {"client_encoding", "dbname", nullptr};
  const char* const values[] = {"UTF8", conninfo.c_str(), nullptr};
  // Owned before any check, so each early return below finishes the connection. The final 1 makes
  // libpq expand dbname as a whole conninfo string.
  std::unique_ptr<Connection> connection(new Connection(PQconnectStartParams(keywords, values, 1)));
  PGconn* conn = connection->connection_;
  if (!conn) co_return std::unexpected(Error{"out of memory"});
  // The server's notices and warnings are no business of the process's standard error.
  PQsetNoticeProcessor(
      conn, [](void*, const char*) {}, nullptr);

  const auto executor = co_await asio::this_coro::executor;
  // libpq wants the first poll only once the socket is writable, hence the starting value.
  for (auto polled = PGRES_POLLING_WRITING; polled != PGRES_POLLING_OK;
       polled = PQconnectPoll(conn)) {
    // The status is asked too, because a bad conninfo fails at the start, before any poll could
    // report it.
    if (polled == PGRES_POLLING_FAILED || PQstatus(conn) == CONNECTION_BAD) {
      co_return std::unexpected(connection->LastError());
    }
    // The socket may change between polls (another address of the host, a new attempt).
    auto socket = WatchSocket(executor, PQsocket(conn));
    if (!socket) co_return std::unexpected(socket.error());
    // Shutting the watched socket down ends the wait at once; it stays open while listed.
    const Alarm alarm(deadline.at, [fd = socket->native_handle()] { ::shutdown(fd, SHUT_RDWR); });
    const Watching watching(attempt, socket->native_handle());
    const auto waited = co_await WaitUntil(
        *socket, polled == PGRES_POLLING_READING ? Wait::wait_read : Wait::wait_write);
    // Asked before the wait's own outcome, since a shutdown may end the wait as readiness or as an
    // error; either way a time-out is reported.
    if (alarm.Rang() || attempt.Abandoned()) {
      co_return std::unexpected(TimedOut(deadline, kConnecting));
    }
    if (!waited) co_return std::unexpected(waited.error());
  }
  // The two calls signal success differently: the first returns 0, the second 1.
  if (PQsetnonblocking(conn, 1) != 0 || !PQenterPipelineMode(conn)) {
    co_return std::unexpected(connection->LastError());
  }
  co_return connection;
}

bool Connection::NeedsIsoDates() const {
  const char* dateStyle = PQparameterStatus(connection_, "DateStyle");
  return !dateStyle || !std::string_view(dateStyle).starts_with("ISO");
}

std::expected<bool, Error> Connection::Send(const Statement& statement,
                                            const std::vector<std::string>& params) {
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const auto& param : params) values.push_back(param.c_str());
  const int count = static_cast<int>(values.size());
  const std::string sql(statement.sql);
  const bool named = !statement.name.empty() && namesStatements_;
  std::string name;
  bool prepares = false;
  if (named) {
    Prepared& prepared = prepared_[std::string(statement.name)];
    name = std::string(statement.name);
    // The table is keyed by the plain name and only the server sees the suffix: "q" renamed twice
    // is sent as "q_2".
    if (prepared.renamed > 0) name += "_" + std::to_string(prepared.renamed);
    prepares = !prepared.ready;
    if (prepares && !PQsendPrepare(connection_, name.c_str(), sql.c_str(), 0, nullptr)) {
      return std::unexpected(LastError());
    }
    // Statements queued behind this one use it without a Parse of their own.
    prepared.ready = true;
  }
  const int sent = named ? PQsendQueryPrepared(connection_, name.c_str(), count, values.data(),
                                               nullptr, nullptr, 0)
                         : PQsendQueryParams(connection_, sql.c_str(), count, nullptr,
                                             values.data(), nullptr, nullptr, 0);
  // The Sync ends this statement's share of the pipeline, so its failure does not make the server
  // skip the statements queued after it.
  if (!sent || !PQpipelineSync(connection_)) return std::unexpected(LastError());
  return prepares;
}

// Keeps the rename count, so the next Send prepares the same server-side name again; an unknown
// name is ignored.
void Connection::Forget(std::string_view name) {
  if (auto found = prepared_.find(std::string(name)); found != prepared_.end()) {
    found->second.ready = false;
  }
}

void Connection::Rename(std::string_view name) {
  Prepared& prepared = prepared_[std::string(name)];
  ++prepared.renamed;
  prepared.ready = false;
}

void Connection::StopNamingStatements() {
  namesStatements_ = false;
  prepared_.clear();
}

std::expected<bool, Error> Connection::Flush() {
  // PQflush gives 0 when all is written, 1 when some remains and -1 on failure.
  const int pending = PQflush(connection_);
  if (pending < 0) return std::unexpected(LastError());
  return pending == 0;
}

std::expected<void, Error> Connection::ConsumeInput() {
  if (!PQconsumeInput(connection_)) return std::unexpected(LastError());
  return {};
}

bool Connection::Busy() const { return PQisBusy(connection_) != 0; }

// PQgetResult blocks while Busy, so ask that first. The caller must PQclear what it gets; null
// marks the end of one statement's results.
pg_result* Connection::NextResult() { return PQgetResult(connection_); }

int Connection::Socket() const { return PQsocket(connection_); }

bool Connection::Broken() const { return PQstatus(connection_) == CONNECTION_BAD; }

Error Connection::LastError() const {
  // Copied at once, as the text belongs to libpq and later calls on the connection may overwrite
  // it.
  return Error{WithoutTrailingLineFeeds(PQerrorMessage(connection_))};
}

}  // namespace pg
