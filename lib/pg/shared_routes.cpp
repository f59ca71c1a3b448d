#include "pg/internal/shared_routes.h"

namespace pg {

SharedRoutes::Hold::~Hold() {
  if (routes_) routes_->Release(slot_);
}

std::shared_ptr<Lane> SharedRoutes::Route(std::size_t hash, std::shared_ptr<Lane> own, Hold& hold) {
  const std::size_t index = hash % kSlots;
  const auto now = std::chrono::steady_clock::now();
  std::shared_ptr<Lane> lane;
  {
    std::lock_guard lock(StripeOf(index));
    Slot& slot = slots_[index];
    if (slot.holds > 0 && now < slot.until) lane = slot.lane.lock();
    // A route that was kept long enough, or whose lane ended with its context, moves to the
    // asker's own lane.
    if (!lane) {
      slot.lane = own;
      slot.until = now + kept_;
      lane = std::move(own);
    }
    ++slot.holds;
  }
  hold.routes_ = shared_from_this();
  hold.slot_ = index;
  return lane;
}

void SharedRoutes::Release(std::size_t slot) {
  std::lock_guard lock(StripeOf(slot));
  if (--slots_[slot].holds == 0) slots_[slot].lane.reset();
}

}  // namespace pg
