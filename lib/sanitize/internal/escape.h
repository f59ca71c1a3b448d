#pragma once

#include <string>
#include <string_view>

namespace sanitize {

struct Escaping {
  bool attribute = false;     // also escapes '"'; line feeds stay as they are
  bool breaks = false;        // in text, "\n" becomes "<br>\n"
  bool formFeedIsCr = false;  // the parser saw carriage returns as form feeds (see fragment.h)
};

// Appends `text` escaped for text (& < >) or a double-quoted attribute value (also ").
// NUL becomes U+FFFD.
void AppendEscaped(std::string& out, std::string_view text, const Escaping& how);

}  // namespace sanitize
