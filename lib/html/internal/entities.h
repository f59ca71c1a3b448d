#pragma once

// Character references in template text, decoded as browsers decode them in attribute values.

#include <string>
#include <string_view>

namespace html::detail {

// Attribute values are read with their character references decoded, as the browser hands
// them to the script or style engine: onclick="f(&quot;x&quot;)" is a call with a string.
std::string DecodeEntities(std::string_view s);

// Template text of an attribute value that ends in an unfinished character reference (an "&"
// with letters, digits or "#" after it and no ";") is followed by an action, whose value or the
// text after it could finish the reference ("&l" and "t;"). Rewrites that end so that it reads
// as DecodeEntities read it whatever follows: a reference that decodes gets its ";", an "&"
// that starts none is written "&amp;".
void FinishTrailingReference(std::string& s);

}  // namespace html::detail
