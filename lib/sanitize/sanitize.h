#pragma once

#include <string_view>

#include "html/types.h"

namespace sanitize {

// Rebuilds article content from an allowlist of elements and attributes, so the result is safe
// to insert unescaped. Text keeps its bytes (carriage returns included), escaped where needed.
html::Markup ArticleContent(std::string_view content);

// The same, and every line feed of the text also becomes "<br>\n".
html::Markup ArticleContentWithBreaks(std::string_view content);

}  // namespace sanitize
