#pragma once

#include <algorithm>
#include <cctype>
#include <string_view>

namespace http {

// Header names and tokens compare without regard to ASCII case.
inline bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

}  // namespace http
