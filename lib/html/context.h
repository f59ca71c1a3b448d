#pragma once

// The HTML state machine of the escaping analysis: where in a page a point of a template is,
// and how literal template text moves that point. Only template text (trusted) is scanned;
// printed values never are.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace html::detail {

enum class State : std::uint8_t {
  kText,
  kRcdata,       // title and textarea content
  kTagName,      // right after "<" or "</"
  kTag,          // inside a tag, between attributes
  kAttrName,     // inside an attribute name
  kAfterName,    // after an attribute name, before "="
  kBeforeValue,  // after "=", before the value
  kAttr,         // a value of an attribute without further structure
  kUrl,
  kSrcset,
  kAnimValue,  // what an SVG animation writes into the attribute it animates
  kJs,
  kJsDqStr,
  kJsSqStr,
  kJsTmplLit,
  kJsRegexp,
  kJsBlockCmt,
  kJsLineCmt,
  kCss,
  kCssDqStr,
  kCssSqStr,
  kCssDqUrl,
  kCssSqUrl,
  kCssUrl,
  kCssBlockCmt,
  kCssLineCmt,
  kHtmlCmt,
};

// How the attribute value being read ends.
enum class Delim : std::uint8_t { kNone, kDoubleQuote, kSingleQuote, kSpaceOrTagEnd };
enum class UrlPart : std::uint8_t { kNone, kPreQuery, kQueryOrFrag, kUnknown };
// Whether a "/" in JavaScript would start a regular expression or divide.
enum class JsCtx : std::uint8_t { kRegexp, kDivOp, kUnknown };
// Elements whose content is not HTML text.
enum class Element : std::uint8_t { kNone, kScript, kStyle, kTextarea, kTitle };
enum class AttrKind : std::uint8_t {
  kNone,
  kScript,
  kStyle,
  kUrl,
  kSrcset,
  kAnimValue,   // to, from and by of an SVG animation: one value
  kAnimValues,  // values of an SVG animation: a ";"-separated list
};

struct Context {
  State state = State::kText;
  Delim delim = Delim::kNone;
  UrlPart urlPart = UrlPart::kNone;
  JsCtx jsCtx = JsCtx::kRegexp;
  Element element = Element::kNone;
  AttrKind attr = AttrKind::kNone;
  // Inside the ${...} of a template literal, with this many unclosed "{".
  bool inTmplExpr = false;
  std::uint8_t braceDepth = 0;

  bool operator==(const Context&) const = default;
  std::uint64_t Key() const;
};

// The context after the template text `s` that starts in `c`, or why the text cannot be placed.
std::expected<Context, std::string> AfterText(Context c, std::string_view s);

// The context two branches of a conditional agree on, if any.
std::optional<Context> Join(const Context& a, const Context& b);

// The context a value printed in `c` actually starts in: a value right after "=" is an
// unquoted attribute value.
Context Nudge(const Context& c);

std::string Describe(const Context& c);

}  // namespace html::detail
