#pragma once

// What the files of the HTML state machine share: the shape of a transition, the helpers the
// transitions of several languages use, and the transitions one file hands to another.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "html/internal/context.h"
#include "template/chars.h"

namespace html::detail {

// A transition consumes a prefix of the text: the context after it and how many bytes it took.
using Step = std::expected<std::pair<Context, std::size_t>, std::string>;

inline Step MakeStep(Context c, std::size_t n) { return std::pair{c, n}; }

// A text in double quotes with its specials escaped, cut to `maxChars` characters, as Go's %q
// and %.32q write it in messages.
std::string Quoted(std::string_view s, std::size_t maxChars = std::string_view::npos);

inline std::size_t EatWhiteSpace(std::string_view s, std::size_t i) {
  while (i < s.size() && tmpl::chars::IsHtmlSpace(s[i])) ++i;
  return i;
}

inline bool StartsWithIgnoreCase(std::string_view s, std::string_view lowerPrefix) {
  return s.size() >= lowerPrefix.size() &&
         tmpl::chars::EqualsIgnoreCase(s.substr(0, lowerPrefix.size()), lowerPrefix);
}

// In a script's string, template literal or regular expression literal.
inline bool IsInScriptLiteral(State s) {
  switch (s) {
    case State::kJsDqStr:
    case State::kJsSqStr:
    case State::kJsTmplLit:
    case State::kJsRegexp:
      return true;
    default:
      return false;
  }
}

// Consumes a prefix of `s` by the transition of c.state.
Step Transition(Context c, std::string_view s);

// Consumes a prefix of `s` from `c`: up to the end of an element's special content, or of the
// attribute value being read.
Step ContextAfterText(Context c, std::string_view s);

// URL attribute values, and CSS strings and url(...) read as URLs (context.cpp).
Step TransitionUrl(Context c, std::string_view s);

// Script outside literals and comments, template literals outside their ${...}, and strings and
// regular expression literals (context_js.cpp).
Step TransitionJs(Context c, std::string_view s);
Step TransitionJsTmpl(Context c, std::string_view s);
Step TransitionJsDelimited(Context c, std::string_view s);

// Whether `word` is the end of a keyword after which a "/" starts a regular expression, or the
// whole of one (context_js.cpp).
bool IsRegexpPrecederKeywordEnd(std::string_view word);

// Template text split by an action that prints nothing (Context::glue, glue.cpp): the glue of
// text that ends in `s` at `c`, and whether text that starts with `next` would go on with it.
// Both texts are as the browser reads them: in an attribute value, with references decoded.
std::uint16_t GlueAfter(const Context& c, std::string_view s);
bool Glues(std::uint16_t glue, std::string_view next);

// Style sheets outside strings and comments, and CSS strings and url(...) contents
// (context_css.cpp).
Step TransitionCss(Context c, std::string_view s);
Step TransitionCssStr(Context c, std::string_view s);

}  // namespace html::detail
