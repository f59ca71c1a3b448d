#pragma once

// The print functions of the language, as Go's fmt.Sprint, Sprintln and Sprintf print the values
// a template sees. Their Go types, as error forms and %T name them: int, float64, string, bool,
// template.HTML (markup), time.Time, time.Month, time.Weekday, []interface {} (lists),
// map[string]interface {} (maps) and, for a record, the anonymous struct of its fields
// (struct { ID int; Title string }). Where Go would show what a template cannot see, this writes
// something readable instead: a time under a verb that takes no text prints as
// %!d(time.Time=2006-01-02 15:04:05 +0000 UTC) rather than the struct's internal fields, and %p
// finds no address to show (%!p([]interface {}=[1 2])).

#include <span>
#include <string>
#include <string_view>

#include "template/value.h"

namespace tmpl {

// Appends the value as the template language prints it (as Go's %v does): <nil> for null,
// true/false, decimal numbers, texts and markup as they are, times as
// "2006-01-02 15:04:05.999999999 -0700 MST", months and weekdays by name, durations as "1h0m0s",
// locations by name, [a b] for lists,
// map[k:v] for maps and {a b} for records.
void AppendPrinted(const Value& v, std::string& out);
std::string Printed(const Value& v);

namespace detail {

// Each argument printed, with a space between two arguments when neither is a text (or markup).
void AppendSprint(std::span<const Value> args, std::string& out);
// Each argument printed, a space between all of them, a line feed at the end.
void AppendSprintln(std::span<const Value> args, std::string& out);
// `format` with its verbs (%v %d %s %q %x ...), flags, widths, precisions and argument indexes
// replaced by the arguments; a verb that does not fit its argument, a missing and an extra
// argument are written into the text (%!d(string=x), %!d(MISSING), %!(EXTRA int=1)) as Go does.
void AppendSprintf(std::string_view format, std::span<const Value> args, std::string& out);

}  // namespace detail
}  // namespace tmpl
