#pragma once

#include "pg/internal/report.h"

namespace pg {

class Pool;

// One of the pool's connection slots, owned: whatever ends it gives the slot back.
class Lease {
 public:
  Lease(Pool& pool, Observer* observer) : pool_(&pool), state_(observer) {}
  Lease(Lease&& other) noexcept : pool_(other.pool_), state_(std::move(other.state_)) {
    other.pool_ = nullptr;
  }
  Lease& operator=(Lease&&) = delete;
  Lease(const Lease&) = delete;
  ~Lease();

  // What the slot's connection is doing, for the pool's observer.
  void Enter(ConnectionState state) { state_.Enter(state); }

 private:
  Pool* pool_;
  SlotState state_;
};

}  // namespace pg
