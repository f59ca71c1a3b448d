#pragma once

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pg/internal/alarm.h"
#include "pg/internal/connection.h"
#include "pg/internal/deadline.h"
#include "pg/internal/lease.h"
#include "pg/internal/request.h"

namespace pg {

class Pipeline;
class Pool;

// A pool's connections on one io_context, and the statements waiting to be sent on them. The
// context alone watches their sockets, so a connection's completions never move between threads.
// Usually one connection serves the whole context; another is opened only while every one is full
// (at the pipeline depth limit), draining or stalled. Identical shared statements not yet sent run
// once for all who asked, and one is held back while its twin is in flight, so that a burst of
// readers asking the same costs the database one statement at a time (the pool sends a shared
// statement whose like is awaited on another context to that one's lane; its waiters resume on
// their own contexts).
//
// Lock order, everywhere: a lane's mutex, then the pool's, then a context's lane registry's, then
// the alarm list's. No lane's lock is taken while another's is held, no waiter is resumed under
// any lock, and no lane is let go under the pool's lock (its connections give their slots back
// to the pool as they end). Methods named ...Locked, and every method of Pipeline, run under the
// lane's lock.
class Lane : public std::enable_shared_from_this<Lane> {
 public:
  Lane(Pool& pool, boost::asio::any_io_executor executor);
  Lane(const Lane&) = delete;
  Lane& operator=(const Lane&) = delete;

  // Queues the statement for the waiter; `sharedKey` as SharedKeyOf gives it. Any thread may.
  void Submit(const Statement& statement, std::vector<std::string> params, std::string sharedKey,
              Waiter waiter);
  // Takes over requests from a lane that has no connection to send them on.
  void Adopt(std::vector<std::unique_ptr<Request>> requests);
  // Sends what can be sent: posted when the pool has a free slot again.
  void Dispatch();
  // Closes the idle connections the server dropped.
  void ProbeIdle();
  // The lane's io_context is shutting down: every waiter, whichever context it waits on, is told,
  // and the connections close.
  void Shutdown();
  const boost::asio::any_io_executor& Executor() const { return executor_; }
  // Whether a connection of this lane takes statements; read without the lock.
  bool Serves() const { return serving_; }

  // Runs `change` under the lane's lock, then sends what can be sent, and hands the outcomes
  // on once the lock is let go.
  template <class F>
  void Change(F&& change) {
    Settled done;
    std::vector<std::unique_ptr<Request>> handedOff;
    bool lost = false;
    {
      std::lock_guard lock(mutex_);
      change(done);
      lost = TidyLocked(done, handedOff);
    }
    HandOff(std::move(handedOff));
    // The idle connections of every lane may have been dropped with the one lost here: they are
    // found out now rather than by the next statement sent on them.
    if (lost) ProbeIdleEverywhere();
    Deliver(done);
  }

 private:
  // The connections being opened, and when to try again after one failed.
  struct Openings {
    std::vector<std::shared_ptr<ConnectAttempt>> underWay;  // oldest first
    Clock::time_point retryAt;  // no new attempt before, after a failure while others serve
    Clock::duration backoff{};
  };

  // Sets when the request's first waiter gives up, by its wait's end while it waits for room, by
  // its deadline otherwise, and has the lane look then.
  void ArmLocked(Request& request, bool sent);
  void WatchDeadlinesLocked(Clock::time_point at);
  // Fails the waiters whose time is up, wherever their statements are.
  void ExpireDue();
  void PostDispatchLocked();
  // After any change: requests to queue again, rows that answer copies, stalled connections,
  // statements to send, connections to close or to watch, and a connection to open; whether a
  // connection was found dropped.
  bool TidyLocked(Settled& done, std::vector<std::unique_ptr<Request>>& handedOff);
  void RequeueLocked(Settled& done);
  void AnswerCopiesLocked(Settled& done);
  // The request `id`, queued or in flight here.
  Request* FindLocked(std::uint64_t id) const;
  void HedgeStalledLocked(Clock::time_point now);
  // Sends what may be sent; whether some statement found every connection full.
  bool SendUnsentLocked(Settled& done);
  bool HeldBackLocked(const Request& request) const;
  Pipeline* RoomiestLocked() const;
  // Connections opened for a burst or a fault and idle since, beyond one, are let go, and the
  // lane's last one after a longer while, unless it is the process's last.
  void CloseIdleLocked(Clock::time_point now);
  bool AnyServesLocked() const;
  // Whether a connection is being opened (or will be, after a failed attempt's pause).
  bool OpenLocked(Clock::time_point now);
  boost::asio::awaitable<void> Opening(Lease lease, Deadline deadline,
                                       std::shared_ptr<ConnectAttempt> attempt);
  void OpenedLocked(std::expected<std::unique_ptr<Connection>, Error> opened,
                    std::expected<boost::asio::posix::stream_descriptor, Error> socket, Lease lease,
                    const ConnectAttempt& attempt, Settled& done);
  // Makes the lane look again at `at` (a pause or an opening's stall ending).
  void LookAgainLocked(Clock::time_point at);
  void HandOff(std::vector<std::unique_ptr<Request>> requests);
  void ProbeIdleEverywhere();

  Pool& pool_;
  const boost::asio::any_io_executor executor_;
  mutable std::mutex mutex_;
  std::deque<std::unique_ptr<Request>> unsent_;       // guarded by mutex_
  std::vector<std::shared_ptr<Pipeline>> pipelines_;  // guarded by mutex_
  Openings openings_;                                 // guarded by mutex_
  std::unique_ptr<Alarm> lookAgain_;                  // guarded by mutex_
  // Rings at the earliest time a waiter here gives up, or before.
  std::unique_ptr<Alarm> deadlineWatch_;  // guarded by mutex_
  Clock::time_point deadlineWatchAt_;     // guarded by mutex_
  Clock::time_point lookAgainAt_;         // guarded by mutex_
  bool dispatchPosted_ = false;           // guarded by mutex_
  bool stopped_ = false;                  // guarded by mutex_
  std::atomic<bool> serving_ = false;     // written under mutex_, read without it
};

}  // namespace pg
