#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "pg/error.h"
#include "pg/observer.h"
#include "pg/result.h"
#include "pg/statement.h"

namespace boost::asio {
class execution_context;
}

namespace pg {

class ConnectAttempt;
class Lane;
class Lease;
struct Request;
class SharedRoutes;

struct PoolOptions {
  // At most this many connections are open at once, so a burst of requests cannot use up the
  // server's connection limit.
  std::size_t maxConnections = 16;
  // At most this many statements wait on one connection; past it, another is opened.
  std::size_t pipelineDepth = 32;
  // How long a statement waits to be sent while every connection is full.
  std::chrono::milliseconds waitLimit{15'000};
  // How long opening a connection (connect and login) may take. libpq's connect_timeout does not
  // apply to its asynchronous API, and a server that accepts and never answers would hold the
  // request and the slot forever.
  std::chrono::milliseconds connectTimeout{10'000};
  // How long one statement may take in all, from being asked for to its last row (the two limits
  // above apply within it), counted for each statement even while it waits behind another. A
  // statement past it fails, and its connection, stuck, takes no more and is closed once nothing
  // on it is awaited. Below an HTTP server's usual write time-out (15 s), so that a request stuck
  // on the database is still answered.
  std::chrono::milliseconds statementTimeout{10'000};
  // A connection whose oldest statement has waited this long for its answer is stalled: it takes
  // no new statements, and the read-only ones queued behind it are sent again on another
  // connection, whichever answer comes first serving their waiters. A healthy statement of a page
  // takes a few milliseconds even under load; a stuck link or a blocked backend takes seconds.
  std::chrono::milliseconds stallLimit{250};
  // A lane's connection idle this long while another of its connections takes statements is
  // closed: what a burst or a fault made the lane open is given back.
  std::chrono::milliseconds surplusIdleLimit{2'000};
  // A lane's last connection idle this long while another lane's serves is closed: the slot of a
  // thread the load left goes back to the pool. Reopened with the thread's next statement.
  std::chrono::milliseconds idleLimit{10'000};
  // A shared statement asked for while its like is awaited on another thread goes to that one's
  // lane to join it or to run after it, for this long after the route was set; then to the
  // asker's own lane: the runs of a statement every reader asks for move between lanes, and so
  // between the connections and the servers behind them.
  std::chrono::milliseconds sharedRouteKept{100};
  // Told what the pool does, when given; it must outlive the pool.
  Observer* observer = nullptr;
};

// A bounded, thread-safe pool of connections to one server, in lanes: the connections of each
// io_context live on it, and the statements of the coroutines on that context share them in
// pipelines; a shared statement whose like is awaited elsewhere joins it there. It owns no
// executor. It must outlive the io_contexts it was used on, or be destroyed while none of them
// runs.
class Pool {
 public:
  Pool(std::string conninfo, PoolOptions options);
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  ~Pool();

  // Runs one statement on a connection of the awaiting coroutine's io_context, within the
  // statement time-out. A connection found dropped when a statement is sent on it after it was
  // idle is replaced, and the statement sent again, once.
  boost::asio::awaitable<std::expected<Result, Error>> Execute(Statement statement,
                                                               std::vector<std::string> params);

 private:
  friend class Lane;
  friend class Lease;

  // The lane of the executor's context, made with its first statement.
  std::shared_ptr<Lane> OwnLane(const boost::asio::any_io_executor& executor);
  const std::string& Conninfo() const { return conninfo_; }
  const PoolOptions& Options() const { return options_; }
  // A free slot, or none: then the lane is told when one comes free.
  std::optional<Lease> TryLease(std::weak_ptr<Lane> lane);
  // An attempt to open a connection in a slot, which a lane finding none free may have given up.
  void Track(std::weak_ptr<ConnectAttempt> attempt);
  void AbandonStaleAttemptLocked();
  void EndLease();
  // Tells the lanes waiting for a slot that one came free or another lane serves now.
  void PokeStarved();
  // Has every lane look at its idle connections, after one found its connection dropped.
  void ProbeIdle();
  bool AnotherLaneServes(const Lane& lane);
  void HandOff(std::vector<std::unique_ptr<Request>> requests, Lane& from);
  // The lanes alive now. Taken under the lock and let go after it: a lane that ends gives its
  // connections' slots back, which takes the lock.
  std::vector<std::shared_ptr<Lane>> LiveLanes();

  const std::string conninfo_;
  const PoolOptions options_;
  // Told apart from a pool destroyed before it at the same address, by the lane each thread
  // remembers.
  const std::uint64_t id_;
  const std::shared_ptr<SharedRoutes> sharedRoutes_;
  std::mutex mutex_;  // taken after a lane's, never before (lane.h)
  // guarded by mutex_
  std::unordered_map<const boost::asio::execution_context*, std::weak_ptr<Lane>> lanes_;
  std::vector<std::weak_ptr<Lane>> starved_;  // lanes waiting for a free slot, each once
  std::size_t leased_ = 0;
  std::vector<std::weak_ptr<ConnectAttempt>> attempts_;
};

}  // namespace pg
