#pragma once

#include <boost/asio/posix/stream_descriptor.hpp>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pg/internal/alarm.h"
#include "pg/internal/connection.h"
#include "pg/internal/deadline.h"
#include "pg/internal/lease.h"
#include "pg/internal/request.h"

namespace pg {

class Lane;

// The statements of concurrent requests on one connection, in libpq's pipeline mode: each is
// sent with its own Sync, so a failing statement fails its own request only, and the results come
// back in the order sent. It lives on its lane's io_context, which alone watches its socket, and
// every method but the constructor runs under the lane's lock.
class Pipeline : public std::enable_shared_from_this<Pipeline> {
 public:
  // kOpen takes statements; kDraining takes none and closes once nothing it carries is awaited
  // (a statement outlived its deadline, or stalled); kClosed is broken or drained: the lane lets
  // it go.
  enum class State : std::uint8_t { kOpen, kDraining, kClosed };

  Pipeline(std::weak_ptr<Lane> lane, std::unique_ptr<Connection> connection,
           boost::asio::posix::stream_descriptor socket, Lease lease);
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // Sends what a fresh connection needs before the first statement.
  void Start(Settled& done);
  // Sends the request; a connection that cannot take it breaks, failing what is in flight.
  void Send(std::unique_ptr<Request> request, Settled& done);

  bool TakesStatements() const { return state_ == State::kOpen; }
  bool Closed() const { return state_ == State::kClosed; }
  // Closed by a failure of the connection, which the server's other connections may share.
  bool Lost() const { return Closed() && lost_; }
  // Statements sent and not yet answered.
  std::size_t Depth() const { return inFlight_.size(); }
  // The request `id`, if it is in flight here.
  Request* InFlightRequest(std::uint64_t id);
  // Calls `visit` with each request in flight that someone awaits.
  void ForEachAwaited(const std::function<void(Request&)>& visit);
  // Whether a shared statement with this key is in flight here for some waiter.
  bool Carries(const std::string& sharedKey) const;

  // A statement that outlived its deadline is stuck: the pipeline takes nothing new, and the
  // lane closes it once nothing it carries is awaited.
  void Drain();
  // Closes a draining pipeline that nothing in flight is awaited on: by its own waiters, or, for
  // a statement whose waiters went to a copy, by the copy's (which its rows may still answer).
  void CloseIfDrained(const std::function<bool(std::uint64_t)>& copyAwaited);

  // Whether its oldest statement has waited for an answer longer than `limit`: since it was sent,
  // or since the one before it was answered.
  bool Stalled(Clock::time_point now, Clock::duration limit) const;
  // Drains a stalled pipeline and copies out the read-only statements queued behind the stalled
  // one, each copy taking its original's waiters, for the lane to send elsewhere.
  std::vector<std::unique_ptr<Request>> Hedge();
  // Since when nothing has been in flight; none while something is.
  std::optional<Clock::time_point> IdleSince() const;
  // Asks the lane to look again when the oldest statement would stall, while any is in flight.
  void WatchForStall(Clock::duration limit);
  // An idle connection is not watched: this reads what it has, and closes it if the server
  // dropped it.
  void Probe(Settled& done);
  // Closes the connection: what is in flight fails with `error`, or goes back to the lane's queue
  // when it never ran.
  void Break(const Error& error, Settled& done);

 private:
  struct InFlight {
    std::unique_ptr<Request> request;
    bool parsed = false;  // its Parse has been answered (or it had none)
    std::optional<Result> rows;
    std::optional<Error> failure;
    std::string sqlState;
  };
  // What becomes of a statement that failed: its waiters are told, it is sent again here, or it
  // goes back to the lane's queue for another connection.
  enum class Fate : std::uint8_t { kSettle, kResendHere, kRequeue };

  void WatchReadable();
  void WatchWritable();
  void OnSocket(bool readable, const boost::system::error_code& failure);
  void ReadResults(Settled& done);
  void Take(pg_result* raw, InFlight& statement);
  void Finish(Settled& done);
  Fate FateOf(InFlight& statement, bool connectionLost);
  void Flush(Settled& done);

  std::weak_ptr<Lane> lane_;
  std::unique_ptr<Connection> connection_;
  boost::asio::posix::stream_descriptor socket_;
  Lease lease_;
  std::deque<InFlight> inFlight_;
  State state_ = State::kOpen;
  bool reading_ = false;        // a wait for readable is under way
  bool writing_ = false;        // a wait for writable is under way
  bool heardSinceIdle_ = true;  // a fresh connection has just answered its login
  bool lost_ = false;
  // When the oldest statement in flight began waiting for its answer, or, with none in flight,
  // when the last was answered.
  Clock::time_point progressAt_ = Clock::now();
  std::unique_ptr<Alarm> stallWatch_;
};

}  // namespace pg
