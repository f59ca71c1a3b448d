#pragma once

// Character references in template text, decoded as browsers decode them in attribute values.

#include <string>
#include <string_view>

namespace html::detail {

// Attribute values are read with their character references decoded, as the browser hands
// them to the script or style engine: onclick="f(&quot;x&quot;)" is a call with a string.
std::string DecodeEntities(std::string_view s);

}  // namespace html::detail
