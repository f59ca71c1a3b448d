#pragma once

#include <optional>
#include <utility>

#include "pg/internal/deadline.h"
#include "pg/observer.h"

namespace pg {

struct Request;

// What the pool tells its observer (PoolOptions::observer). Each call does nothing without one.

// The request is being sent; its run is timed from its first send.
void MarkSent(Request& request);
// The request's run ended for all its waiters, before they are let go.
void ReportEnd(const Request& request, StatementOutcome outcome);
void ReportResend(const Request& request, ResendReason reason);
// An attempt to open a connection, with this deadline, ended: `opened` or not.
void ReportConnect(Observer* observer, bool opened, const Deadline& deadline);

// A connection slot's state as the observer sees it: taken while opening, let go when destroyed.
class SlotState {
 public:
  explicit SlotState(Observer* observer) : observer_(observer) {
    if (observer_) observer_->ConnectionMoved(std::nullopt, state_);
  }
  SlotState(SlotState&& other) noexcept
      : observer_(std::exchange(other.observer_, nullptr)), state_(other.state_) {}
  SlotState& operator=(SlotState&&) = delete;
  ~SlotState() {
    if (observer_) observer_->ConnectionMoved(state_, std::nullopt);
  }

  void Enter(ConnectionState state) {
    if (state == state_) return;
    if (observer_) observer_->ConnectionMoved(state_, state);
    state_ = state;
  }

 private:
  Observer* observer_;
  ConnectionState state_ = ConnectionState::kOpening;
};

}  // namespace pg
