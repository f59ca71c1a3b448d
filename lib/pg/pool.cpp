#include "pg/pool.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <functional>

#include "pg/internal/connection.h"
#include "pg/internal/lane.h"
#include "pg/internal/lease.h"
#include "pg/internal/shared_routes.h"

namespace pg {
namespace {

namespace asio = boost::asio;

std::mutex registryMutex;  // guards every LaneRegistry
std::atomic<std::uint64_t> lastPoolId{0};

// The lanes of one io_context, whichever pools they belong to. They end with the context, before
// its reactor, which their sockets are registered with; a pool may outlive the contexts it was
// used on.
class LaneRegistry final : public asio::execution_context::service {
 public:
  using key_type = LaneRegistry;
  static inline asio::execution_context::id id;

  explicit LaneRegistry(asio::execution_context& context)
      : asio::execution_context::service(context) {}

  void Add(std::shared_ptr<Lane> lane) {
    std::lock_guard lock(registryMutex);
    lanes_.push_back(std::move(lane));
  }

  // Hands the reference to the caller, so a lane that ends with it is destroyed after
  // registryMutex is released. Null means the registry no longer holds the lane, for instance
  // because shutdown took it.
  std::shared_ptr<Lane> Remove(const Lane* lane) {
    std::lock_guard lock(registryMutex);
    const auto found = std::ranges::find(lanes_, lane, &std::shared_ptr<Lane>::get);
    if (found == lanes_.end()) return nullptr;
    std::shared_ptr<Lane> removed = std::move(*found);
    lanes_.erase(found);
    return removed;
  }

 private:
  void shutdown() override {
    std::vector<std::shared_ptr<Lane>> ending;
    {
      std::lock_guard lock(registryMutex);
      ending.swap(lanes_);
    }
    // Waiters on other contexts, still running, are told rather than left hanging.
    for (const auto& lane : ending) lane->Shutdown();
  }

  std::vector<std::shared_ptr<Lane>> lanes_;
};

asio::execution_context& contextOf(const asio::any_io_executor& executor) {
  return asio::query(executor, asio::execution::context);
}

}  // namespace

Lease::~Lease() {
  if (pool_) pool_->EndLease();
}

Pool::Pool(std::string conninfo, PoolOptions options)
    : conninfo_(std::move(conninfo)),
      options_(options),
      id_(++lastPoolId),
      sharedRoutes_(std::make_shared<SharedRoutes>(options.sharedRouteKept)) {}

Pool::~Pool() {
  for (auto& lane : LiveLanes()) {
    std::shared_ptr<Lane> removed =
        asio::use_service<LaneRegistry>(contextOf(lane->Executor())).Remove(lane.get());
    lane.reset();
  }
}

asio::awaitable<std::expected<Result, Error>> Pool::Execute(Statement statement,
                                                            std::vector<std::string> params) {
  const Deadline deadline = Deadline::After(options_.statementTimeout);
  const Deadline waitEnd = Deadline::After(options_.waitLimit).Sooner(deadline);
  std::string key = SharedKeyOf(statement, params);
  std::shared_ptr<Lane> lane = OwnLane(co_await asio::this_coro::executor);
  SharedRoutes::Hold route;
  if (!key.empty()) lane = sharedRoutes_->Route(std::hash<std::string>{}(key), lane, route);
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>, void(Outcome)>(
      [&](auto handler) {
        lane->Submit(
            statement, std::move(params), std::move(key),
            Waiter{
                .handler = Handler(std::move(handler)), .deadline = deadline, .waitEnd = waitEnd});
      },
      asio::use_awaitable);
}

std::shared_ptr<Lane> Pool::OwnLane(const asio::any_io_executor& executor) {
  asio::execution_context& context = contextOf(executor);
  // Each thread remembers the lane of the context it last ran a statement on, so that a
  // statement takes no lock shared with other threads to find it.
  thread_local struct {
    std::uint64_t pool = 0;
    const asio::execution_context* context = nullptr;
    std::weak_ptr<Lane> lane;
  } last;
  if (last.pool == id_ && last.context == &context) {
    if (auto lane = last.lane.lock()) return lane;
  }
  std::shared_ptr<Lane> own;
  {
    std::lock_guard lock(mutex_);
    std::weak_ptr<Lane>& known = lanes_[&context];
    own = known.lock();
    if (!own) {
      own = std::make_shared<Lane>(*this, executor);
      known = own;
      asio::use_service<LaneRegistry>(context).Add(own);
      // The lanes of contexts that ended are forgotten here, as new ones come.
      std::erase_if(lanes_, [](const auto& entry) { return entry.second.expired(); });
    }
  }
  last.pool = id_;
  last.context = &context;
  last.lane = own;
  return own;
}

std::optional<Lease> Pool::TryLease(std::weak_ptr<Lane> lane) {
  std::lock_guard lock(mutex_);
  if (leased_ < options_.maxConnections) {
    ++leased_;
    return Lease(*this, options_.observer);
  }
  const bool listed = std::ranges::any_of(starved_, [&](const std::weak_ptr<Lane>& starved) {
    return !starved.owner_before(lane) && !lane.owner_before(starved);
  });
  if (!listed) starved_.push_back(std::move(lane));
  AbandonStaleAttemptLocked();
  return std::nullopt;
}

void Pool::Track(std::weak_ptr<ConnectAttempt> attempt) {
  std::lock_guard lock(mutex_);
  std::erase_if(attempts_, [](const auto& each) { return each.expired(); });
  attempts_.push_back(std::move(attempt));
}

void Pool::AbandonStaleAttemptLocked() {
  // Every slot is taken. The oldest attempt to open a connection, when it is long overdue, gives
  // its slot up for a fresh one, one at a time: the slots of a server that accepted and hung come
  // back once it answers again, while a login that is only slow is left a few stall limits.
  std::shared_ptr<ConnectAttempt> oldest;
  for (const auto& weak : attempts_) {
    const auto attempt = weak.lock();
    if (!attempt) continue;
    if (attempt->Abandoned()) return;
    if (!oldest || attempt->startedAt < oldest->startedAt) oldest = attempt;
  }
  if (oldest && Clock::now() - oldest->startedAt >= 4 * options_.stallLimit) oldest->Abandon();
}

void Pool::EndLease() {
  {
    std::lock_guard lock(mutex_);
    --leased_;
  }
  PokeStarved();
}

// Wakes all the waiting lanes, even for one slot; a lane refused again is listed again by
// TryLease.
void Pool::PokeStarved() {
  std::vector<std::weak_ptr<Lane>> starved;
  {
    std::lock_guard lock(mutex_);
    starved.swap(starved_);
  }
  for (const auto& weak : starved) {
    if (const auto lane = weak.lock()) {
      // Posted so that Dispatch runs on the lane's own executor and not inside the caller. The
      // weak pointer keeps a queued call from prolonging the lane's life.
      asio::post(lane->Executor(), [weak] {
        if (const auto again = weak.lock()) again->Dispatch();
      });
    }
  }
}

void Pool::ProbeIdle() {
  for (const auto& lane : LiveLanes()) {
    asio::post(lane->Executor(), [weak = std::weak_ptr<Lane>(lane)] {
      if (const auto again = weak.lock()) again->ProbeIdle();
    });
  }
}

std::vector<std::shared_ptr<Lane>> Pool::LiveLanes() {
  std::vector<std::shared_ptr<Lane>> live;
  std::lock_guard lock(mutex_);
  for (const auto& [context, lane] : lanes_) {
    if (auto locked = lane.lock()) live.push_back(std::move(locked));
  }
  return live;
}

bool Pool::AnotherLaneServes(const Lane& lane) {
  return std::ranges::any_of(LiveLanes(), [&](const std::shared_ptr<Lane>& other) {
    return other.get() != &lane && other->Serves();
  });
}

void Pool::HandOff(std::vector<std::unique_ptr<Request>> requests, Lane& from) {
  const std::vector<std::shared_ptr<Lane>> live = LiveLanes();
  const auto to = std::ranges::find_if(live, [&](const std::shared_ptr<Lane>& other) {
    return other.get() != &from && other->Serves();
  });
  (to != live.end() ? **to : from).Adopt(std::move(requests));
}

}  // namespace pg
