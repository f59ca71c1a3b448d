#pragma once

#include <array>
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
#include "pg/internal/deadline.h"
#include "pg/observer.h"
#include "pg/result.h"
#include "pg/statement.h"

namespace pg {

using Outcome = std::expected<Result, Error>;

// The completion a coroutine awaits a statement's outcome with. Boost 1.81's
// any_completion_handler must never be move-assigned: its assignment wraps the handler in itself
// again and again until the stack overflows. This holder can only be move-constructed, so that a
// container of it cannot shift its elements by assignment: std::erase_if, vector::erase or
// std::swap on one do not compile.
class Handler {
 public:
  explicit Handler(boost::asio::any_completion_handler<void(Outcome)> handler)
      : handler_(std::move(handler)) {}
  Handler(Handler&&) noexcept = default;
  Handler& operator=(Handler&&) = delete;
  Handler(const Handler&) = delete;
  Handler& operator=(const Handler&) = delete;
  ~Handler() = default;

  // Resumes the coroutine on its own executor, never within this call, so that the caller may
  // hold no lock but its own.
  void Resume(Outcome outcome) &&;
  // Resumes the coroutine within this call when the caller runs on the coroutine's own thread
  // (it must hold no lock then), on its executor otherwise: a reply to a statement runs on from
  // the socket's handler without another turn of the event loop.
  void Complete(Outcome outcome) &&;

 private:
  boost::asio::any_completion_handler<void(Outcome)> handler_;
};

// A coroutine awaiting a statement's outcome, and when it gives up: `waitEnd` while the statement
// waits to be sent, `deadline` in all.
struct Waiter {
  Handler handler;
  Deadline deadline;
  Deadline waitEnd;
};

// Each ResendReason has a bound of its own.
inline constexpr std::size_t kResendReasons = 5;

// One statement to run, for one waiter or, when it is shared, for every waiter that asked for the
// same one before it was sent.
struct Request {
  std::uint64_t id = 0;  // 0 for the connection's own set-up
  Statement statement;
  std::vector<std::string> params;
  std::string sharedKey;  // empty unless the statement may be shared
  std::vector<Waiter> waiters;
  // When its first waiter gives up; the lane sweeps for such requests at the earliest.
  Clock::time_point expiresAt = Clock::time_point::max();
  // Sent on a connection not heard from since it was last idle: if that connection turns out to
  // have been dropped meanwhile, the statement never ran and may go to another one.
  bool retryable = false;
  // It found every connection full: a time-out before it is sent was a wait for room, whatever
  // happens meanwhile (a new connection being opened, say).
  bool waitedForRoom = false;
  bool prepares = false;  // sent with its Parse
  // The copy this one's waiters went to when it was stuck behind a stalled statement: should its
  // rows come first after all, they answer the copy's waiters.
  std::uint64_t answersFor = 0;
  // Such a copy: its waiters asked before the stalled one was sent, so it is neither joined by
  // later twins nor held back behind them.
  bool hedge = false;
  std::array<std::uint8_t, kResendReasons> resent{};
  // For the pool's observer: none for the connection's own set-up.
  Observer* observer = nullptr;
  Clock::time_point sentAt{};  // first sent, when observed
  std::size_t gaveUp = 0;      // waiters that gave up on it

  // Counts a resend for the reason, unless its bound is reached.
  bool MayResend(ResendReason reason);
};

// A new request's id, unique in the process.
std::uint64_t NextRequestId();

// What makes statements alike: their text and parameters, for a shared statement; empty for
// another.
std::string SharedKeyOf(const Statement& statement, const std::vector<std::string>& params);

// An outcome for a waiter, to hand on once the lane's lock is let go.
struct Resumption {
  Handler handler;
  Outcome outcome;
};

// What a change under a lane's lock settled: outcomes to hand to their waiters once the lock is
// let go, requests to queue again, and the rows of stalled statements that answer their copies.
struct Settled {
  std::vector<Resumption> outcomes;
  std::vector<std::unique_ptr<Request>> again;
  std::vector<std::pair<std::uint64_t, Result>> answers;
};

// Resumes every waiter settled, those of the calling thread within the call; the caller holds no
// lock.
void Deliver(Settled& settled);

// Gives every waiter of the request the outcome.
void Settle(Request& request, const Outcome& outcome, Settled& settled);

// Fails the waiters that have given up by now (by their wait's end, or by their deadline) with
// the time-out naming what they waited for; how many did.
std::size_t GiveUpWaiters(Request& request, bool byWaitEnd, std::string_view doing,
                          Settled& settled);

}  // namespace pg
