/*
 * Drives coroutines from plain test code and gives tests a database schema of their own. Scratch
 * creates its schema on construction and drops it on destruction, sending both statements through
 * Execute, which blocks in RunToEnd until the server has answered.
 */
#include "pg/testing.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <random>
#include <thread>
#include <vector>

#include "pg/session.h"

namespace pg::test {

void RunToEnd(boost::asio::awaitable<void> task, int threads) {
  boost::asio::io_context context;
  auto done = boost::asio::co_spawn(context, std::move(task), boost::asio::use_future);
  {
    // The calling thread counts as one, so 4 threads means 3 helpers. They are joined at the end
    // of this block, before get() can throw and before the context is destroyed.
    std::vector<std::jthread> helpers;
    for (int i = 1; i < threads; ++i) helpers.emplace_back([&context] { context.run(); });
    context.run();
  }
  done.get();
}

void RunOn(boost::asio::io_context& context, boost::asio::awaitable<void> task) {
  auto done = boost::asio::co_spawn(context, std::move(task), boost::asio::use_future);
  // A context that ran out of work stays stopped. Without the restart, run() would return at once
  // and get() would wait forever.
  context.restart();
  context.run();
  done.get();
}

std::string UniqueName(std::string_view prefix) {
  static std::atomic<int> counter = 0;
  static const unsigned kSalt = std::random_device()();
  // Gives names like scratch_4321_9f3a_0: the counter separates calls within a process, and the
  // process id and random salt separate processes.
  return fmt::format("{}_{}_{:x}_{}", prefix, ::getpid(), kSalt, counter++);
}

std::string TestConninfo(std::string_view applicationName, std::string_view options) {
  return fmt::format(
      "host=127.0.0.1 port=5432 user=pelmora dbname=ziredizazo_test sslmode=disable "
      "application_name={} options='{}'",
      applicationName, options);
}

// The name is declared before the pool and so is ready for its settings. The server accepts a
// search path naming a schema that does not exist yet, so this same pool can create it.
Scratch::Scratch()
    : name(UniqueName("scratch")),
      admin_(TestConninfo(name + "_admin", fmt::format("-c search_path={}", name)),
             {.maxConnections = 1, .waitLimit = std::chrono::seconds(15)}) {
  Execute(fmt::format("create schema {}", name));
}

Scratch::~Scratch() { Execute(fmt::format("drop schema {} cascade", name)); }

std::string Scratch::Conninfo(std::string_view timeZone) const {
  return TestConninfo(name, fmt::format("-c search_path={} -c TimeZone={}", name, timeZone));
}

void Scratch::Execute(std::string_view sql) {
  // The coroutine uses the lambda's captures, and the temporary lambda lives until this full
  // expression ends, after RunToEnd has returned.
  const auto result = RunToEnd([&]() -> boost::asio::awaitable<std::expected<Result, Error>> {
    Session session(admin_);
    co_return co_await session.Execute({.name = {}, .sql = sql}, {});
  }());
  // A failed assertion returns from this method only; the calling test carries on unless it checks
  // for the failure.
  ASSERT_TRUE(result.has_value()) << sql << ": " << result.error().message;
}

}  // namespace pg::test
