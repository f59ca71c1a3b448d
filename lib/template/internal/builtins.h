#pragma once

// The language's built-in functions, with Go's argument rules and error texts.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "template/tree.h"
#include "template/value.h"

namespace tmpl::detail {

std::optional<Func> FuncNamed(std::string_view name);
std::string_view FuncName(Func f);

// Go's name for the type of a value, as its error messages show types ("int", "string",
// "time.Time"); a record is "record", since the data does not name its types.
std::string_view TypeName(const Value& v);

// Checks the number of arguments before any of them is evaluated, as Go does: `written` in the
// command, one more when a value is piped in.
std::expected<void, std::string> CheckArgCount(Func f, std::size_t written, bool piped);

// As Go's evalArgs for html, js and urlquery: a single text as it is, otherwise the arguments
// printed as print prints them.
void AppendArgsText(std::span<const Value> args, std::string& out);

// Calls a function other than and, or (which the executor evaluates lazily) with its evaluated
// arguments. Errors are whole messages without a position ("error calling index: index out of
// range: 5").
std::expected<Value, std::string> CallBuiltin(Func f, std::span<const Value> args);

}  // namespace tmpl::detail
