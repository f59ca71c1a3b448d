/*
 * Supplies the text of times, months and weekdays and tells which values have methods. Times are
 * shifted to wall-clock time by their own offset and split into calendar fields; names come from
 * fixed tables with a placeholder for numbers outside them.
 */
#include "html/time_value.h"

#include <chrono>
#include <cstdio>

namespace html::detail {

void AppendTimeString(const Time& t, std::string& out) {
  using namespace std::chrono;
  // Rounds down, not toward zero, so half a second before the epoch belongs to 23:59:59 of the day
  // before.
  const auto local = floor<seconds>(t.instant) + t.offset;
  const auto day = floor<days>(local);
  const year_month_day ymd{day};
  const hh_mm_ss hms{local - day};
  const long long offsetMinutes = duration_cast<minutes>(t.offset).count();
  // The sign is printed separately, so the hours and minutes must come from the magnitude: -1800
  // seconds is -30 minutes and prints as "-0030", where the hour alone could not carry the minus.
  const long long absMinutes = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  char buf[64];
  const int n = std::snprintf(
      buf, sizeof buf, "%04d-%02u-%02u %02lld:%02lld:%02lld %c%02lld%02lld",
      static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
      static_cast<unsigned>(ymd.day()), static_cast<long long>(hms.hours().count()),
      static_cast<long long>(hms.minutes().count()), static_cast<long long>(hms.seconds().count()),
      offsetMinutes < 0 ? '-' : '+', absMinutes / 60, absMinutes % 60);
  out.append(buf, static_cast<std::size_t>(n));
}

void AppendTimeFormat(const Time& t, std::string_view, std::string& out) {
  AppendTimeString(t, out);
}

void AppendTimeRfc3339(const Time& t, std::string& out) { AppendTimeString(t, out); }

std::string_view MonthName(Month m) {
  static constexpr std::string_view kNames[] = {"January",   "February", "March",    "April",
                                                "May",       "June",     "July",     "August",
                                                "September", "October",  "November", "December"};
  // Months count from 1 and the table from 0, so 12 reads entry 11, while 0 and 13 give the
  // placeholder.
  return m.number >= 1 && m.number <= 12 ? kNames[m.number - 1] : "%!Month()";
}

std::string_view WeekdayName(Weekday d) {
  static constexpr std::string_view kNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                "Thursday", "Friday", "Saturday"};
  // Unlike months, weekdays start at 0 and index the table directly.
  return d.number >= 0 && d.number <= 6 ? kNames[d.number] : "%!Weekday()";
}

bool HasMethods(const Value& v) {
  return v.kind() == Value::Kind::kTime || v.kind() == Value::Kind::kMonth ||
         v.kind() == Value::Kind::kWeekday;
}

std::expected<Value, std::string> CallMethod(const Value&, std::string_view name,
                                             std::span<const Value>) {
  return std::unexpected("can't evaluate field " + std::string(name));
}

}  // namespace html::detail
