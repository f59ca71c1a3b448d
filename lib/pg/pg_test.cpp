#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <mutex>
#include <optional>
#include <set>

#include "pg/session.h"
#include "pg/testing.h"
#include "pg/timestamp.h"

namespace pg {
namespace {

namespace asio = boost::asio;
using namespace std::chrono;
using test::RunToEnd;
using test::TestConninfo;
using test::UniqueName;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Statements built outside coroutines: GCC 12 mishandles string literals in aggregates there.
constexpr Statement pidPlusParam{.name = "pid", .sql = "select pg_backend_pid()::int8 + $1::int8"};
constexpr Statement selectOne{.name = {}, .sql = "select 1"};
constexpr Statement census{.name = "census",
                           .sql =
                               "select pg_backend_pid()::int8, count(*), pg_sleep(0.02)::text"
                               " from pg_stat_activity where application_name = $1"};
constexpr Statement slowPid{.name = "slow_pid",
                            .sql = "select pg_backend_pid()::int8, pg_sleep(0.05)::text"};
constexpr Statement missingTable{.name = {}, .sql = "select * from missing_table"};
constexpr Statement slowStatement{.name = {}, .sql = "select pg_sleep(5)"};

constexpr sys_days dec22 = 2026y / December / 22;

TEST(ParseTimestamp, ReadsIsoOutput) {
  const struct {
    std::string_view text;
    sys_time<nanoseconds> instant;
    seconds offset;
  } cases[] = {
      {"2026-12-22 00:00:00", dec22, 0s},
      {"2026-12-22 13:45:07.5", dec22 + 13h + 45min + 7s + 500ms, 0s},
      {"2026-12-22 13:45:07.000001", dec22 + 13h + 45min + 7s + 1us, 0s},
      {"2026-12-22 00:00:00+01", dec22 - 1h, 1h},
      {"2026-12-22 05:30:00.123456+05:30", dec22 + 123456us, 5h + 30min},
      {"2026-12-21 20:29:45-03:30:15", dec22, -(3h + 30min + 15s)},
      {"1900-01-01 00:19:32+00:19:32", sys_days(1900y / January / 1), 19min + 32s},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseTimestamp(c.text), (Timestamp{c.instant, c.offset})) << c.text;
  }
}

TEST(ParseTimestamp, RefusesWhatItCannotRepresent) {
  for (const std::string_view text :
       {"infinity", "-infinity", "2026-12-22 00:00:00 BC", "2026-02-30 00:00:00",
        "2026-12-22 24:00:00", "2026-12-22 00:00:00.1234567", "2026-12-22 00:00:00.",
        "2026-12-22T00:00:00", "2026-12-22 00:00", "12026-12-22 00:00:00", "1500-01-01 00:00:00",
        "2300-01-01 00:00:00", "2026-12-22 00:00:00+1", "2026-12-22 00:00:00+01:60",
        "2026-12-22 00:00:00 "}) {
    EXPECT_EQ(ParseTimestamp(text), std::nullopt) << text;
  }
}

// Runs one statement on a session of its own.
std::expected<Result, Error> Query(Pool& pool, std::string_view sql,
                                   std::vector<std::string> params = {}) {
  return RunToEnd([&]() -> asio::awaitable<std::expected<Result, Error>> {
    Session session(pool);
    co_return co_await session.Execute({.name = {}, .sql = sql}, std::move(params));
  }());
}

std::int64_t BackendPid(Pool& pool) {
  const auto result = Query(pool, "select pg_backend_pid()::int8");
  EXPECT_TRUE(result) << result.error().message;
  return result ? result->Int64(0, 0).value_or(-1) : -1;
}

// Terminates the backends of connections marked with `applicationName` and waits until they are
// gone.
void TerminateBackends(std::string_view applicationName) {
  Pool admin(TestConninfo(UniqueName("terminator")), {});
  const std::vector<std::string> name{std::string(applicationName)};
  const auto terminated = Query(
      admin,
      "select count(pg_terminate_backend(pid)) from pg_stat_activity where application_name = $1",
      name);
  ASSERT_TRUE(terminated) << terminated.error().message;
  for (int i = 0; i < 500; ++i) {
    const auto left =
        Query(admin, "select count(*) from pg_stat_activity where application_name = $1", name);
    ASSERT_TRUE(left) << left.error().message;
    if (left->Int64(0, 0) == 0) return;
    RunToEnd([]() -> asio::awaitable<void> {
      asio::steady_timer pause(co_await asio::this_coro::executor, 10ms);
      co_await pause.async_wait(asio::use_awaitable);
    }());
  }
  FAIL() << "backends of " << applicationName << " did not end";
}

TEST(Result, ReadsColumnsByType) {
  Pool pool(TestConninfo(UniqueName("pg_test")), {});
  const auto result = Query(pool,
                            "select 9000000000::int8, 7::int4, -3::int2, $1::text, 'ab'::varchar,"
                            " '2026-12-22 10:20:30.25'::timestamp",
                            {"čćšžđ"});
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_EQ(result->Rows(), 1);
  EXPECT_EQ(result->Int64(0, 0), 9'000'000'000);
  EXPECT_EQ(result->Int64(0, 1), 7);
  EXPECT_EQ(result->Int64(0, 2), -3);
  EXPECT_EQ(result->Text(0, 3), "čćšžđ");
  EXPECT_EQ(result->Text(0, 4), "ab");
  EXPECT_EQ(result->Time(0, 5), (Timestamp{dec22 + 10h + 20min + 30s + 250ms, 0s}));
}

TEST(Result, ReadsTimestamptzInTheSessionsZone) {
  const struct {
    std::string_view zone;
    std::string_view stored;
    sys_time<nanoseconds> instant;
    seconds offset;
  } cases[] = {
      {"UTC", "2026-12-22 00:00:00+01", dec22 - 1h, 0s},
      {"Europe/Sarajevo", "2026-07-01 12:00:00.000001Z", sys_days(2026y / July / 1) + 12h + 1us,
       2h},
      {"Asia/Kolkata", "2026-12-22 00:00:00Z", dec22, 5h + 30min},
      {"America/St_Johns", "2026-12-22 00:00:00Z", dec22, -(3h + 30min)},
      {"Europe/Amsterdam", "1900-01-01 00:00:00Z", sys_days(1900y / January / 1), 19min + 32s},
  };
  for (const auto& c : cases) {
    Pool pool(TestConninfo(UniqueName("pg_test"), fmt::format("-c TimeZone={}", c.zone)), {});
    const auto result = Query(pool, "select $1::timestamptz", {std::string(c.stored)});
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->Time(0, 0), (Timestamp{c.instant, c.offset})) << c.zone;
  }
}

TEST(Result, ParsesTimestampsWhateverTheSessionsDateStyle) {
  Pool pool(TestConninfo(UniqueName("pg_test"), "-c DateStyle=German"), {});
  const auto result = Query(pool, "select '2026-12-22 10:20:30+01'::timestamptz");
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->Time(0, 0), (Timestamp{dec22 + 9h + 20min + 30s, 0s}));
}

TEST(Result, LargeStatementsAndResultsGoThroughWhole) {
  Pool pool(TestConninfo(UniqueName("pg_test")), {});
  const std::string big(16 << 20, 'x');
  const auto result = Query(pool, "select length($1) + g from generate_series(1, 200000) g", {big});
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_EQ(result->Rows(), 200000);
  EXPECT_EQ(result->Int64(199999, 0), (16 << 20) + 200000);
}

TEST(Result, ErrorsNameTheColumn) {
  Pool pool(TestConninfo(UniqueName("pg_test")), {});
  const auto result = Query(pool,
                            "select 1::int8 as id, null::text as original_url,"
                            " 'infinity'::timestamptz as created_at, 'x'::text as title");
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->Text(0, 1).error().message,
            "cannot read column \"original_url\" (index 1): NULL where a text is needed");
  EXPECT_EQ(result->Time(0, 2).error().message,
            "cannot read column \"created_at\" (index 2): \"infinity\" is not a supported "
            "timestamp");
  EXPECT_EQ(result->Int64(0, 3).error().message,
            "cannot read column \"title\" (index 3): type oid 25 cannot be read as an integer");
  EXPECT_THAT(result->Text(1, 0).error().message, HasSubstr("no cell at row 1"));
}

TEST(PoolSession, ServerErrorsAreTheServersOwnText) {
  Pool pool(TestConninfo(UniqueName("pg_test")), {.maxConnections = 1});
  const auto pid = BackendPid(pool);
  for (const std::string_view name : {"", "missing"}) {
    const auto failed = RunToEnd([&]() -> asio::awaitable<std::expected<Result, Error>> {
      Session session(pool);
      co_return co_await session.Execute({.name = name, .sql = missingTable.sql}, {});
    }());
    ASSERT_FALSE(failed);
    EXPECT_THAT(failed.error().message,
                StartsWith("ERROR:  relation \"missing_table\" does not exist"));
    EXPECT_FALSE(failed.error().message.ends_with('\n'));
  }
  // A statement error leaves the connection fit for the next request.
  EXPECT_EQ(BackendPid(pool), pid);
}

TEST(PoolSession, ServerNotListeningGivesLibpqsConnectionError) {
  Pool pool("host=127.0.0.1 port=1 user=pelmora dbname=ziredizazo_test sslmode=disable",
            {.maxConnections = 1, .waitLimit = 100ms});
  // Twice: a failed attempt gives its slot back.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto failed = Query(pool, "select 1");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message,
              "connection to server at \"127.0.0.1\", port 1 failed: Connection refused\n"
              "\tIs the server running on that host and accepting TCP/IP connections?");
  }
}

TEST(PoolSession, ReusesConnectionsAndTheirPreparedStatements) {
  Pool pool(TestConninfo(UniqueName("pg_test")), {});
  std::set<std::int64_t> pids;
  const std::vector<std::string> zero{"0"};
  for (int request = 0; request < 3; ++request) {
    const auto pid = RunToEnd([&]() -> asio::awaitable<std::expected<Result, Error>> {
      Session session(pool);
      auto first = co_await session.Execute(pidPlusParam, zero);
      if (!first) co_return first;
      co_return co_await session.Execute(pidPlusParam, zero);
    }());
    ASSERT_TRUE(pid) << pid.error().message;
    pids.insert(pid->Int64(0, 0).value());
  }
  EXPECT_EQ(pids.size(), 1u);
}

// Runs the backend-pid statement in `session` on `context`, to its end.
std::int64_t PidOn(asio::io_context& context, Session& session) {
  const std::vector<std::string> zero{"0"};
  std::optional<std::expected<Result, Error>> outcome;
  asio::co_spawn(
      context,
      [&]() -> asio::awaitable<void> {
        outcome.emplace(co_await session.Execute(pidPlusParam, zero));
      },
      asio::detached);
  context.restart();
  context.run();
  EXPECT_TRUE(outcome && *outcome) << (outcome && !*outcome ? (*outcome).error().message : "");
  return outcome && *outcome ? (*outcome)->Int64(0, 0).value() : -1;
}

// Moving a connection's socket watch to another io_context costs system calls, so an idle
// connection goes preferably to a coroutine on the context that used it last.
TEST(PoolSession, PrefersTheConnectionItsContextUsedLast) {
  Pool pool(TestConninfo(UniqueName("pg_test")), {});
  asio::io_context first;
  asio::io_context second;
  std::int64_t secondsPid = 0;
  {
    Session held(pool);
    PidOn(first, held);
    Session other(pool);
    secondsPid = PidOn(second, other);
  }  // `held` goes back last, so it is the latest idle connection
  Session again(pool);
  EXPECT_EQ(PidOn(second, again), secondsPid);
}

TEST(PoolSession, NoMoreConnectionsThanTheBoundUnderConcurrentRequests) {
  const std::string application = UniqueName("pg_test");
  constexpr std::size_t bound = 3;
  Pool pool(TestConninfo(application), {.maxConnections = bound});
  std::mutex mutex;
  std::vector<std::string> failures;
  std::set<std::int64_t> pids;
  std::int64_t mostOpen = 0;

  auto request = [&]() -> asio::awaitable<void> {
    Session session(pool);
    const auto result = co_await session.Execute(census, std::vector<std::string>(1, application));
    std::lock_guard lock(mutex);
    if (!result) {
      failures.push_back(result.error().message);
    } else {
      pids.insert(result->Int64(0, 0).value());
      mostOpen = std::max(mostOpen, result->Int64(0, 1).value());
    }
  };
  RunToEnd(
      [&]() -> asio::awaitable<void> {
        const auto executor = co_await asio::this_coro::executor;
        for (int i = 0; i < 40; ++i) asio::co_spawn(executor, request(), asio::detached);
      }(),
      4);
  EXPECT_THAT(failures, ::testing::IsEmpty());
  EXPECT_LE(mostOpen, static_cast<std::int64_t>(bound));
  EXPECT_LE(pids.size(), bound);
}

// The wait for a free connection is bounded by the pool's wait limit and by the statement's.
TEST(PoolSession, WaitForAFreeConnectionIsBounded) {
  const struct {
    PoolOptions options;
    std::string_view error;
  } cases[] = {
      {{.maxConnections = 1, .waitLimit = 50ms},
       "timed out after 50 ms waiting for a free connection in the pool"},
      {{.maxConnections = 1, .waitLimit = 15s, .statementTimeout = 100ms},
       "timed out after 100 ms waiting for a free connection in the pool"},
  };
  for (const auto& c : cases) {
    Pool pool(TestConninfo(UniqueName("pg_test")), c.options);
    const auto outcome = RunToEnd([&]() -> asio::awaitable<std::expected<Result, Error>> {
      Session holder(pool);
      auto held = co_await holder.Execute(selectOne, {});
      if (!held) co_return held;
      Session waiting(pool);
      co_return co_await waiting.Execute(selectOne, {});
    }());
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message, c.error);
    // The holder gave its connection back when it ended.
    EXPECT_TRUE(Query(pool, "select 1"));
  }
}

TEST(PoolSession, ReplacesConnectionsTheServerDropped) {
  const std::string application = UniqueName("pg_test");
  Pool pool(TestConninfo(application), {.maxConnections = 2});
  // Two requests at once leave two idle connections.
  std::set<std::int64_t> before, after;
  auto twoAtOnce = [&](std::set<std::int64_t>& pids) {
    std::mutex mutex;
    auto request = [&]() -> asio::awaitable<void> {
      Session session(pool);
      const auto result = co_await session.Execute(slowPid, {});
      std::lock_guard lock(mutex);
      pids.insert(result ? result->Int64(0, 0).value() : -1);
    };
    RunToEnd([&]() -> asio::awaitable<void> {
      const auto executor = co_await asio::this_coro::executor;
      asio::co_spawn(executor, request(), asio::detached);
      asio::co_spawn(executor, request(), asio::detached);
    }());
  };
  twoAtOnce(before);
  ASSERT_FALSE(before.contains(-1));
  ASSERT_EQ(before.size(), 2u);

  TerminateBackends(application);
  twoAtOnce(after);
  EXPECT_FALSE(after.contains(-1));
  EXPECT_EQ(after.size(), 2u);
  for (const auto pid : after) EXPECT_FALSE(before.contains(pid));
}

TEST(PoolSession, ConnectionBrokenDuringUseIsNotPooled) {
  Pool pool(TestConninfo(UniqueName("pg_test")), {.maxConnections = 1, .waitLimit = 1s});
  const auto pid = BackendPid(pool);
  const auto killed = Query(pool, "select pg_terminate_backend(pg_backend_pid())");
  ASSERT_FALSE(killed);
  EXPECT_THAT(killed.error().message,
              StartsWith("FATAL:  terminating connection due to administrator command"));
  const auto next = BackendPid(pool);
  EXPECT_NE(next, pid);
  EXPECT_NE(next, -1);
}

// A TCP port where the kernel completes every connection and nobody ever answers: a server that
// hangs after accepting.
class SilentServer {
 public:
  SilentServer() : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const auto* any = reinterpret_cast<sockaddr*>(&address);
    EXPECT_EQ(::bind(socket_, any, length), 0);
    EXPECT_EQ(::listen(socket_, 16), 0);
    EXPECT_EQ(::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  ~SilentServer() { ::close(socket_); }

  std::string Conninfo() const {
    return fmt::format("host=127.0.0.1 port={} user=pelmora dbname=ziredizazo_test sslmode=disable",
                       port_);
  }

 private:
  int socket_;
  int port_ = 0;
};

TEST(PoolSession, ConnectingToAServerThatNeverAnswersTimesOut) {
  const SilentServer silent;
  Pool pool(silent.Conninfo(), {.maxConnections = 1, .connectTimeout = 100ms});
  // Twice: the timed-out attempt gives its slot back.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto failed = Query(pool, "select 1");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "timed out after 100 ms connecting to the database");
  }
}

TEST(PoolSession, StatementPastItsTimeOutFailsAndItsConnectionIsClosed) {
  Pool pool(TestConninfo(UniqueName("pg_test")), {.maxConnections = 1, .statementTimeout = 200ms});
  const auto pid = BackendPid(pool);
  const auto failed = RunToEnd([&]() -> asio::awaitable<std::expected<Result, Error>> {
    Session session(pool);
    auto slow = co_await session.Execute(slowStatement, {});
    if (slow) co_return slow;
    // The session goes on with a fresh connection.
    auto next = co_await session.Execute(selectOne, {});
    if (!next) co_return next;
    co_return slow;
  }());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "timed out after 200 ms waiting for the database");
  const auto next = BackendPid(pool);
  EXPECT_NE(next, pid);
  EXPECT_NE(next, -1);
}


}  // namespace
}  // namespace pg
