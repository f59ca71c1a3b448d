#include "pg/internal/alarm.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace pg {

class AlarmThread {
 public:
  static AlarmThread& Process() {
    // Never destroyed: statements may still end on other threads while the process exits.
    static AlarmThread& alarms = *new AlarmThread;
    return alarms;
  }

  void Add(Alarm& alarm, Clock::time_point at) {
    std::lock_guard lock(mutex_);
    if (!started_) {
      std::thread([this] { Run(); }).detach();
      started_ = true;
    }
    alarm.listed_ = listed_.emplace(at, &alarm);
    // Only a deadline before the thread's wake-up changes how long it sleeps: under load, when
    // deadlines come in the order they are set, almost never.
    if (at < sleepingUntil_) woken_.notify_one();
  }

  void Remove(Alarm& alarm) {
    std::lock_guard lock(mutex_);
    if (!alarm.rang_) listed_.erase(alarm.listed_);
  }

  bool Rang(const Alarm& alarm) {
    std::lock_guard lock(mutex_);
    return alarm.rang_;
  }

 private:
  [[noreturn]] void Run() {
    std::unique_lock lock(mutex_);
    while (true) {
      if (listed_.empty()) {
        sleepingUntil_ = Clock::time_point::max();
        woken_.wait(lock);
        continue;
      }
      const auto first = listed_.begin();
      // A copy: the alarm may be removed while the thread sleeps.
      const Clock::time_point at = first->first;
      if (at > Clock::now()) {
        sleepingUntil_ = at;
        woken_.wait_until(lock, at);
        continue;
      }
      Alarm& alarm = *first->second;
      listed_.erase(first);
      alarm.rang_ = true;
      alarm.ring_();
    }
  }

  std::mutex mutex_;
  std::condition_variable woken_;
  std::multimap<Clock::time_point, Alarm*> listed_;
  // When the thread wakes next by itself (an alarm removed meanwhile still wakes it once then).
  Clock::time_point sleepingUntil_ = Clock::time_point::max();
  bool started_ = false;
};

Alarm::Alarm(Clock::time_point at, std::function<void()> ring) : ring_(std::move(ring)) {
  AlarmThread::Process().Add(*this, at);
}

Alarm::~Alarm() { AlarmThread::Process().Remove(*this); }

bool Alarm::Rang() const { return AlarmThread::Process().Rang(*this); }

}  // namespace pg
