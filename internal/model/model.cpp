#include "model/model.h"

#include <fmt/compile.h>
#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace model {
namespace {

using std::chrono::nanoseconds;

// The age in `unit`s as a double: whole units plus the remainder's fraction, added as doubles.
double inUnits(int64_t age, int64_t unit) {
  const int64_t whole = age / unit;
  return static_cast<double>(whole) +
         static_cast<double>(age - whole * unit) / static_cast<double>(unit);
}

// now - createdAt in nanoseconds; an age beyond the 64-bit range can only lie far in the past
// (both ends fit the clock), so it saturates to the largest age.
int64_t ageNanoseconds(nanoseconds createdAt, nanoseconds now) {
  int64_t age = 0;
  if (__builtin_sub_overflow(now.count(), createdAt.count(), &age)) {
    return now > createdAt ? std::numeric_limits<int64_t>::max()
                           : std::numeric_limits<int64_t>::min();
  }
  return age;
}

std::string fullDate(const tmpl::Time& time) {
  using namespace std::chrono;
  const auto wallClock = floor<seconds>(time.instant) + time.offset;
  const auto day = floor<days>(wallClock);
  const year_month_day date(day);
  const hh_mm_ss clock(wallClock - day);
  return fmt::format(FMT_COMPILE("{:02}.{:02}.{:04}. {:02}:{:02}:{:02}"),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     static_cast<int>(date.year()), clock.hours().count(), clock.minutes().count(),
                     clock.seconds().count());
}

}  // namespace

std::string SourceName(int64_t sourceId) { return sourceId == KlixSource ? "klix" : "starenovine"; }

std::string AgeLabel(const tmpl::Time& createdAt,
                     std::chrono::sys_time<std::chrono::nanoseconds> now) {
  constexpr int64_t kHour = 3'600'000'000'000;
  constexpr int64_t kMinute = 60'000'000'000;
  const int64_t age = ageNanoseconds(createdAt.instant.time_since_epoch(), now.time_since_epoch());
  const double hours = inUnits(age, kHour);
  if (hours < 1) {
    return fmt::format(FMT_COMPILE("Prije {} minuta."),
                       static_cast<int64_t>(std::floor(inUnits(age, kMinute))));
  }
  if (hours > 24) return fullDate(createdAt);
  return fmt::format(FMT_COMPILE("Prije {} sati."), static_cast<int64_t>(std::floor(hours)));
}

}  // namespace model
