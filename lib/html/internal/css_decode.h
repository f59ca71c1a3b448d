#pragma once

#include <string>
#include <string_view>

namespace html::detail {

// CSS text with its escapes decoded, as a browser reads it: "\" and up to six hex digits (and
// one white space after them) is that code point (U+FFFD for a surrogate), "\" and another
// character is that character; a "\" at the very end is dropped.
std::string DecodeCss(std::string_view s);

}  // namespace html::detail
