#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <thread>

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
constexpr Statement kPidPlusParam{.name = "pid", .sql = "select pg_backend_pid()::int8 + $1::int8"};
constexpr Statement kSharedPidPlusParam{
    .name = "shared_pid", .sql = "select pg_backend_pid()::int8 + $1::int8", .shared = true};
constexpr Statement kSelectOne{.name = {}, .sql = "select 1"};
constexpr Statement kCensus{.name = "census",
                            .sql =
                                "select pg_backend_pid()::int8, count(*), pg_sleep(0.02)::text"
                                " from pg_stat_activity where application_name = $1"};
constexpr Statement kSlowPid{.name = "slow_pid",
                             .sql = "select pg_backend_pid()::int8, pg_sleep(0.05)::text"};
constexpr Statement kMissingTable{.name = {}, .sql = "select * from missing_table"};
constexpr Statement kSlowStatement{.name = {}, .sql = "select pg_sleep(5)"};
// A shared statement that counts its runs in the sequence `runs`, and is slow enough to overlap.
constexpr Statement kCountedRun{
    .name = "counted", .sql = "select nextval('runs'), pg_sleep(0.3)::text", .shared = true};

constexpr sys_days kDec22 = 2026y / December / 22;
// For tests of which connection a statement runs on: on a loaded machine a statement may take
// longer than the stall limit, and its connection would then be let go.
constexpr milliseconds kNoStall = 1min;

// The instant is the printed local time minus the offset. In the sixth case 20:29:45 on the 21st,
// at -03:30:15, gives 20:29:45 + 3:30:15 = 24:00:00, which is midnight UTC of the 22nd. Offsets
// may carry seconds, as the last two cases do.
TEST(ParseTimestamp, ReadsIsoOutput) {
  const struct {
    std::string_view text;
    sys_time<nanoseconds> instant;
    seconds offset;
  } cases[] = {
      {"2026-12-22 00:00:00", kDec22, 0s},
      {"2026-12-22 13:45:07.5", kDec22 + 13h + 45min + 7s + 500ms, 0s},
      {"2026-12-22 13:45:07.000001", kDec22 + 13h + 45min + 7s + 1us, 0s},
      {"2026-12-22 00:00:00+01", kDec22 - 1h, 1h},
      {"2026-12-22 05:30:00.123456+05:30", kDec22 + 123456us, 5h + 30min},
      {"2026-12-21 20:29:45-03:30:15", kDec22, -(3h + 30min + 15s)},
      {"1900-01-01 00:19:32+00:19:32", sys_days(1900y / January / 1), 19min + 32s},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseTimestamp(c.text), (Timestamp{c.instant, c.offset})) << c.text;
  }
}

// Each text breaks one rule: infinities, BC, days or hours that do not exist, seven fraction
// digits or none after the point, a T separator, missing seconds, a five-digit year, malformed
// offsets, trailing space. The years 1500 and 2300 are well formed, but 64-bit nanoseconds since
// 1970 reach only from 1677 to 2262.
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
std::expected<Result, Error> query(Pool& pool, std::string_view sql,
                                   std::vector<std::string> params = {}) {
  // The coroutine reads its captures through the lambda object, a temporary that lives until the
  // end of this return statement. It must therefore finish inside RunToEnd; handing the awaitable
  // to something that outlives the statement would leave the references dangling.
  return RunToEnd([&]() -> asio::awaitable<std::expected<Result, Error>> {
    Session session(pool);
    co_return co_await session.Execute({.name = {}, .sql = sql}, std::move(params));
  }());
}

// Terminates the backends of connections marked with `applicationName` and waits until they are
// gone.
void terminateBackends(std::string_view applicationName) {
  // The admin pool connects under a name of its own, so its backend is neither terminated nor
  // counted among those left. The function returns void because ASSERT and FAIL need that; a
  // failure in here ends only this function, and the calling test goes on.
  Pool admin(TestConninfo(UniqueName("terminator")), {});
  const std::vector<std::string> name{std::string(applicationName)};
  // count() takes every non-null value, so it makes the server call pg_terminate_backend for each
  // matching row. The call only signals the backend, which is why the loop below waits for the
  // rows to disappear.
  const auto terminated = query(
      admin,
      "select count(pg_terminate_backend(pid)) from pg_stat_activity where application_name = $1",
      name);
  ASSERT_TRUE(terminated) << terminated.error().message;
  // With 500 rounds and a 10 ms pause after each, the wait gives up after at least 5 seconds.
  for (int i = 0; i < 500; ++i) {
    const auto left =
        query(admin, "select count(*) from pg_stat_activity where application_name = $1", name);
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
  // Int64 reads int8, int4 and int2 alike, and Text reads both text and varchar. A timestamp
  // without a time zone comes back with offset 0, its clock time taken as UTC.
  const auto result = query(pool,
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
  EXPECT_EQ(result->Time(0, 5), (Timestamp{kDec22 + 10h + 20min + 30s + 250ms, 0s}));
}

TEST(Result, ReadsTimestamptzInTheSessionsZone) {
  const struct {
    std::string_view zone;
    std::string_view stored;
    sys_time<nanoseconds> instant;
    seconds offset;
  } cases[] = {
      {"UTC", "2026-12-22 00:00:00+01", kDec22 - 1h, 0s},
      {"Europe/Sarajevo", "2026-07-01 12:00:00.000001Z", sys_days(2026y / July / 1) + 12h + 1us,
       2h},
      {"Asia/Kolkata", "2026-12-22 00:00:00Z", kDec22, 5h + 30min},
      {"America/St_Johns", "2026-12-22 00:00:00Z", kDec22, -(3h + 30min)},
      {"Europe/Amsterdam", "1900-01-01 00:00:00Z", sys_days(1900y / January / 1), 19min + 32s},
  };
  for (const auto& c : cases) {
    Pool pool(TestConninfo(UniqueName("pg_test"), fmt::format("-c TimeZone={}", c.zone)), {});
    const auto result = query(pool, "select $1::timestamptz", {std::string(c.stored)});
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->Time(0, 0), (Timestamp{c.instant, c.offset, true})) << c.zone;
  }
}

TEST(Result, ParsesTimestampsWhateverTheSessionsDateStyle) {
  Pool pool(TestConninfo(UniqueName("pg_test"), "-c DateStyle=German"), {});
  const auto result = query(pool, "select '2026-12-22 10:20:30+01'::timestamptz");
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->Time(0, 0), (Timestamp{kDec22 + 9h + 20min + 30s, 0s, true}));
}

TEST(Result, LargeStatementsAndResultsGoThroughWhole) {
  Pool pool(TestConninfo(UniqueName("pg_test")), {});
  // A parameter of 16 MiB is more than a socket normally takes in one write, so the pipeline has
  // to flush it in parts as the socket becomes writable.
  const std::string big(16 << 20, 'x');
  const auto result = query(pool, "select length($1) + g from generate_series(1, 200000) g", {big});
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_EQ(result->Rows(), 200000);
  // Row 199999 holds g = 200000, so its value is 16777216 + 200000 = 16977216. A cut parameter or
  // a missing row would change it.
  EXPECT_EQ(result->Int64(199999, 0), (16 << 20) + 200000);
}

TEST(Result, ErrorsNameTheColumn) {
  Pool pool(TestConninfo(UniqueName("pg_test")), {});
  const auto result = query(pool,
                            "select 1::int8 as id, null::text as original_url,"
                            " 'infinity'::timestamptz as created_at, 'x'::text as title");
  ASSERT_TRUE(result) << result.error().message;
  // The statement itself succeeds; the errors arise when a cell is read, and come back as values.
  // Oid 25 is the type text. The result has one row, so row 1 is already past its end.
  EXPECT_EQ(result->Text(0, 1).error().message,
            "cannot read column \"original_url\" (index 1): NULL where a text is needed");
  EXPECT_EQ(result->Time(0, 2).error().message,
            "cannot read column \"created_at\" (index 2): \"infinity\" is not a supported "
            "timestamp");
  EXPECT_EQ(result->Int64(0, 3).error().message,
            "cannot read column \"title\" (index 3): type oid 25 cannot be read as an integer");
  EXPECT_THAT(result->Text(1, 0).error().message, HasSubstr("no cell at row 1"));
}

// Runs one statement on `context`, where the pool keeps its connections between statements.
std::expected<Result, Error> queryOn(asio::io_context& context, Pool& pool,
                                     const Statement& statement,
                                     std::vector<std::string> params = {}) {
  // The temporary Session lives until the co_await has finished, since that is the end of its full
  // expression. Params are moved out of this function's own copy.
  return test::RunOn(context, [&]() -> asio::awaitable<std::expected<Result, Error>> {
    co_return co_await Session(pool).Execute(statement, std::move(params));
  }());
}

std::int64_t pidOn(asio::io_context& context, Pool& pool) {
  // The statement adds its parameter to the backend's process id, so "0" yields the id itself. A
  // failure is reported without ending the test and gives -1, which is why callers that expect a
  // new id also compare with -1.
  const auto result = queryOn(context, pool, kPidPlusParam, {"0"});
  EXPECT_TRUE(result) << result.error().message;
  return result ? result->Int64(0, 0).value_or(-1) : -1;
}

// Starts `count` statements at once on `context`, the i-th with the parameters `params(i)`, and
// runs them all to their ends; outcomes in the same order.
template <class Params>
std::vector<std::expected<Result, Error>> allAtOnce(asio::io_context& context, Pool& pool,
                                                    const Statement& statement, int count,
                                                    Params params) {
  // Sized before anything starts, so the coroutines' references to its elements stay valid. An
  // optional still empty at the end means a coroutine never finished, and value() then throws.
  std::vector<std::optional<std::expected<Result, Error>>> outcomes(count);
  for (int i = 0; i < count; ++i) {
    // co_spawn gets the lambda uncalled and keeps it, with its own copy of i, for as long as the
    // coroutine runs. Nothing runs before context.run() below, so all the statements are queued
    // before the first one is sent.
    asio::co_spawn(
        context,
        [&, i]() -> asio::awaitable<void> {
          outcomes[i].emplace(co_await Session(pool).Execute(statement, params(i)));
        },
        asio::detached);
  }
  // A run() that ran out of work leaves the context stopped, and a further run() would return at
  // once without this restart. The pipeline does not renew its read wait once nothing is in
  // flight, so an idle connection does not keep run() from returning.
  context.restart();
  context.run();
  std::vector<std::expected<Result, Error>> done;
  for (auto& outcome : outcomes) done.push_back(std::move(outcome.value()));
  return done;
}

std::vector<std::string> noParams(int) { return {}; }

// Runs the context on a thread of its own until it is stopped, as a server's contexts run for
// its life: one may carry statements another context asked for.
std::jthread runOnThread(asio::io_context& context) {
  return std::jthread([&context] {
    const auto busy = asio::make_work_guard(context);
    context.restart();
    context.run();
  });
}

// Runs each context so until one of them stops them all.
void runUntilStopped(std::vector<asio::io_context>& contexts) {
  std::vector<std::jthread> threads;
  for (asio::io_context& context : contexts) threads.push_back(runOnThread(context));
}

// Runs each context so while it lives.
class Running {
 public:
  explicit Running(std::span<asio::io_context> contexts) : contexts_(contexts) {
    for (asio::io_context& context : contexts_) threads_.push_back(runOnThread(context));
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
  ~Running() {
    for (asio::io_context& context : contexts_) context.stop();
  }

 private:
  std::span<asio::io_context> contexts_;
  std::vector<std::jthread> threads_;  // joined after the stop
};

TEST(PoolSession, ServerErrorsAreTheServersOwnText) {
  Pool pool(TestConninfo(UniqueName("pg_test")), {.maxConnections = 1, .stallLimit = kNoStall});
  asio::io_context context;
  const auto pid = pidOn(context, pool);
  for (const std::string_view name : {"", "missing"}) {
    const auto failed = queryOn(context, pool, {.name = name, .sql = kMissingTable.sql});
    ASSERT_FALSE(failed);
    EXPECT_THAT(failed.error().message,
                StartsWith("ERROR:  relation \"missing_table\" does not exist"));
    EXPECT_FALSE(failed.error().message.ends_with('\n'));
  }
  // A statement error leaves the connection fit for the next request.
  EXPECT_EQ(pidOn(context, pool), pid);
}

TEST(PoolSession, ServerNotListeningGivesLibpqsConnectionError) {
  // Nothing is expected to listen on port 1. With a single slot and a short wait limit, a slot
  // that was not given back would turn the second attempt's error into a wait time-out, and the
  // text comparison would fail.
  Pool pool("host=127.0.0.1 port=1 user=pelmora dbname=ziredizazo_test sslmode=disable",
            {.maxConnections = 1, .waitLimit = 100ms});
  // Twice: a failed attempt gives its slot back.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto failed = query(pool, "select 1");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message,
              "connection to server at \"127.0.0.1\", port 1 failed: Connection refused\n"
              "\tIs the server running on that host and accepting TCP/IP connections?");
  }
}

// Statements of one io_context share its connection; another context has its own.
TEST(PoolSession, EachContextKeepsItsConnectionAndItsPreparedStatements) {
  Pool pool(TestConninfo(UniqueName("pg_test")), {.stallLimit = kNoStall});
  asio::io_context first;
  asio::io_context second;
  const auto firstPid = pidOn(first, pool);
  const auto secondPid = pidOn(second, pool);
  EXPECT_NE(firstPid, secondPid);
  for (int request = 0; request < 3; ++request) {
    EXPECT_EQ(pidOn(first, pool), firstPid);
    EXPECT_EQ(pidOn(second, pool), secondPid);
  }
}

// A shared statement joins its like only while someone awaits it: that one ran on another
// context before draws no later asker there, so each context's statements, shared or not, run on
// a backend of its own and the process's readers spread over as many.
TEST(PoolSession, EachContextRunsItsStatementsOnItsOwnBackend) {
  Pool pool(TestConninfo(UniqueName("pg_test")), {.stallLimit = kNoStall});
  std::vector<asio::io_context> contexts(4);
  std::set<std::int64_t> backends;
  for (asio::io_context& context : contexts) {
    std::set<std::int64_t> seen;
    for (int article = 1; article <= 10; ++article) {
      const auto shared = queryOn(context, pool, kSharedPidPlusParam, {std::to_string(article)});
      ASSERT_TRUE(shared) << shared.error().message;
      seen.insert(shared->Int64(0, 0).value_or(-1) - article);
      seen.insert(pidOn(context, pool));
    }
    EXPECT_EQ(seen.size(), 1U);
    backends.insert(seen.begin(), seen.end());
  }
  EXPECT_EQ(backends.size(), contexts.size());
}

// Concurrent statements share a connection in a pipeline, each with its own rows; past the
// depth limit another connection is opened, up to the pool's bound.
TEST(PoolSession, PipelinedStatementsEachGetTheirOwnRows) {
  const std::string application = UniqueName("pg_test");
  Pool pool(TestConninfo(application),
            {.maxConnections = 3, .pipelineDepth = 8, .stallLimit = kNoStall});
  constexpr Statement kEcho{.name = "echo",
                            .sql =
                                "select $1::int8, pg_backend_pid()::int8, count(*) from "
                                "pg_stat_activity where application_name = $2"};
  asio::io_context context;
  const auto outcomes = allAtOnce(context, pool, kEcho, 200, [&](int i) {
    return std::vector<std::string>{std::to_string(i), application};
  });
  std::set<std::int64_t> pids;
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(outcomes[i]) << outcomes[i].error().message;
    EXPECT_EQ(outcomes[i]->Int64(0, 0), i);
    pids.insert(outcomes[i]->Int64(0, 1).value());
    EXPECT_LE(outcomes[i]->Int64(0, 2).value(), 3);
  }
  EXPECT_GE(pids.size(), 2u);
}

TEST(PoolSession, AFailingStatementFailsOnlyItsOwnRequest) {
  Pool pool(TestConninfo(UniqueName("pg_test")), {.maxConnections = 1, .stallLimit = kNoStall});
  asio::io_context context;
  const auto outcomes = allAtOnce(context, pool, kPidPlusParam, 9, [](int i) {
    return std::vector<std::string>{i == 4 ? "four" : std::to_string(i)};
  });
  std::set<std::int64_t> pids;
  for (int i = 0; i < 9; ++i) {
    if (i == 4) {
      ASSERT_FALSE(outcomes[i]);
      EXPECT_THAT(outcomes[i].error().message,
                  StartsWith("ERROR:  invalid input syntax for type bigint: \"four\""));
      continue;
    }
    ASSERT_TRUE(outcomes[i]) << outcomes[i].error().message;
    pids.insert(outcomes[i]->Int64(0, 0).value() - i);
  }
  EXPECT_EQ(pids.size(), 1u);
}

// More io_contexts than the pool has connections: those without one use another's.
TEST(PoolSession, NoMoreConnectionsThanTheBoundWhateverTheContexts) {
  const std::string application = UniqueName("pg_test");
  constexpr std::size_t kBound = 2;
  constexpr int kContextCount = 5, kPerContext = 8;
  Pool pool(TestConninfo(application),
            {.maxConnections = kBound, .pipelineDepth = 1, .stallLimit = kNoStall});
  std::mutex mutex;
  std::vector<std::string> failures;
  std::int64_t mostOpen = 0;
  int answered = 0;
  // Every context runs until every statement is answered, as a server's do for its life: one
  // may carry statements handed over by another.
  std::vector<asio::io_context> contexts(kContextCount);
  const std::vector<std::string> params{application};
  for (asio::io_context& context : contexts) {
    for (int i = 0; i < kPerContext; ++i) {
      asio::co_spawn(
          context,
          [&]() -> asio::awaitable<void> {
            const auto outcome = co_await Session(pool).Execute(kCensus, params);
            std::lock_guard lock(mutex);
            if (!outcome) {
              failures.push_back(outcome.error().message);
            } else {
              mostOpen = std::max(mostOpen, outcome->Int64(0, 1).value());
            }
            if (++answered == kContextCount * kPerContext) {
              for (asio::io_context& each : contexts) each.stop();
            }
          },
          asio::detached);
    }
  }
  runUntilStopped(contexts);
  EXPECT_EQ(answered, kContextCount * kPerContext);
  EXPECT_THAT(failures, ::testing::IsEmpty());
  EXPECT_LE(mostOpen, static_cast<std::int64_t>(kBound));
}

// With every connection full, a statement waits to be sent, within the pool's wait limit and
// its own time-out.
TEST(PoolSession, WaitForRoomIsBounded) {
  // The shorter limit ends the wait. In the first case that is the pool's 50 ms; in the second the
  // statement's own 100 ms, long before the 15 s wait limit. The error names the limit that was
  // reached.
  const struct {
    PoolOptions options;
    std::string_view error;
  } cases[] = {
      {{.maxConnections = 1, .pipelineDepth = 1, .waitLimit = 50ms},
       "timed out after 50 ms waiting for a free connection in the pool"},
      {{.maxConnections = 1, .pipelineDepth = 1, .waitLimit = 15s, .statementTimeout = 100ms},
       "timed out after 100 ms waiting for a free connection in the pool"},
  };
  constexpr Statement kHolder{.name = {}, .sql = "select pg_sleep(0.3)"};
  for (const auto& c : cases) {
    Pool pool(TestConninfo(UniqueName("pg_test")), c.options);
    asio::io_context context;
    // Without this, the statements below would first wait for a connection to open, and the error
    // could speak of connecting instead of room.
    ASSERT_TRUE(queryOn(context, pool, kSelectOne));  // the connection is open
    std::optional<std::expected<Result, Error>> waited;
    // Spawned first, the holder takes the only place for 300 ms, longer than either limit. Its
    // outcome is dropped: in the second case it passes the 100 ms limit as well.
    asio::co_spawn(
        context, [&]() -> asio::awaitable<void> { co_await Session(pool).Execute(kHolder, {}); },
        asio::detached);
    asio::co_spawn(
        context,
        [&]() -> asio::awaitable<void> {
          waited.emplace(co_await Session(pool).Execute(kSelectOne, {}));
        },
        asio::detached);
    context.restart();
    context.run();
    // The first test asks whether the coroutine finished, the second whether its statement failed.
    ASSERT_TRUE(waited && !*waited);
    EXPECT_EQ(waited->error().message, c.error);
    const auto after = queryOn(context, pool, kSelectOne);
    EXPECT_TRUE(after) << after.error().message;
  }
}

TEST(PoolSession, ReplacesConnectionsTheServerDroppedWhileIdle) {
  const std::string application = UniqueName("pg_test");
  Pool pool(TestConninfo(application), {.maxConnections = 2, .stallLimit = kNoStall});
  asio::io_context context;
  const auto before = pidOn(context, pool);
  terminateBackends(application);
  // Every statement sent on the dropped connection is sent again on a new one.
  const auto outcomes = allAtOnce(context, pool, kSlowPid, 3, noParams);
  std::set<std::int64_t> after;
  for (const auto& outcome : outcomes) {
    ASSERT_TRUE(outcome) << outcome.error().message;
    after.insert(outcome->Int64(0, 0).value());
  }
  EXPECT_EQ(after.size(), 1u);
  EXPECT_FALSE(after.contains(before));
}

// A connection dropped with statements in flight fails just those, with libpq's text; the next
// statement gets a new connection.
TEST(PoolSession, ConnectionDroppedWithStatementsInFlightFailsThem) {
  const std::string application = UniqueName("pg_test");
  Pool pool(TestConninfo(application), {.maxConnections = 1, .stallLimit = kNoStall});
  asio::io_context context;
  const auto pid = pidOn(context, pool);
  constexpr Statement kKiller{.name = {}, .sql = "select pg_terminate_backend(pg_backend_pid())"};
  const auto outcomes = allAtOnce(context, pool, kSelectOne, 6, noParams);
  for (const auto& outcome : outcomes) ASSERT_TRUE(outcome) << outcome.error().message;
  std::vector<std::expected<Result, Error>> dropped;
  {
    std::optional<std::expected<Result, Error>> killed;
    auto behind = [&](int) { return std::vector<std::string>{}; };
    asio::co_spawn(
        context,
        [&]() -> asio::awaitable<void> {
          killed.emplace(co_await Session(pool).Execute(kKiller, {}));
        },
        asio::detached);
    dropped = allAtOnce(context, pool, kSlowPid, 4, behind);
    ASSERT_TRUE(killed && !*killed);
    dropped.push_back(std::move(*killed));
  }
  // The server's own message, or libpq's when the socket closed first.
  for (const auto& outcome : dropped) {
    ASSERT_FALSE(outcome);
    EXPECT_THAT(outcome.error().message,
                ::testing::AnyOf(HasSubstr("terminating connection due to administrator command"),
                                 StartsWith("server closed the connection unexpectedly")));
  }
  const auto next = pidOn(context, pool);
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

// Whichever limit ends the wait, the error says it was connecting.
TEST(PoolSession, ConnectingToAServerThatNeverAnswersTimesOut) {
  const SilentServer silent;
  // One case is ended by the connection limit, the other by the statement's own limit, which also
  // covers the time spent connecting. Both must give the same text.
  for (const PoolOptions& options : {PoolOptions{.maxConnections = 1, .connectTimeout = 100ms},
                                     PoolOptions{.maxConnections = 1, .statementTimeout = 100ms}}) {
    Pool pool(silent.Conninfo(), options);
    // Twice: the timed-out attempt gives its slot back.
    for (int attempt = 0; attempt < 2; ++attempt) {
      const auto failed = query(pool, "select 1");
      ASSERT_FALSE(failed);
      EXPECT_EQ(failed.error().message, "timed out after 100 ms connecting to the database");
    }
  }
}

TEST(PoolSession, StatementPastItsTimeOutFailsAndItsConnectionIsClosed) {
  Pool pool(TestConninfo(UniqueName("pg_test")), {.maxConnections = 1, .statementTimeout = 200ms});
  asio::io_context context;
  const auto pid = pidOn(context, pool);
  // The statement would sleep for 5 s, so the 200 ms limit ends it. With room for one connection,
  // the new id below also shows that the abandoned one gave up its slot while its statement was
  // still unfinished.
  const auto failed = queryOn(context, pool, kSlowStatement);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "timed out after 200 ms waiting for the database");
  const auto next = pidOn(context, pool);
  EXPECT_NE(next, pid);
  EXPECT_NE(next, -1);
}

// A statement queued behind a slow one counts its own time: it is not failed with the slow one,
// and is answered once the slow one is done.
TEST(PoolSession, StatementBehindASlowOneCountsItsOwnTime) {
  // The slow statement starts at 0 ms, fails at 400 and ends on the server at 600. The other
  // starts at 300 and may wait until 700, so it is answered at about 600, within its limit.
  // Pipeline::Drain closes a connection only when no statement in flight has a waiter left, which
  // lets the second one finish there.
  Pool pool(TestConninfo(UniqueName("pg_test")), {.maxConnections = 1, .statementTimeout = 400ms});
  asio::io_context context;
  ASSERT_TRUE(queryOn(context, pool, kSelectOne));
  constexpr Statement kSlow{.name = {}, .sql = "select pg_sleep(0.6)"};
  std::optional<std::expected<Result, Error>> slowOutcome, behindOutcome;
  asio::co_spawn(
      context,
      [&]() -> asio::awaitable<void> {
        slowOutcome.emplace(co_await Session(pool).Execute(kSlow, {}));
      },
      asio::detached);
  asio::co_spawn(
      context,
      [&]() -> asio::awaitable<void> {
        asio::steady_timer later(co_await asio::this_coro::executor, 300ms);
        co_await later.async_wait(asio::use_awaitable);
        behindOutcome.emplace(co_await Session(pool).Execute(kSelectOne, {}));
      },
      asio::detached);
  context.restart();
  context.run();
  ASSERT_TRUE(slowOutcome && !*slowOutcome);
  EXPECT_EQ(slowOutcome->error().message, "timed out after 400 ms waiting for the database");
  ASSERT_TRUE(behindOutcome);
  EXPECT_TRUE(*behindOutcome) << behindOutcome->error().message;
}

// Identical shared statements asked for before one is sent run once; one asked for while its
// twin is in flight waits for a run of its own.
TEST(PoolSession, SharedStatementsRunOnceForAllWhoAskedBeforeItWasSent) {
  test::Scratch scratch;
  scratch.Execute("create sequence runs");
  Pool pool(scratch.Conninfo(), {});
  asio::io_context context;
  // Opening the connection beforehand lets the first run go out at once, so that it is in flight
  // when the later requests arrive.
  ASSERT_TRUE(queryOn(context, pool, kSelectOne));  // the connection is open
  std::vector<std::int64_t> runs(20, -1);
  // Requests 0 to 9 ask together and share run 1, which sleeps for 300 ms. Requests 10 to 19 ask
  // at 100 ms, too late to join it, and share run 2. The sequence hands out a new number per run,
  // so an extra run would show up as another value in the sets below.
  for (int i = 0; i < 20; ++i) {
    asio::co_spawn(
        context,
        [&, i]() -> asio::awaitable<void> {
          if (i >= 10) {  // while the first run is in flight
            asio::steady_timer later(co_await asio::this_coro::executor, 100ms);
            co_await later.async_wait(asio::use_awaitable);
          }
          const auto result = co_await Session(pool).Execute(kCountedRun, {});
          runs[i] = result ? result->Int64(0, 0).value_or(-1) : -1;
        },
        asio::detached);
  }
  context.restart();
  context.run();
  EXPECT_EQ(std::set<std::int64_t>(runs.begin(), runs.begin() + 10), std::set<std::int64_t>{1});
  EXPECT_EQ(std::set<std::int64_t>(runs.begin() + 10, runs.end()), std::set<std::int64_t>{2});
}

// Alike shared statements from every io_context run on one lane: while one is in flight, those
// of both contexts wait for one next run.
TEST(PoolSession, SharedStatementsOfEveryContextRunTogether) {
  test::Scratch scratch;
  scratch.Execute("create sequence runs");
  Pool pool(scratch.Conninfo(), {});
  std::mutex mutex;
  std::set<std::int64_t> later;
  std::int64_t first = -1;
  std::vector<asio::io_context> contexts(2);
  std::atomic<int> answered = 0;
  auto ask = [&](asio::io_context& context, bool isFirst) {
    // isFirst is copied because ask returns before the coroutine runs; everything else captured
    // outlives runUntilStopped.
    asio::co_spawn(
        context,
        [&, isFirst]() -> asio::awaitable<void> {
          if (!isFirst) {  // while the first run is in flight
            asio::steady_timer pause(co_await asio::this_coro::executor, 100ms);
            co_await pause.async_wait(asio::use_awaitable);
          }
          const auto result = co_await Session(pool).Execute(kCountedRun, {});
          const std::int64_t run = result ? result->Int64(0, 0).value_or(-1) : -1;
          std::lock_guard lock(mutex);
          if (isFirst) {
            first = run;
          } else {
            later.insert(run);
          }
          // One first request plus ten later ones from each of the two contexts makes 21.
          if (++answered == 21) {
            for (asio::io_context& each : contexts) each.stop();
          }
        },
        asio::detached);
  };
  ask(contexts[0], true);
  for (int i = 0; i < 10; ++i) {
    ask(contexts[0], false);
    ask(contexts[1], false);
  }
  runUntilStopped(contexts);
  // The threads have been joined by now, so the results are read without the lock.
  EXPECT_EQ(first, 1);
  EXPECT_EQ(later, std::set<std::int64_t>{2});
}

TEST(PoolSession, AnOutageGivesEveryoneWaitingTheError) {
  Pool pool("host=127.0.0.1 port=1 user=pelmora dbname=ziredizazo_test sslmode=disable", {});
  constexpr Statement kShared{.name = "shared", .sql = "select 1", .shared = true};
  asio::io_context context;
  // The five requests share one statement, and its failure must reach each of them, not just the
  // one that caused it to be sent.
  const auto outcomes = allAtOnce(context, pool, kShared, 5, noParams);
  for (const auto& outcome : outcomes) {
    ASSERT_FALSE(outcome);
    EXPECT_THAT(outcome.error().message, HasSubstr("Connection refused"));
  }
}

// A statement a hot standby cancelled for a conflict with the recovery it replays is sent again,
// once.
TEST(PoolSession, SendsAgainOnceWhatAStandbyCancelled) {
  test::Scratch scratch;
  scratch.Execute("create sequence tries");
  // The function raises SQLSTATE 40001 for its first `times` sequence values and then returns the
  // current one. A failed statement does not roll nextval back, so the sequence counts every
  // attempt.
  scratch.Execute(
      "create function conflicting(times int) returns int8 language plpgsql as $$ begin"
      " if nextval('tries') <= times then raise exception 'canceling statement due to conflict"
      " with recovery' using errcode = '40001'; end if; return currval('tries'); end $$");
  Pool pool(scratch.Conninfo(), {});
  asio::io_context context;
  constexpr Statement kOnce{.name = "once", .sql = "select conflicting(1)"};
  const auto retried = queryOn(context, pool, kOnce);
  ASSERT_TRUE(retried) << retried.error().message;
  // The first attempt draws 1 and fails, since 1 <= 1; the second draws 2 and returns it.
  EXPECT_EQ(retried->Int64(0, 0), 2);
  constexpr Statement kAlways{.name = {}, .sql = "select conflicting(100)"};
  const auto failed = queryOn(context, pool, kAlways);
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().message,
              StartsWith("ERROR:  canceling statement due to conflict with recovery"));
  // The statement that keeps failing draws 3 and 4, so a last value of 4 proves that it was sent
  // exactly twice. currval works only in a session that has called nextval, so this query also
  // needs the connection used above.
  EXPECT_EQ(queryOn(context, pool, {.name = {}, .sql = "select currval('tries')"})->Int64(0, 0), 4);
}

// A prepared statement the server lost (DISCARD ALL) or whose plan no longer fits (a column's
// type changed) is prepared again and the statement sent again.
TEST(PoolSession, PreparesAgainWhatTheServerLostOrChanged) {
  test::Scratch scratch;
  scratch.Execute("create table kept (a int)");
  scratch.Execute("insert into kept values (7)");
  // One connection makes DISCARD ALL hit the very session that holds the prepared statement.
  Pool pool(scratch.Conninfo(), {.maxConnections = 1});
  constexpr Statement kRead{.name = "read_kept", .sql = "select * from kept"};
  constexpr Statement kDiscard{.name = {}, .sql = "discard all"};
  asio::io_context context;
  ASSERT_TRUE(queryOn(context, pool, kRead));
  ASSERT_TRUE(queryOn(context, pool, kDiscard));
  // The server answers 26000 for the unknown name. As this request had not prepared it,
  // Pipeline::Resend has the connection forget the name, and sending again prepares it anew.
  const auto afterDiscard = queryOn(context, pool, kRead);
  ASSERT_TRUE(afterDiscard) << afterDiscard.error().message;
  EXPECT_EQ(afterDiscard->Int64(0, 0), 7);

  // The prepared plan still returns an integer column, so the server refuses it with 0A000. Resend
  // then has the connection rename the statement before it goes out again, and the value arrives
  // as the text "7".
  scratch.Execute("alter table kept alter a type text");
  const auto afterChange = queryOn(context, pool, kRead);
  ASSERT_TRUE(afterChange) << afterChange.error().message;
  EXPECT_EQ(afterChange->Text(0, 0), "7");
}

struct Timed {
  std::optional<std::expected<Result, Error>> outcome;
  steady_clock::time_point at;  // when the outcome came
};

// Starts the statement on `context` after `delay`; its outcome and when it came land in `timed`.
void askAfter(asio::io_context& context, milliseconds delay, Pool& pool, const Statement& statement,
              Timed& timed) {
  asio::co_spawn(
      context,
      [&, delay]() -> asio::awaitable<void> {
        asio::steady_timer pause(co_await asio::this_coro::executor, delay);
        co_await pause.async_wait(asio::use_awaitable);
        timed.outcome.emplace(co_await Session(pool).Execute(statement, {}));
        timed.at = steady_clock::now();
      },
      asio::detached);
}

// The first of a shared statement's waiters to give up leaves the others theirs: they are kept,
// and get the rows.
TEST(PoolSession, AWaiterGivingUpFirstLeavesTheOthersTheirRows) {
  Pool pool(TestConninfo(UniqueName("pg_test")), {.statementTimeout = 1000ms, .stallLimit = 10s});
  constexpr Statement kSlowShared{
      .name = "slow_shared", .sql = "select pg_sleep(0.6)::text", .shared = true};
  asio::io_context context;
  // The first run is in flight from the start; the others wait for the next, which runs from
  // 0.6 s to 1.2 s: the earliest gives up at 1.05 s, the later ones wait until 1.5 s.
  Timed first, early, late, later;
  askAfter(context, 0ms, pool, kSlowShared, first);
  askAfter(context, 50ms, pool, kSlowShared, early);
  askAfter(context, 500ms, pool, kSlowShared, late);
  askAfter(context, 520ms, pool, kSlowShared, later);
  context.run();
  EXPECT_TRUE(*first.outcome) << first.outcome->error().message;
  ASSERT_FALSE(*early.outcome);
  EXPECT_EQ(early.outcome->error().message, "timed out after 1000 ms waiting for the database");
  EXPECT_TRUE(*late.outcome) << late.outcome->error().message;
  EXPECT_TRUE(*later.outcome) << later.outcome->error().message;
}

// A statement stuck on a connection holds up nobody: a read-only statement queued behind it is
// sent again on another connection and answered from there, and the stuck connection is closed
// once its statement is done. With no room for another connection, the copy waits, and the
// original's rows, which come first, answer it.
TEST(PoolSession, StatementsBehindAStalledOneAreAnsweredElsewhere) {
  constexpr Statement kStuck{.name = {}, .sql = "select pg_backend_pid()::int8, pg_sleep(1)::text"};
  constexpr Statement kSharedPid{
      .name = "shared_pid", .sql = "select pg_backend_pid()::int8", .shared = true};
  for (const std::size_t bound : {2, 1}) {
    SCOPED_TRACE(bound);
    Pool pool(TestConninfo(UniqueName("pg_test")), {.maxConnections = bound, .stallLimit = 100ms});
    asio::io_context context;
    Timed stuck, behind;
    askAfter(context, 0ms, pool, kStuck, stuck);
    askAfter(context, 0ms, pool, kSharedPid, behind);  // in the same round: behind it
    context.run();
    ASSERT_TRUE(*stuck.outcome) << stuck.outcome->error().message;
    ASSERT_TRUE(*behind.outcome) << behind.outcome->error().message;
    const std::int64_t stuckPid = (*stuck.outcome)->Int64(0, 0).value_or(-1);
    const std::int64_t behindPid = (*behind.outcome)->Int64(0, 0).value_or(-1);
    if (bound == 2) {
      EXPECT_LT(behind.at + 500ms, stuck.at);
      EXPECT_NE(behindPid, stuckPid);
    } else {
      EXPECT_EQ(behindPid, stuckPid);
    }
    EXPECT_NE(pidOn(context, pool), stuckPid);
  }
}

// A context that ends while statements of another context wait on its connections gives those
// waiters an error, rather than leaving their coroutines suspended for ever.
TEST(PoolSession, AContextEndingTellsTheWaitersOfOtherContexts) {
  Pool pool(TestConninfo(UniqueName("pg_test")), {.stallLimit = 10s, .sharedRouteKept = 1min});
  constexpr Statement kSlowShared{
      .name = "slower_shared", .sql = "select pg_sleep(3)::text", .shared = true};
  std::optional<asio::io_context> ending(std::in_place);
  asio::io_context other;
  std::promise<std::expected<Result, Error>> otherOutcome;
  asio::co_spawn(
      *ending, [&]() -> asio::awaitable<void> { co_await Session(pool).Execute(kSlowShared, {}); },
      asio::detached);
  // Alike shared statements go to the lane that runs theirs: the ending context's.
  asio::co_spawn(
      other,
      [&]() -> asio::awaitable<void> {
        asio::steady_timer pause(co_await asio::this_coro::executor, 200ms);
        co_await pause.async_wait(asio::use_awaitable);
        otherOutcome.set_value(co_await Session(pool).Execute(kSlowShared, {}));
      },
      asio::detached);
  std::jthread endingThread([&] { ending->run(); });
  std::jthread otherThread([&] { other.run(); });
  std::this_thread::sleep_for(500ms);
  ending->stop();
  endingThread.join();
  ending.reset();
  auto future = otherOutcome.get_future();
  ASSERT_EQ(future.wait_for(2s), std::future_status::ready);
  const auto outcome = future.get();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message, "the database client stopped with its event loop");
}

// A burst that found every connection full made the lane open more; once idle they are let go,
// all but one.
TEST(PoolSession, ConnectionsABurstOpenedAreLetGoOnceIdleButOne) {
  const std::string application = UniqueName("pg_test");
  Pool pool(TestConninfo(application), {.pipelineDepth = 1, .surplusIdleLimit = 100ms});
  asio::io_context context;
  std::set<std::int64_t> backends;
  for (const auto& outcome : allAtOnce(context, pool, kSlowPid, 3, noParams)) {
    ASSERT_TRUE(outcome) << outcome.error().message;
    backends.insert(outcome->Int64(0, 0).value_or(-1));
  }
  EXPECT_EQ(backends.size(), 3U);
  const std::vector<std::string> params{application};
  const auto census = test::RunOn(context, [&]() -> asio::awaitable<std::expected<Result, Error>> {
    asio::steady_timer idle(co_await asio::this_coro::executor, 400ms);
    co_await idle.async_wait(asio::use_awaitable);
    co_return co_await Session(pool).Execute(kCensus, params);
  }());
  ASSERT_TRUE(census) << census.error().message;
  EXPECT_EQ(census->Int64(0, 1), 1);
}

// A thread the load left gives its connection back while another's serves.
TEST(PoolSession, ContextsLeftIdleGiveTheirConnectionsBack) {
  const std::string application = UniqueName("pg_test");
  Pool pool(TestConninfo(application), {.stallLimit = kNoStall, .idleLimit = 200ms});
  std::vector<asio::io_context> contexts(3);
  for (asio::io_context& context : contexts) pidOn(context, pool);
  const Running others{std::span(contexts).subspan(1)};
  const std::vector<std::string> params{application};
  const auto census =
      test::RunOn(contexts[0], [&]() -> asio::awaitable<std::expected<Result, Error>> {
        // This context stays busy meanwhile, the others idle.
        for (int i = 0; i < 40; ++i) {
          asio::steady_timer pause(co_await asio::this_coro::executor, 20ms);
          co_await pause.async_wait(asio::use_awaitable);
          co_await Session(pool).Execute(kSelectOne, {});
        }
        co_return co_await Session(pool).Execute(kCensus, params);
      }());
  ASSERT_TRUE(census) << census.error().message;
  EXPECT_EQ(census->Int64(0, 1), 1);
}

// Keeps what a pool tells its observer.
class Tally final : public Observer {
 public:
  struct End {
    std::string statement;
    StatementOutcome outcome;
    std::size_t waiters;
    bool sent;
    bool operator==(const End&) const = default;
  };

  void StatementEnded(const Statement& statement, StatementOutcome outcome, std::size_t waiters,
                      std::optional<nanoseconds> ran) override {
    std::lock_guard lock(mutex_);
    ends.push_back({std::string(statement.name), outcome, waiters, ran.has_value()});
  }
  void Connected(ConnectOutcome outcome) override {
    std::lock_guard lock(mutex_);
    connects.push_back(outcome);
  }
  void ConnectionMoved(std::optional<ConnectionState> from,
                       std::optional<ConnectionState> to) override {
    std::lock_guard lock(mutex_);
    if (from) --slots[static_cast<int>(*from)];
    if (to) ++slots[static_cast<int>(*to)];
  }
  void Resent(ResendReason reason) override {
    std::lock_guard lock(mutex_);
    resends.push_back(reason);
  }

  int InState(ConnectionState state) {
    std::lock_guard lock(mutex_);
    return slots[static_cast<int>(state)];
  }

  std::vector<End> ends;
  std::vector<ConnectOutcome> connects;
  std::array<int, 3> slots{};  // opening, idle, busy
  std::vector<ResendReason> resends;

 private:
  std::mutex mutex_;
};

constexpr Statement kSlowNamed{.name = "slow", .sql = "select pg_sleep(5)"};

TEST(PoolObserver, IsToldHowStatementsEndedAndWhatTheConnectionsDo) {
  using enum StatementOutcome;
  Tally tally;
  test::Scratch scratch;
  scratch.Execute("create table kept (a int)");
  scratch.Execute("create sequence runs");
  constexpr Statement kRead{.name = "read_kept", .sql = "select * from kept"};
  constexpr Statement kDiscard{.name = "discard", .sql = "discard all"};
  {
    asio::io_context context;
    Pool pool(scratch.Conninfo(),
              {.maxConnections = 1, .statementTimeout = 1s, .stallLimit = 10s, .observer = &tally});
    ASSERT_TRUE(queryOn(context, pool, kRead));
    EXPECT_EQ(tally.slots, (std::array{0, 1, 0}));  // idle between statements
    ASSERT_FALSE(queryOn(context, pool, {.name = "missing", .sql = kMissingTable.sql}));
    // Five requests that share one run.
    for (const auto& outcome : allAtOnce(context, pool, kCountedRun, 5, noParams)) {
      ASSERT_TRUE(outcome) << outcome.error().message;
    }
    ASSERT_TRUE(queryOn(context, pool, kDiscard));
    ASSERT_TRUE(queryOn(context, pool, kRead));  // prepared again
    ASSERT_FALSE(queryOn(context, pool, kSlowNamed));
    ASSERT_TRUE(queryOn(context, pool, kRead));  // on a new connection
    EXPECT_EQ(tally.ends, (std::vector<Tally::End>{{"read_kept", kOk, 1, true},
                                                   {"missing", kError, 1, true},
                                                   {"counted", kOk, 5, true},
                                                   {"discard", kOk, 1, true},
                                                   {"read_kept", kOk, 1, true},
                                                   {"slow", kTimeout, 1, true},
                                                   {"read_kept", kOk, 1, true}}));
    EXPECT_EQ(tally.resends, std::vector{ResendReason::kReprepare});
    EXPECT_EQ(tally.connects, (std::vector{ConnectOutcome::kOk, ConnectOutcome::kOk}));
  }
  EXPECT_EQ(tally.slots, (std::array{0, 0, 0}));
}

TEST(PoolObserver, IsToldOfStatementsSentAgainOnADroppedConnection) {
  Tally tally;
  const std::string application = UniqueName("pg_test");
  Pool pool(TestConninfo(application), {.maxConnections = 2, .observer = &tally});
  asio::io_context context;
  pidOn(context, pool);
  terminateBackends(application);
  for (const auto& outcome : allAtOnce(context, pool, kSlowPid, 3, noParams)) {
    ASSERT_TRUE(outcome) << outcome.error().message;
  }
  EXPECT_EQ(tally.resends, std::vector<ResendReason>(3, ResendReason::kDropped));
  const Tally::End resentOk{"slow_pid", StatementOutcome::kOk, 1, true};
  EXPECT_EQ(tally.ends,
            (std::vector<Tally::End>{
                {"pid", StatementOutcome::kOk, 1, true}, resentOk, resentOk, resentOk}));
}

// Idle connections are not watched: once one is found dropped, every lane reads its idle ones
// and lets go of those the server dropped with it.
TEST(PoolObserver, ConnectionsDroppedTogetherAreLetGoOnceOneIsFound) {
  const std::string application = UniqueName("pg_test");
  Tally tally;
  Pool pool(TestConninfo(application), {.stallLimit = kNoStall, .observer = &tally});
  std::vector<asio::io_context> contexts(3);
  for (asio::io_context& context : contexts) pidOn(context, pool);
  EXPECT_EQ(tally.InState(ConnectionState::kIdle), 3);
  terminateBackends(application);
  const Running others{std::span(contexts).subspan(1)};
  pidOn(contexts[0], pool);  // sent again on a new connection
  for (int i = 0; i < 500 && tally.InState(ConnectionState::kIdle) != 1; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(tally.InState(ConnectionState::kIdle), 1);
}

TEST(PoolObserver, IsToldOfConnectionsThatFailedOrTimedOut) {
  const SilentServer silent;
  const struct {
    std::string conninfo;
    ConnectOutcome outcome;
  } cases[] = {
      {"host=127.0.0.1 port=1 user=pelmora dbname=ziredizazo_test sslmode=disable",
       ConnectOutcome::kError},
      {silent.Conninfo(), ConnectOutcome::kTimeout},
  };
  for (const auto& c : cases) {
    Tally tally;
    {
      Pool pool(c.conninfo, {.maxConnections = 1, .connectTimeout = 100ms, .observer = &tally});
      ASSERT_FALSE(query(pool, "select 1"));
    }
    EXPECT_EQ(tally.connects, std::vector{c.outcome}) << c.conninfo;
    EXPECT_EQ(tally.ends, (std::vector<Tally::End>{{"", StatementOutcome::kError, 1, false}}));
    EXPECT_EQ(tally.slots, (std::array{0, 0, 0}));
  }
}

}  // namespace
}  // namespace pg
