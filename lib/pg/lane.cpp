#include "pg/internal/lane.h"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <ranges>

#include "pg/internal/pipeline.h"
#include "pg/internal/report.h"
#include "pg/internal/socket_watch.h"
#include "pg/internal/timeout.h"
#include "pg/pool.h"

namespace pg {
namespace {

namespace asio = boost::asio;
using std::chrono_literals::operator""ms;

// After a failed attempt to open a connection while others serve, the next waits this long,
// doubled after each further failure up to the longest: a server that refuses is not hammered,
// and one back is used again within the longest pause.
constexpr Clock::duration kFirstPause = 50ms;
constexpr Clock::duration kLongestPause = 500ms;

constexpr std::string_view kStopped = "the database client stopped with its event loop";

}  // namespace

Lane::Lane(Pool& pool, asio::any_io_executor executor)
    : pool_(pool), executor_(std::move(executor)) {}

void Lane::PostDispatchLocked() {
  if (dispatchPosted_) return;
  dispatchPosted_ = true;
  asio::post(executor_, [lane = weak_from_this()] {
    if (const auto self = lane.lock()) self->Dispatch();
  });
}

void Lane::Submit(const Statement& statement, std::vector<std::string> params, std::string key,
                  Waiter waiter) {
  std::unique_lock lock(mutex_);
  if (stopped_) {
    lock.unlock();
    std::move(waiter.handler).Resume(std::unexpected(Error{std::string(kStopped)}));
    return;
  }
  if (!key.empty()) {
    const auto twin = std::ranges::find_if(
        unsent_, [&](const auto& request) { return !request->hedge && request->sharedKey == key; });
    if (twin != unsent_.end()) {
      (*twin)->waiters.push_back(std::move(waiter));
      return;
    }
  }
  auto request = std::make_unique<Request>();
  request->id = NextRequestId();
  request->statement = statement;
  request->params = std::move(params);
  request->sharedKey = std::move(key);
  request->waiters.push_back(std::move(waiter));
  request->observer = pool_.Options().observer;
  ArmLocked(*request, false);
  unsent_.push_back(std::move(request));
  // Sent once this round of the event loop is over, with every other statement it brings.
  PostDispatchLocked();
}

void Lane::Adopt(std::vector<std::unique_ptr<Request>> requests) {
  Settled done;
  {
    std::lock_guard lock(mutex_);
    for (auto& request : requests) {
      if (stopped_) {
        Settle(*request, std::unexpected(Error{std::string(kStopped)}), done);
        continue;
      }
      ArmLocked(*request, false);
      unsent_.push_back(std::move(request));
    }
    if (!stopped_) PostDispatchLocked();
  }
  Deliver(done);
}

void Lane::Dispatch() {
  // Cleared before Tidy runs and under the same lock, so a statement queued afterwards posts a new
  // Dispatch.
  Change([this](Settled&) { dispatchPosted_ = false; });
}

void Lane::ProbeIdle() {
  Change([this](Settled& done) {
    for (const auto& pipeline : pipelines_) pipeline->Probe(done);
  });
}

void Lane::ProbeIdleEverywhere() { pool_.ProbeIdle(); }

void Lane::Shutdown() {
  Settled done;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    const Outcome stopped = std::unexpected(Error{std::string(kStopped)});
    for (const auto& pipeline : pipelines_) pipeline->Break(Error{std::string(kStopped)}, done);
    for (auto& request : done.again) Settle(*request, stopped, done);
    for (auto& request : unsent_) Settle(*request, stopped, done);
    done.again.clear();
    done.answers.clear();
    unsent_.clear();
    pipelines_.clear();
    lookAgain_.reset();
    deadlineWatch_.reset();
    serving_ = false;
  }
  Deliver(done);
}

void Lane::ArmLocked(Request& request, bool sent) {
  const bool byWaitEnd = !sent && request.waitedForRoom;
  request.expiresAt = Clock::time_point::max();
  for (const Waiter& waiter : request.waiters) {
    request.expiresAt =
        std::min(request.expiresAt, (byWaitEnd ? waiter.waitEnd : waiter.deadline).at);
  }
  WatchDeadlinesLocked(request.expiresAt);
}

void Lane::WatchDeadlinesLocked(Clock::time_point at) {
  // Deadlines come in about the order they are set, and most statements end long before theirs:
  // the watch is moved only for an earlier one, so it costs no alarm per statement.
  if (at == Clock::time_point::max() || (deadlineWatch_ && deadlineWatchAt_ <= at)) return;
  deadlineWatchAt_ = at;
  deadlineWatch_ = std::make_unique<Alarm>(at, [lane = weak_from_this(), executor = executor_] {
    asio::post(executor, [lane] {
      if (const auto self = lane.lock()) self->ExpireDue();
    });
  });
}

void Lane::ExpireDue() {
  Change([&](Settled& done) {
    deadlineWatch_.reset();
    const Clock::time_point now = Clock::now();
    for (auto unsent = unsent_.begin(); unsent != unsent_.end();) {
      Request& request = **unsent;
      if (request.expiresAt > now) {
        WatchDeadlinesLocked(request.expiresAt);
        ++unsent;
        continue;
      }
      // Named by what it waited for: room on a connection, a connection being opened, or its
      // twin in flight.
      std::string_view doing = kWaitingForPool;
      if (!request.waitedForRoom && HeldBackLocked(request)) {
        doing = kRunning;
      } else if (!request.waitedForRoom && !openings_.underWay.empty()) {
        doing = kConnecting;
      }
      GiveUpWaiters(request, request.waitedForRoom, doing, done);
      if (request.waiters.empty()) {
        unsent = unsent_.erase(unsent);
        continue;
      }
      ArmLocked(request, false);
      ++unsent;
    }
    for (const auto& pipeline : pipelines_) {
      pipeline->ForEachAwaited([&](Request& request) {
        if (request.expiresAt > now) return WatchDeadlinesLocked(request.expiresAt);
        const bool gaveUp = GiveUpWaiters(request, false, kRunning, done) > 0;
        ArmLocked(request, true);
        if (gaveUp) pipeline->Drain();  // the tidy closes it once nothing on it is awaited
      });
    }
  });
}

bool Lane::TidyLocked(Settled& done, std::vector<std::unique_ptr<Request>>& handedOff) {
  const Clock::time_point now = Clock::now();
  bool full = false;
  do {
    RequeueLocked(done);
    AnswerCopiesLocked(done);
    HedgeStalledLocked(now);
    full = SendUnsentLocked(done);
  } while (!done.again.empty() || !done.answers.empty());
  if (lookAgain_ && lookAgainAt_ <= now) lookAgain_.reset();  // it rang, or is about to
  CloseIdleLocked(now);
  const auto copyAwaited = [this](std::uint64_t id) {
    const Request* copy = FindLocked(id);
    return copy && !copy->waiters.empty();
  };
  for (const auto& pipeline : pipelines_) {
    pipeline->CloseIfDrained(copyAwaited);
    pipeline->WatchForStall(pool_.Options().stallLimit);
  }
  const bool lost =
      std::ranges::any_of(pipelines_, [](const auto& pipeline) { return pipeline->Lost(); });
  std::erase_if(pipelines_, [](const auto& pipeline) { return pipeline->Closed(); });
  const bool served = serving_;
  serving_ = AnyServesLocked();
  // Lanes left without a connection may now hand their statements here.
  if (serving_ && !served) pool_.PokeStarved();
  if (full && !OpenLocked(now) && !serving_ && pool_.AnotherLaneServes(*this)) {
    for (auto& request : unsent_) handedOff.push_back(std::move(request));
    unsent_.clear();
  }
  return lost;
}

void Lane::RequeueLocked(Settled& done) {
  for (auto again = done.again.rbegin(); again != done.again.rend(); ++again) {
    ArmLocked(**again, false);
    unsent_.push_front(std::move(*again));
  }
  done.again.clear();
}

Request* Lane::FindLocked(std::uint64_t id) const {
  const auto unsent = std::ranges::find(unsent_, id, [](const auto& r) { return r->id; });
  if (unsent != unsent_.end()) return unsent->get();
  for (const auto& pipeline : pipelines_) {
    if (Request* request = pipeline->InFlightRequest(id)) return request;
  }
  return nullptr;
}

void Lane::AnswerCopiesLocked(Settled& done) {
  if (done.answers.empty()) return;
  for (auto& [id, rows] : done.answers) {
    // A copy not sent yet leaves the queue with the statements nobody waits for.
    if (Request* copy = FindLocked(id)) Settle(*copy, rows, done);
  }
  done.answers.clear();
  std::erase_if(unsent_, [](const auto& request) { return request->waiters.empty(); });
}

void Lane::HedgeStalledLocked(Clock::time_point now) {
  for (const auto& pipeline : pipelines_) {
    if (!pipeline->Stalled(now, pool_.Options().stallLimit)) continue;
    std::vector<std::unique_ptr<Request>> copies = pipeline->Hedge();
    for (auto copy = copies.rbegin(); copy != copies.rend(); ++copy) {
      ArmLocked(**copy, false);
      unsent_.push_front(std::move(*copy));
    }
  }
}

bool Lane::SendUnsentLocked(Settled& done) {
  for (auto next = unsent_.begin(); next != unsent_.end();) {
    Request& request = **next;
    if (HeldBackLocked(request)) {
      ++next;
      continue;
    }
    Pipeline* pipeline = RoomiestLocked();
    if (!pipeline) {
      if (AnyServesLocked()) {
        for (; next != unsent_.end(); ++next) {
          if ((*next)->waitedForRoom) continue;
          (*next)->waitedForRoom = true;
          ArmLocked(**next, false);  // now bounded by the wait limit
        }
      }
      return true;
    }
    const bool rearm =
        request.waitedForRoom && std::ranges::any_of(request.waiters, [](const Waiter& waiter) {
          return waiter.waitEnd.at != waiter.deadline.at;
        });
    if (rearm) ArmLocked(request, true);
    std::unique_ptr<Request> sending = std::move(*next);
    next = unsent_.erase(next);
    pipeline->Send(std::move(sending), done);
  }
  return false;
}

bool Lane::HeldBackLocked(const Request& request) const {
  // Held back while its twin is in flight, so that it reads rows no older than its waiters; not
  // behind a twin on a stalled or draining connection, which may take until its deadline.
  return !request.hedge && !request.sharedKey.empty() &&
         std::ranges::any_of(pipelines_, [&](const auto& pipeline) {
           return pipeline->TakesStatements() && pipeline->Carries(request.sharedKey);
         });
}

Pipeline* Lane::RoomiestLocked() const {
  Pipeline* roomiest = nullptr;
  for (const auto& pipeline : pipelines_) {
    if (!pipeline->TakesStatements() || pipeline->Depth() >= pool_.Options().pipelineDepth) {
      continue;
    }
    if (!roomiest || pipeline->Depth() < roomiest->Depth()) roomiest = pipeline.get();
  }
  return roomiest;
}

bool Lane::AnyServesLocked() const {
  return std::ranges::any_of(pipelines_, [](const auto& p) { return p->TakesStatements(); });
}

void Lane::CloseIdleLocked(Clock::time_point now) {
  const PoolOptions& options = pool_.Options();
  auto open = std::ranges::count_if(pipelines_, [](const auto& p) { return p->TakesStatements(); });
  for (const auto& pipeline : pipelines_) {
    const auto idleSince = pipeline->IdleSince();
    if (!pipeline->TakesStatements() || !idleSince) continue;
    const bool last = open == 1;
    const Clock::duration limit = last ? options.idleLimit : options.surplusIdleLimit;
    if (now - *idleSince < limit) {
      LookAgainLocked(*idleSince + limit);
      continue;
    }
    // The process keeps one connection at least: an idle one wakes nothing.
    if (last && !pool_.AnotherLaneServes(*this)) continue;
    pipeline->Drain();  // nothing on it: closed below
    --open;
  }
}

bool Lane::OpenLocked(Clock::time_point now) {
  // One opening at a time, unless it is overdue: a server that accepts and never answers must
  // not hold every statement here until the connect time-out.
  const Clock::duration stallLimit = pool_.Options().stallLimit;
  if (!openings_.underWay.empty() && now - openings_.underWay.back()->startedAt < stallLimit) {
    return true;
  }
  if (now < openings_.retryAt) {
    LookAgainLocked(openings_.retryAt);
    return true;
  }
  std::optional<Lease> lease = pool_.TryLease(weak_from_this());
  if (!lease) return false;
  auto attempt = std::make_shared<ConnectAttempt>(now);
  openings_.underWay.push_back(attempt);
  pool_.Track(attempt);
  LookAgainLocked(now + stallLimit);
  // No longer than the first statement waiting for it may wait.
  Deadline deadline = Deadline::After(pool_.Options().connectTimeout);
  if (!unsent_.empty() && !unsent_.front()->waiters.empty()) {
    deadline = deadline.Sooner(unsent_.front()->waiters.front().deadline);
  }
  // Started from the event loop, not from within this lock.
  asio::post(executor_, [self = shared_from_this(), lease = std::move(*lease), deadline,
                         attempt = std::move(attempt)]() mutable {
    asio::co_spawn(self->executor_, self->Opening(std::move(lease), deadline, std::move(attempt)),
                   asio::detached);
  });
  return true;
}

asio::awaitable<void> Lane::Opening(Lease lease, Deadline deadline,
                                    std::shared_ptr<ConnectAttempt> attempt) {
  const auto self = shared_from_this();
  auto opened = co_await Connection::Open(pool_.Conninfo(), deadline, *attempt);
  auto socket =
      opened
          ? WatchSocket(executor_, (*opened)->Socket())
          : std::expected<asio::posix::stream_descriptor, Error>(std::unexpected(opened.error()));
  ReportConnect(pool_.Options().observer, socket.has_value(), deadline);
  Change([&](Settled& done) {
    OpenedLocked(std::move(opened), std::move(socket), std::move(lease), *attempt, done);
  });
}

void Lane::OpenedLocked(std::expected<std::unique_ptr<Connection>, Error> opened,
                        std::expected<asio::posix::stream_descriptor, Error> socket, Lease lease,
                        const ConnectAttempt& attempt, Settled& done) {
  std::erase_if(openings_.underWay, [&](const auto& each) { return each.get() == &attempt; });
  if (stopped_) return;
  if (socket) {
    openings_.backoff = {};
    openings_.retryAt = {};
    auto pipeline = std::make_shared<Pipeline>(weak_from_this(), std::move(*opened),
                                               std::move(*socket), std::move(lease));
    pipelines_.push_back(pipeline);
    pipeline->Start(done);
    return;
  }
  // Given up for a fresh attempt, which its slot goes to.
  if (attempt.Abandoned()) return;
  if (AnyServesLocked() || !openings_.underWay.empty()) {
    // Others may still serve what waits here; the next attempt pauses first.
    openings_.backoff = std::clamp(openings_.backoff * 2, kFirstPause, kLongestPause);
    openings_.retryAt = Clock::now() + openings_.backoff;
    return;
  }
  // The server cannot be reached: everyone waiting here is told why.
  for (auto& request : unsent_) Settle(*request, std::unexpected(socket.error()), done);
  unsent_.clear();
}

void Lane::LookAgainLocked(Clock::time_point at) {
  if (lookAgain_ && lookAgainAt_ <= at) return;
  lookAgainAt_ = at;
  lookAgain_ = std::make_unique<Alarm>(at, [lane = weak_from_this(), executor = executor_] {
    asio::post(executor, [lane] {
      if (const auto self = lane.lock()) self->Dispatch();
    });
  });
}

// Called without this lane's lock, so that two lanes handing over to each other cannot deadlock.
void Lane::HandOff(std::vector<std::unique_ptr<Request>> requests) {
  if (requests.empty()) return;
  pool_.HandOff(std::move(requests), *this);
}

}  // namespace pg
