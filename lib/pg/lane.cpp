#include "pg/internal/lane.h"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <ranges>

#include "pg/internal/connection.h"
#include "pg/internal/pipeline.h"
#include "pg/internal/report.h"
#include "pg/internal/socket_watch.h"
#include "pg/internal/timeout.h"
#include "pg/pool.h"

namespace pg {
namespace {

namespace asio = boost::asio;

std::atomic<std::uint64_t> lastRequestId{0};  // 0 is the connection's own set-up

}  // namespace

Lane::Lane(Pool& pool, asio::any_io_executor executor)
    : pool_(pool), executor_(std::move(executor)) {}

Lane::~Lane() { pool_.Forget(*this); }

void Lane::PostDispatch() {
  if (dispatchPosted_) return;
  dispatchPosted_ = true;
  asio::post(executor_, [lane = weak_from_this()] {
    if (const auto self = lane.lock()) self->Dispatch();
  });
}

void Lane::Submit(const Statement& statement, std::vector<std::string> params, std::string key,
                  Waiter waiter) {
  std::lock_guard lock(mutex_);
  if (!key.empty()) {
    const auto twin = std::ranges::find(unsent_, key, [](const auto& r) { return r->sharedKey; });
    if (twin != unsent_.end()) {
      (*twin)->waiters.push_back(std::move(waiter));
      return;
    }
  }
  auto request = std::make_unique<Request>();
  request->id = ++lastRequestId;
  request->statement = statement;
  request->params = std::move(params);
  request->sharedKey = std::move(key);
  request->waiters.push_back(std::move(waiter));
  request->observer = pool_.Options().observer;
  Arm(*request, false);
  unsent_.push_back(std::move(request));
  // Sent once this round of the event loop is over, with every other statement it brings.
  PostDispatch();
}

void Lane::Adopt(std::vector<std::unique_ptr<Request>> requests) {
  std::lock_guard lock(mutex_);
  for (auto& request : requests) {
    Arm(*request, false);
    unsent_.push_back(std::move(request));
  }
  PostDispatch();
}

void Lane::Dispatch() {
  Change([this](Settled&) { dispatchPosted_ = false; });
}

void Lane::Arm(Request& request, bool sent) {
  if (request.waiters.empty()) return request.alarm.reset();
  const bool byWaitEnd = !sent && request.waitedForRoom;
  Clock::time_point at = Clock::time_point::max();
  for (const Waiter& waiter : request.waiters) {
    at = std::min(at, (byWaitEnd ? waiter.waitEnd : waiter.deadline).at);
  }
  request.alarm =
      std::make_unique<Alarm>(at, [lane = weak_from_this(), executor = executor_, id = request.id] {
        asio::post(executor, [lane, id] {
          if (const auto self = lane.lock()) self->Expire(id);
        });
      });
}

void Lane::Expire(std::uint64_t id) {
  Change([&](Settled& done) {
    const auto unsent = std::ranges::find(unsent_, id, [](const auto& r) { return r->id; });
    if (unsent != unsent_.end()) {
      Request& request = **unsent;
      // Named by what it waited for: room on a connection, a connection being opened, or its
      // twin in flight.
      std::string_view doing = kWaitingForPool;
      if (!request.waitedForRoom && opening_) {
        doing = kConnecting;
      } else if (!request.waitedForRoom && !request.sharedKey.empty()) {
        doing = kRunning;
      }
      GiveUpWaiters(request, request.waitedForRoom, doing, done);
      if (request.waiters.empty()) {
        unsent_.erase(unsent);
      } else {
        Arm(request, false);
      }
      return;
    }
    for (const auto& pipeline : pipelines_) {
      Request* request = pipeline->InFlightRequest(id);
      if (!request) continue;
      const bool gaveUp = GiveUpWaiters(*request, false, kRunning, done) > 0;
      Arm(*request, true);
      if (gaveUp) pipeline->Drain();  // may end the request
      return;
    }
  });
}

Pipeline* Lane::Roomiest() const {
  Pipeline* roomiest = nullptr;
  for (const auto& pipeline : pipelines_) {
    if (!pipeline->TakesStatements() || pipeline->Depth() >= pool_.Options().pipelineDepth) {
      continue;
    }
    if (!roomiest || pipeline->Depth() < roomiest->Depth()) roomiest = pipeline.get();
  }
  return roomiest;
}

bool Lane::AnyServes() const {
  return std::ranges::any_of(pipelines_, [](const auto& p) { return p->TakesStatements(); });
}

void Lane::DropClosed() {
  std::erase_if(pipelines_, [](const auto& pipeline) { return pipeline->Closed(); });
}

void Lane::Tidy(Settled& done, std::vector<std::unique_ptr<Request>>& handedOff) {
  bool full = false;
  do {
    for (auto again = done.again.rbegin(); again != done.again.rend(); ++again) {
      Arm(**again, false);
      unsent_.push_front(std::move(*again));
    }
    done.again.clear();
    DropClosed();
    full = false;
    for (auto next = unsent_.begin(); next != unsent_.end();) {
      Request& request = **next;
      // Held back while its twin is in flight, so that it reads rows no older than its waiters.
      if (!request.sharedKey.empty() && std::ranges::any_of(pipelines_, [&](const auto& p) {
            return p->Carries(request.sharedKey);
          })) {
        ++next;
        continue;
      }
      Pipeline* pipeline = Roomiest();
      if (!pipeline) {
        full = true;
        const bool someServe = AnyServes();
        for (; someServe && next != unsent_.end(); ++next) {
          if ((*next)->waitedForRoom) continue;
          (*next)->waitedForRoom = true;
          Arm(**next, false);  // now bounded by the wait limit
        }
        break;
      }
      const bool rearm =
          request.waitedForRoom && std::ranges::any_of(request.waiters, [](const Waiter& waiter) {
            return waiter.waitEnd.at != waiter.deadline.at;
          });
      if (rearm) Arm(request, true);
      std::unique_ptr<Request> sending = std::move(*next);
      next = unsent_.erase(next);
      pipeline->Send(std::move(sending), done);
    }
  } while (!done.again.empty());
  DropClosed();
  const bool served = serving_;
  serving_ = AnyServes();
  // Lanes left without a connection may now hand their statements here.
  if (serving_ && !served) pool_.PokeStarved();
  if (full && !Open() && !serving_ && pool_.AnotherLaneServes(*this)) {
    for (auto& request : unsent_) handedOff.push_back(std::move(request));
    unsent_.clear();
  }
}

bool Lane::Open() {
  if (opening_) return true;
  std::optional<Lease> lease = pool_.TryLease(weak_from_this());
  if (!lease) return false;
  opening_ = true;
  // No longer than the first statement waiting for it may wait.
  Deadline deadline = Deadline::After(pool_.Options().connectTimeout);
  if (!unsent_.empty() && !unsent_.front()->waiters.empty()) {
    deadline = deadline.Sooner(unsent_.front()->waiters.front().deadline);
  }
  // Started from the event loop, not from within this lock.
  asio::post(executor_, [self = shared_from_this(), lease = std::move(*lease), deadline]() mutable {
    asio::co_spawn(self->executor_, self->Opening(std::move(lease), deadline), asio::detached);
  });
  return true;
}

asio::awaitable<void> Lane::Opening(Lease lease, Deadline deadline) {
  const auto self = shared_from_this();
  auto opened = co_await Connection::Open(pool_.Conninfo(), deadline);
  std::expected<asio::posix::stream_descriptor, Error> socket =
      opened ? WatchSocket(executor_, (*opened)->Socket()) : std::unexpected(opened.error());
  ReportConnect(pool_.Options().observer, socket.has_value(), deadline);
  Change([&](Settled& done) {
    opening_ = false;
    if (socket) {
      auto pipeline = std::make_shared<Pipeline>(weak_from_this(), std::move(*opened),
                                                 std::move(*socket), std::move(lease));
      pipelines_.push_back(pipeline);
      pipeline->Start(done);
      return;
    }
    // The server cannot be reached: everyone waiting here is told why.
    if (serving_) return;
    for (auto& request : unsent_) Settle(*request, std::unexpected(socket.error()), done);
    unsent_.clear();
  });
}

void Lane::HandOff(std::vector<std::unique_ptr<Request>> requests) {
  if (requests.empty()) return;
  pool_.HandOff(std::move(requests), *this);
}

}  // namespace pg
