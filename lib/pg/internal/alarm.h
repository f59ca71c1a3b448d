#pragma once

#include <functional>
#include <map>

#include "pg/internal/deadline.h"

namespace pg {

// Rings once at a deadline unless destroyed first. One process-wide thread rings every alarm: it
// sleeps until the earliest one listed, and without end while none is. Alarms removed before they
// ring do not wake it, so it wakes about once per deadline's length under load (and once more
// after the load ends), never while the process is idle; an Asio timer per statement would cost
// a wake-up per statement when cancelled, and re-arming the reactor's timer often.
class Alarm {
 public:
  // `ring` runs on the alarm thread with the alarm list locked: it must only hand the work on
  // (post it to an executor, shut a socket down) and never touch another alarm.
  Alarm(Clock::time_point at, std::function<void()> ring);
  Alarm(const Alarm&) = delete;
  Alarm& operator=(const Alarm&) = delete;
  // Once it returns, `ring` is not running and never will.
  ~Alarm();

  bool Rang() const;

 private:
  friend class AlarmThread;

  std::function<void()> ring_;
  bool rang_ = false;  // under the alarm list's lock
  std::multimap<Clock::time_point, Alarm*>::iterator listed_;
};

}  // namespace pg
