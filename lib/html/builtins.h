#pragma once

#include <expected>
#include <span>
#include <string>

#include "html/ast.h"
#include "html/value.h"

namespace html::detail {

// The functions of the language other than and/or, which the executor evaluates lazily.
// Errors are messages without a position.
std::expected<Value, std::string> CallBuiltin(Func f, std::span<const Value> args);

}  // namespace html::detail
