#include "pg/internal/request.h"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/execution.hpp>

#include "pg/internal/report.h"
#include "pg/internal/timeout.h"

namespace pg {

// Parameters are C strings, so a NUL cannot occur inside one.
std::string SharedKeyOf(const Statement& statement, const std::vector<std::string>& params) {
  if (!statement.shared) return {};
  std::string key(statement.sql);
  for (const std::string& param : params) {
    key += '\0';
    key += param;
  }
  return key;
}

void Deliver(Settled& settled) {
  for (auto& [handler, outcome] : settled.outcomes) {
    namespace execution = boost::asio::execution;
    const auto executor = boost::asio::prefer(boost::asio::get_associated_executor(handler),
                                              execution::blocking.never);
    executor.execute([handler = std::move(handler), outcome = std::move(outcome)]() mutable {
      std::move(handler)(std::move(outcome));
    });
  }
  settled.outcomes.clear();
}

void Settle(Request& request, const Outcome& outcome, Settled& settled) {
  if (!request.waiters.empty()) {
    ReportEnd(request, outcome ? StatementOutcome::kOk : StatementOutcome::kError);
  }
  for (Waiter& waiter : request.waiters) {
    settled.outcomes.emplace_back(std::move(waiter.handler), outcome);
  }
  request.waiters.clear();
  request.alarm.reset();
}

std::size_t GiveUpWaiters(Request& request, bool byWaitEnd, std::string_view doing,
                          Settled& settled) {
  const auto now = Clock::now();
  const std::size_t gaveUp = std::erase_if(request.waiters, [&](Waiter& waiter) {
    const Deadline& end = byWaitEnd ? waiter.waitEnd : waiter.deadline;
    if (end.at > now) return false;
    settled.outcomes.emplace_back(std::move(waiter.handler), std::unexpected(TimedOut(end, doing)));
    return true;
  });
  request.gaveUp += gaveUp;
  if (gaveUp > 0 && request.waiters.empty()) ReportEnd(request, StatementOutcome::kTimeout);
  request.alarm.reset();
  return gaveUp;
}

}  // namespace pg
