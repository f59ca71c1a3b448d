#pragma once

#include <boost/asio/posix/stream_descriptor.hpp>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "pg/internal/connection.h"
#include "pg/internal/lease.h"
#include "pg/internal/request.h"

namespace pg {

class Lane;

// The statements of concurrent requests on one connection, in libpq's pipeline mode: each is
// sent with its own Sync, so a failing statement fails its own request only, and the results come
// back in the order sent. It lives on its lane's io_context, which alone watches its socket, and
// is used only under the lane's lock.
class Pipeline : public std::enable_shared_from_this<Pipeline> {
 public:
  Pipeline(std::weak_ptr<Lane> lane, std::unique_ptr<Connection> connection,
           boost::asio::posix::stream_descriptor socket, Lease lease);
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // Sends the request; a connection that cannot take it breaks, failing what is in flight.
  void Send(std::unique_ptr<Request> request, Settled& done);
  // Statements sent and not yet answered.
  std::size_t Depth() const { return inFlight_.size(); }
  // Healthy and not draining: it may take another statement.
  bool TakesStatements() const { return !closed_ && !draining_; }
  // Broken, or drained after a time-out: the lane lets it go.
  bool Closed() const { return closed_; }

  // Sends what a fresh connection needs before the first statement.
  void Start(Settled& done);
  // The request `id`, if it is in flight here.
  Request* InFlightRequest(std::uint64_t id);
  // A statement that outlived its deadline is stuck: the pipeline then takes nothing new and
  // closes once nothing it carries is awaited.
  void Drain();
  // Whether a shared statement with this key is in flight here for some waiter.
  bool Carries(const std::string& sharedKey) const;

 private:
  struct InFlight {
    std::unique_ptr<Request> request;
    bool parsed = false;  // its Parse has been answered (or it had none)
    std::optional<Result> rows;
    std::optional<Error> failure;
    std::string sqlState;
  };

  void WatchReadable();
  void WatchWritable();
  void OnSocket(bool readable, const boost::system::error_code& failure);
  void ReadResults(Settled& done);
  void Take(pg_result* raw, InFlight& statement);
  void Finish(Settled& done);
  // Whether a failed statement is worth sending again (once), and on what terms.
  bool Resend(InFlight& statement);
  void Flush(Settled& done);
  void Break(const Error& error, Settled& done);
  void CloseIfDrained();

  std::weak_ptr<Lane> lane_;
  std::unique_ptr<Connection> connection_;
  boost::asio::posix::stream_descriptor socket_;
  Lease lease_;
  std::deque<InFlight> inFlight_;
  bool reading_ = false;
  bool writing_ = false;
  bool heardSinceIdle_ = true;  // a fresh connection has just answered its login
  bool draining_ = false;
  bool closed_ = false;
};

}  // namespace pg
