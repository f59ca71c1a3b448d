#pragma once

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pg/internal/lease.h"
#include "pg/internal/request.h"

namespace pg {

class Pipeline;
class Pool;

// A pool's connections on one io_context, and the statements waiting to be sent on them. The
// context alone watches their sockets, so a connection's completions never move between threads.
// Usually one connection serves the whole context; another is opened only while every one is full
// (at the pipeline depth limit) or draining. Identical shared statements not yet sent run once
// for all who asked, and one is held back while its twin is in flight, so that a burst of readers
// asking the same costs the database one statement at a time (the pool sends alike shared
// statements of every context to one lane; their waiters resume on their own contexts).
class Lane : public std::enable_shared_from_this<Lane> {
 public:
  Lane(Pool& pool, boost::asio::any_io_executor executor);
  Lane(const Lane&) = delete;
  Lane& operator=(const Lane&) = delete;
  ~Lane();

  // Queues the statement for the waiter; `sharedKey` as SharedKeyOf gives it. Any thread may.
  void Submit(const Statement& statement, std::vector<std::string> params, std::string sharedKey,
              Waiter waiter);
  // Takes over requests from a lane that has no connection to send them on.
  void Adopt(std::vector<std::unique_ptr<Request>> requests);
  // Sends what can be sent: posted when the pool has a free slot again.
  void Dispatch();
  const boost::asio::any_io_executor& Executor() const { return executor_; }
  // Whether a connection of this lane takes statements; read without the lock.
  bool Serves() const { return serving_; }

  // Runs `change` under the lane's lock, then sends what can be sent, and hands the outcomes
  // on once the lock is let go.
  template <class F>
  void Change(F&& change) {
    Settled done;
    std::vector<std::unique_ptr<Request>> handedOff;
    {
      std::lock_guard lock(mutex_);
      change(done);
      Tidy(done, handedOff);
    }
    HandOff(std::move(handedOff));
    Deliver(done);
  }

 private:
  void Enqueue(std::unique_ptr<Request> request);
  void Arm(Request& request, bool sent);
  void PostDispatch();
  void Expire(std::uint64_t id);
  void Tidy(Settled& done, std::vector<std::unique_ptr<Request>>& handedOff);
  Pipeline* Roomiest() const;
  bool AnyServes() const;
  void DropClosed();  // a pipeline that broke or drained is let go
  bool Open();
  boost::asio::awaitable<void> Opening(Lease lease, Deadline deadline);
  void HandOff(std::vector<std::unique_ptr<Request>> requests);

  Pool& pool_;
  const boost::asio::any_io_executor executor_;
  mutable std::mutex mutex_;
  std::deque<std::unique_ptr<Request>> unsent_;
  std::vector<std::shared_ptr<Pipeline>> pipelines_;
  bool opening_ = false;
  bool dispatchPosted_ = false;
  std::atomic<bool> serving_ = false;
};

}  // namespace pg
