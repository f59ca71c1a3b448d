#include "html/escape.h"

namespace html {

void EscapeHtmlFunc(std::string_view s, std::string& out) { EscapeText(s, out); }

void EscapeJsFunc(std::string_view s, std::string& out) { EscapeJsString(s, out); }

void EscapeUrlqueryFunc(std::string_view s, std::string& out) { EscapeUrlComponent(s, out); }

}  // namespace html
