#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>

namespace pg {

class Lane;

// Where the shared statements being awaited run. One whose like a reader on any thread awaits
// goes to that reader's lane, to join it or to wait behind it for rows no older than its own
// asking: a burst of readers costs the database one statement at a time. Any other goes to its
// own thread's lane, so that its sending, its rows and its reader stay on one thread, and the
// threads' lanes spread the statements over as many connections. A route is kept a short while
// only, even while readers await it: the runs of a statement everyone asks for move from lane to
// lane, and so over the connections and the servers behind them (at each move, the new lane's
// run may overlap the old one's last). Statements are told apart by a hash of what makes them
// alike, in a fixed table: two that collide share a lane, never rows.
class SharedRoutes : public std::enable_shared_from_this<SharedRoutes> {
 public:
  explicit SharedRoutes(std::chrono::milliseconds kept) : kept_(kept) {}

  // A reader's hold on its statement's route, from asking until its outcome is in: the route is
  // forgotten when the last hold on it ends.
  class Hold {
   public:
    Hold() = default;
    Hold(Hold&& other) noexcept = default;
    Hold& operator=(Hold&&) = delete;
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold();

   private:
    friend class SharedRoutes;
    std::shared_ptr<SharedRoutes> routes_;
    std::size_t slot_ = 0;
  };

  // The lane for a shared statement whose likeness hashes to `hash`: where its like is awaited,
  // or else `own`, which it is then awaited on; `hold` keeps the route while the reader waits.
  std::shared_ptr<Lane> Route(std::size_t hash, std::shared_ptr<Lane> own, Hold& hold);

 private:
  struct Slot {
    std::weak_ptr<Lane> lane;
    std::size_t holds = 0;
    std::chrono::steady_clock::time_point until;  // when the route may move
  };

  static constexpr std::size_t kSlots = 4096;
  // Slots share a lock per stripe: few locks, and readers of different statements seldom meet.
  static constexpr std::size_t kStripes = 64;

  std::mutex& StripeOf(std::size_t slot) { return stripes_[slot % kStripes]; }
  void Release(std::size_t slot);

  const std::chrono::milliseconds kept_;
  std::array<std::mutex, kStripes> stripes_;
  std::array<Slot, kSlots> slots_;  // guarded by their stripes' locks
};

}  // namespace pg
