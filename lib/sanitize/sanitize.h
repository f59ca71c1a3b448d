#pragma once

#include <cstdint>
#include <string_view>

#include "template/types.h"

namespace sanitize {

// Rebuilds article content, parsed as HTML in a <body>, from an allowlist of elements and
// attributes (policy.cpp), so the result is safe to insert unescaped: links only to http, https
// and mailto URLs and with rel="nofollow noopener noreferrer", images only from http and https;
// scripts, styles, frames, objects, forms, SVG and MathML go with their content; other elements
// leave their content behind; comments go. Text keeps its bytes, carriage returns included, and
// is escaped where needed (& < >). Character references come out decoded; NUL is dropped;
// invalid UTF-8, controls other than tab and line breaks, and noncharacters become U+FFFD.
// Content whose parse would cost too much time or stack (deep nesting, see internal/parse_cost.h)
// is all escaped as text. Results are remembered per thread (a few MiB), so printing an article
// again is cheap.
tmpl::Markup ArticleContent(std::string_view content);

// The same, and every line feed of the text also becomes "<br>\n".
tmpl::Markup ArticleContentWithBreaks(std::string_view content);

// How often content was refused the parse and shown as text, as its cost would be too high:
// counted when it is sanitized, not when a remembered result is printed again.
std::uint64_t RefusedCount();

}  // namespace sanitize
