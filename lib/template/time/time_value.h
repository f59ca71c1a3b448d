#pragma once

// Time, month, weekday, duration and location values: how they print, their layouts and their
// methods, as Go's time package has them.

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "template/value.h"

namespace tmpl::detail {

// As Go prints a time.Time: "2006-01-02 15:04:05.999999999 -0700 MST", the fraction without
// trailing zeros (left out when zero), the zone by its abbreviation when it has one, else "UTC" at
// offset 0 and otherwise the offset again.
void AppendTimeString(const Time& t, std::string& out);
// The time laid out as Go's Time.Format lays it out with `layout`.
void AppendTimeFormat(const Time& t, std::string_view layout, std::string& out);
// RFC 3339 with the fraction's trailing zeros dropped and Z at offset 0, as JSON writes a time.
void AppendTimeRfc3339(const Time& t, std::string& out);

// As Go's Duration.String: "0s", "1.5µs", "100ms", "1m30s", "-1412h30m0.5s".
void AppendDurationString(Duration d, std::string& out);
// As Go's Location.String: "UTC", Local's name, "" for a zone fixed at an offset.
std::string LocationName(Location l);

std::string_view MonthName(Month m);
std::string_view WeekdayName(Weekday d);

// Whether values of this kind have methods (times, months, weekdays, durations, locations).
bool HasMethods(const Value& v);
// Calls the method `name` of a time (Format, String, Year ... UnixNano, IsZero, UTC, Local,
// Before, After, Equal, Compare, AddDate, Add, Sub, Truncate, Round, Location, IsDST), a duration
// (Hours ... Nanoseconds, String, Round, Truncate, Abs), a month, a weekday or a location (String)
// with `args`; an error names what is wrong as Go does ("can't evaluate field Foo in type
// time.Time", "wrong number of args for Format: want 1 got 0", "wrong type for value; expected
// int; got string").
std::expected<Value, std::string> CallMethod(const Value& receiver, std::string_view name,
                                             std::span<const Value> args);

}  // namespace tmpl::detail
