#pragma once

#include <string_view>

namespace sanitize {

// Whether the HTML parser would read `content` as text and keep every byte of it: well-formed
// UTF-8 without '<', '&', NUL, form feed, and without the code points the parser replaces by
// U+FFFD (controls other than tab and line breaks, and noncharacters). Such content needs no
// parse.
bool IsPlainText(std::string_view content);

}  // namespace sanitize
