#pragma once

// Time, month and weekday values: how they print, their layouts and their methods, as Go's time
// package has them.

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "html/value.h"

namespace html::detail {

// As Go prints a time.Time: "2006-01-02 15:04:05.999999999 -0700 MST", the fraction without
// trailing zeros (left out when zero), the zone "UTC" at offset 0 and otherwise the offset again.
void AppendTimeString(const Time& t, std::string& out);
// The time laid out as Go's Time.Format lays it out with `layout`.
void AppendTimeFormat(const Time& t, std::string_view layout, std::string& out);
// RFC 3339 with the fraction's trailing zeros dropped, as JSON writes a time.
void AppendTimeRfc3339(const Time& t, std::string& out);

std::string_view MonthName(Month m);
std::string_view WeekdayName(Weekday d);

// Whether values of this kind have methods (times, months and weekdays).
bool HasMethods(const Value& v);
// Calls the method `name` of a time, month or weekday with `args`; an error names what is
// wrong ("can't evaluate field Foo in type time.Time", wrong argument count or kind).
std::expected<Value, std::string> CallMethod(const Value& receiver, std::string_view name,
                                             std::span<const Value> args);

}  // namespace html::detail
