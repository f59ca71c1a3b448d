/*
 * Tells an optional Observer how requests and connection attempts went; without one, nothing is
 * recorded or reported. MarkSent has to run before ReportEnd for a duration to be given, and only
 * its first call sets the time.
 */
#include "pg/internal/report.h"

#include "pg/internal/request.h"

namespace pg {

void MarkSent(Request& request) {
  if (request.observer && request.sentAt == Clock::time_point()) request.sentAt = Clock::now();
}

void ReportEnd(const Request& request, StatementOutcome outcome) {
  if (!request.observer) return;
  std::optional<std::chrono::nanoseconds> ran;
  if (request.sentAt != Clock::time_point()) ran = Clock::now() - request.sentAt;
  // Waiters that gave up have already left the list: 2 waiting and 1 gone report 3.
  request.observer->StatementEnded(request.statement, outcome,
                                   request.waiters.size() + request.gaveUp, ran);
}

void ReportResend(const Request& request, ResendReason reason) {
  if (request.observer) request.observer->Resent(reason);
}

void ReportConnect(Observer* observer, bool opened, const Deadline& deadline) {
  if (!observer) return;
  if (opened) {
    observer->Connected(ConnectOutcome::kOk);
  } else {
    // A failure once the deadline has passed is the time-out's.
    observer->Connected(Clock::now() >= deadline.at ? ConnectOutcome::kTimeout
                                                    : ConnectOutcome::kError);
  }
}

}  // namespace pg
