#pragma once

// The language's html, js and urlquery functions, which escape other characters than the
// page's own escapers and spell them otherwise (as Go's text/template does). Each appends to
// `out`.

#include <string>
#include <string_view>

namespace tmpl {

void EscapeHtmlFunc(std::string_view s, std::string& out);
void EscapeJsFunc(std::string_view s, std::string& out);
void EscapeUrlqueryFunc(std::string_view s, std::string& out);

}  // namespace tmpl
