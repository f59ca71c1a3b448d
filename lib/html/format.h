#pragma once

// The print functions of the language, as Go's fmt.Sprint, Sprintln and Sprintf print values.

#include <span>
#include <string>
#include <string_view>

#include "html/value.h"

namespace html::detail {

// Each argument printed, with a space between two arguments when neither is a text.
void AppendSprint(std::span<const Value> args, std::string& out);
// Each argument printed, a space between all of them, a line feed at the end.
void AppendSprintln(std::span<const Value> args, std::string& out);
// `format` with its verbs (%v %d %s %q %x ...) replaced by the arguments; a verb that does not fit
// its argument, a missing and an extra argument are written into the text (%!d(string=x),
// %!d(MISSING), %!(EXTRA int=1)) as Go does.
void AppendSprintf(std::string_view format, std::span<const Value> args, std::string& out);

}  // namespace html::detail
