#pragma once

namespace pg {

class Pool;

// One of the pool's connection slots, owned: whatever ends it gives the slot back.
class Lease {
 public:
  explicit Lease(Pool& pool) : pool_(&pool) {}
  Lease(Lease&& other) noexcept : pool_(other.pool_) { other.pool_ = nullptr; }
  Lease& operator=(Lease&&) = delete;
  Lease(const Lease&) = delete;
  ~Lease();

 private:
  Pool* pool_;
};

}  // namespace pg
