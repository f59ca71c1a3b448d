#include "pg/internal/request.h"

#include <atomic>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/execution.hpp>

#include "pg/internal/report.h"
#include "pg/internal/timeout.h"

namespace pg {
namespace {

// The most resends for each reason, in ResendReason's order: once for a dropped connection, for a
// lost or changed statement, for a recovery conflict and for a transaction pooler; one copy of a
// stalled statement.
constexpr std::array<std::uint8_t, kResendReasons> kMostResends = {1, 1, 1, 1, 1};

std::atomic<std::uint64_t> lastRequestId{0};

}  // namespace

void Handler::Resume(Outcome outcome) && {
  namespace execution = boost::asio::execution;
  const auto executor = boost::asio::prefer(boost::asio::get_associated_executor(handler_),
                                            execution::blocking.never);
  executor.execute([handler = std::move(handler_), outcome = std::move(outcome)]() mutable {
    std::move(handler)(std::move(outcome));
  });
}

void Handler::Complete(Outcome outcome) && {
  const auto executor = boost::asio::get_associated_executor(handler_);
  boost::asio::dispatch(executor,
                        [handler = std::move(handler_), outcome = std::move(outcome)]() mutable {
                          std::move(handler)(std::move(outcome));
                        });
}

bool Request::MayResend(ResendReason reason) {
  const auto index = static_cast<std::size_t>(reason);
  if (resent[index] >= kMostResends[index]) return false;
  ++resent[index];
  ReportResend(*this, reason);
  return true;
}

std::uint64_t NextRequestId() { return ++lastRequestId; }

// Parameters are C strings, so a NUL cannot occur inside one.
std::string SharedKeyOf(const Statement& statement, const std::vector<std::string>& params) {
  if (!statement.shared) return {};
  std::string key(statement.sql);
  for (const std::string& param : params) {
    // Without the separator, the parameters "a", "bc" and "ab", "c" would give the same key and
    // share rows wrongly.
    key += '\0';
    key += param;
  }
  return key;
}

void Deliver(Settled& settled) {
  for (Resumption& resumption : settled.outcomes) {
    std::move(resumption.handler).Complete(std::move(resumption.outcome));
  }
  settled.outcomes.clear();
}

void Settle(Request& request, const Outcome& outcome, Settled& settled) {
  if (!request.waiters.empty()) {
    ReportEnd(request, outcome ? StatementOutcome::kOk : StatementOutcome::kError);
  }
  for (Waiter& waiter : request.waiters) {
    settled.outcomes.push_back({std::move(waiter.handler), outcome});
  }
  request.waiters.clear();
}

std::size_t GiveUpWaiters(Request& request, bool byWaitEnd, std::string_view doing,
                          Settled& settled) {
  const auto now = Clock::now();
  // Those still waiting are moved into a new vector: a Waiter cannot be assigned.
  std::vector<Waiter> waiting;
  for (Waiter& waiter : request.waiters) {
    const Deadline& end = byWaitEnd ? waiter.waitEnd : waiter.deadline;
    if (end.at > now) {
      waiting.push_back(std::move(waiter));
    } else {
      settled.outcomes.push_back(
          {std::move(waiter.handler), std::unexpected(TimedOut(end, doing))});
    }
  }
  const std::size_t gaveUp = request.waiters.size() - waiting.size();
  request.waiters.swap(waiting);
  request.gaveUp += gaveUp;
  if (gaveUp > 0 && request.waiters.empty()) ReportEnd(request, StatementOutcome::kTimeout);
  return gaveUp;
}

}  // namespace pg
