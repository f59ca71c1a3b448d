#pragma once

// Helpers for tests that run against the real test database `ziredizazo_test`.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "pg/pool.h"

namespace pg::test {

// Runs a coroutine to its end on a fresh io_context served by `threads` threads; rethrows what
// escaped it.
void RunToEnd(boost::asio::awaitable<void> task, int threads = 1);

template <class T>
T RunToEnd(boost::asio::awaitable<T> task, int threads = 1) {
  // co_spawn would need T to be default-constructible, so the value leaves through a void task.
  std::optional<T> value;
  RunToEnd(
      [](boost::asio::awaitable<T> task, std::optional<T>& value) -> boost::asio::awaitable<void> {
        value.emplace(co_await std::move(task));
      }(std::move(task), value),
      threads);
  return std::move(*value);
}

// Runs a coroutine to its end on `context`, on the calling thread. The pool's connections live on
// the context they were opened on, so statements run this way on one context share them.
void RunOn(boost::asio::io_context& context, boost::asio::awaitable<void> task);

template <class T>
T RunOn(boost::asio::io_context& context, boost::asio::awaitable<T> task) {
  std::optional<T> value;
  RunOn(
      context,
      [](boost::asio::awaitable<T> task, std::optional<T>& value) -> boost::asio::awaitable<void> {
        value.emplace(co_await std::move(task));
      }(std::move(task), value));
  return std::move(*value);
}

// A name no other test process uses at the same time.
std::string UniqueName(std::string_view prefix);

// Connection settings for the test database, marked with `applicationName` so that a test can
// find (and terminate) its own backends. `options` goes to the server's `options` setting.
std::string TestConninfo(std::string_view applicationName, std::string_view options = "");

// A schema of its own in the test database, dropped with everything in it at the end. Pools
// made with Conninfo() see its tables under their plain names, so parallel tests do not collide.
class Scratch {
 public:
  Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch();

  // Settings that put the schema first on the search path and set the session's time zone.
  std::string Conninfo(std::string_view timeZone = "UTC") const;
  // Runs one statement in the schema; fails the test on error.
  void Execute(std::string_view sql);

  const std::string name;

 private:
  Pool admin_;
};

}  // namespace pg::test
