#pragma once

#include <boost/asio/any_completion_handler.hpp>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pg/error.h"
#include "pg/internal/alarm.h"
#include "pg/internal/deadline.h"
#include "pg/observer.h"
#include "pg/result.h"
#include "pg/statement.h"

namespace pg {

using Outcome = std::expected<Result, Error>;
using Handler = boost::asio::any_completion_handler<void(Outcome)>;

// A coroutine awaiting a statement's outcome, and when it gives up: `waitEnd` while the statement
// waits to be sent, `deadline` in all.
struct Waiter {
  Handler handler;
  Deadline deadline;
  Deadline waitEnd;
};

// One statement to run, for one waiter or, when it is shared, for every waiter that asked for the
// same one before it was sent.
struct Request {
  std::uint64_t id = 0;
  Statement statement;
  std::vector<std::string> params;
  std::string sharedKey;  // empty unless the statement may be shared
  std::vector<Waiter> waiters;
  std::unique_ptr<Alarm> alarm;  // at the earliest time a waiter gives up
  // Sent on a connection not heard from since it was last idle: if that connection turns out to
  // have been dropped meanwhile, the statement never ran and is sent again, once.
  bool retryable = false;
  int resent = 0;
  // It found every connection full: a time-out before it is sent was a wait for room, whatever
  // happens meanwhile (a new connection being opened, say).
  bool waitedForRoom = false;
  bool prepares = false;  // sent with its Parse
  // For the pool's observer: none for the connection's own set-up.
  Observer* observer = nullptr;
  Clock::time_point sentAt{};  // first sent, when observed
  std::size_t gaveUp = 0;      // waiters that gave up on it
};

// What makes statements alike: their text and parameters, for a shared statement; empty for
// another.
std::string SharedKeyOf(const Statement& statement, const std::vector<std::string>& params);

// What a change under a lane's lock settled: outcomes to hand to their waiters once the lock is
// let go, and requests to send again.
struct Settled {
  std::vector<std::pair<Handler, Outcome>> outcomes;
  std::vector<std::unique_ptr<Request>> again;
};

// Each waiter resumes on its own io_context: at once when that is the caller's (which must hold no
// lock then), else posted there.
void Deliver(Settled& settled);

// Gives every waiter of the request the outcome.
void Settle(Request& request, const Outcome& outcome, Settled& settled);

// Fails the waiters that have given up by now (by their wait's end, or by their deadline) with
// the time-out naming what they waited for; how many did.
std::size_t GiveUpWaiters(Request& request, bool byWaitEnd, std::string_view doing,
                          Settled& settled);

}  // namespace pg
