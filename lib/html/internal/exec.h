#pragma once

#include <expected>
#include <string>

#include "html/error.h"
#include "html/internal/analyse.h"
#include "html/value.h"

namespace html::detail {

// Runs an analysed definition with `data` as its dot, appending the page to `out`.
std::expected<void, Error> Execute(const Instance& entry, const Value& data, std::string& out);

}  // namespace html::detail
