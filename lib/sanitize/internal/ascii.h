#pragma once

#include <algorithm>
#include <string_view>

namespace sanitize {

// Compares as HTML compares tag and attribute names: ASCII letters in any case.
inline bool EqualsCaseless(std::string_view a, std::string_view b) {
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace sanitize
