#pragma once

// The HTML state machine of the escaping analysis: where in a page a point of a template is,
// and how literal template text moves that point. Only template text (trusted) is scanned;
// printed values never are. The examples below mark with ^ where each state holds.

#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace html::detail {

enum class State : std::uint8_t {
  kText,            // outside tags, comments and special elements: "<p>^Hello^</p>"
  kTagName,         // a tag name the text ends in, which what follows may continue: "<h^^{{.}}>"
  kTag,             // in a tag where an attribute may start: "<input^ ^checked>"
  kAttrName,        // inside an attribute name: " ^name^= value"
  kAfterName,       // after a name, before any "=": " name^ ^= value"
  kBeforeValue,     // after "=", before the value: " name=^ ^value"
  kHtmlCmt,         // "<!--^ comment ^-->"
  kRcdata,          // title and textarea content: "<title>^Home^</title>"
  kAttr,            // a value of plain text: "title=\"^Hello^\""
  kUrl,             // a URL value: "href=\"^/a?b#c^\""
  kMetaContent,     // a meta element's content: "<meta content=\"^5; url=/x^\">"
  kMetaContentUrl,  // the URL in it: "<meta content=\"5; url=^/x^\">"
  kSrcset,          // "srcset=\"^a.png 1x, b.png 2x^\""
  kSrcdocMarkup,    // a frame's document after markup of the template: "srcdoc=\"<p ^x^>\""
  kAnimValue,       // an SVG animation's to, from or by: "<set to=\"^/x^\">"
  kAnimValues,      // an SVG animation's values: "<animate values=\"^/a;/b^\">"
  kJs,              // script outside literals: "<script>^x = 1^</script>", "onclick=\"^f()^\""
  kJsDqStr,         // "x = \"^text^\""
  kJsSqStr,         // "x = '^text^'"
  kJsTmplLit,       // "x = `^text ${y} text^`", outside the ${...}
  kJsRegexp,        // "x = /^a+b^/"
  kJsBlockCmt,      // "/*^ comment ^*/"
  kJsLineCmt,       // "//^ comment^" up to the end of the line, and after "#!"
  kJsHtmlOpenCmt,   // "<!--^ comment^" up to the end of the line, as scripts read it
  kJsHtmlCloseCmt,  // "-->^ comment^" up to the end of the line
  kCss,             // "<style>^p { color: red }^</style>", "style=\"^color: red^\""
  kCssDqStr,        // "content: \"^text^\""
  kCssSqStr,        // "content: '^text^'"
  kCssDqUrl,        // "url(\"^/a.png^\")"
  kCssSqUrl,        // "url('^/a.png^')"
  kCssUrl,          // "url(^/a.png^)"
  kCssBlockCmt,     // "/*^ comment ^*/"
  kCssLineCmt,      // "//^ comment^" up to the end of the line
  kDead,            // after {{break}} or {{continue}}, where nothing of the branch runs
};

// How the attribute value being read ends.
enum class Delim : std::uint8_t { kNone, kDoubleQuote, kSingleQuote, kSpaceOrTagEnd };
// Where in a URL: at its start (a scheme could still come), before the query, in the query or
// fragment, or unknown after branches that end in different parts.
enum class UrlPart : std::uint8_t { kNone, kPreQuery, kQueryOrFrag, kUnknown };
// Whether a "/" in JavaScript would start a regular expression or divide.
enum class JsCtx : std::uint8_t { kRegexp, kDivOp, kUnknown };
// The element whose start tag or special content the point is in.
enum class Element : std::uint8_t { kNone, kScript, kStyle, kTextarea, kTitle, kMeta };
// The attribute whose name or value the point is in, by what its value holds.
enum class Attr : std::uint8_t {
  kNone,
  kScript,
  kScriptType,  // type of a <script>: a type that is not JavaScript makes its body text
  kStyle,
  kUrl,
  kSrcset,
  kMetaContent,
  kAnimValue,
  kAnimValues,
  kSrcdoc,  // an <iframe>'s document, as HTML
};

// Template literals nested in the ${...} of template literals, up to this depth.
inline constexpr std::size_t kMaxTmplNesting = 8;

struct Context {
  State state = State::kText;
  Delim delim = Delim::kNone;
  UrlPart urlPart = UrlPart::kNone;
  JsCtx jsCtx = JsCtx::kRegexp;
  Attr attr = Attr::kNone;
  Element element = Element::kNone;
  // Open ${...} of template literals, innermost last, each with the "{" opened inside it and
  // not yet closed; entries past tmplDepth stay zero.
  std::uint8_t tmplDepth = 0;
  std::array<std::uint8_t, kMaxTmplNesting> braces{};
  // In kAttrName: the name as the template's text spells it so far, lower case, so that text
  // after an action that prints nothing goes on with it ("s{{$x := 1}}rcdoc" is srcdoc). Empty
  // when a value is part of the name, which is then not known.
  std::string attrName{};
  // The characters the template's next text may not start with: a token of script or style
  // that the text ended in would go on with them, and a browser reads the two texts as one
  // where an action between them prints nothing ("ret{{$x := 1}}urn"). A printed value clears
  // it: its escaper decides what it may make with the text before it.
  std::uint16_t glue = 0;

  bool operator==(const Context&) const = default;
  auto operator<=>(const Context&) const = default;
};

// Places the template text `text` at `c`: returns the context after it, or why it cannot be
// placed, and sets `written` to the text as the page gets it (comments left out, a "<" that
// starts no tag written as "&lt;", ...).
std::expected<Context, std::string> PlaceText(Context c, std::string_view text,
                                              std::string& written);

// The context a value printed at `c` starts in: where an attribute may start, the value is an
// attribute name; right after "=", it is an unquoted value.
Context Nudge(Context c);

// The context two branches that end in `a` and `b` continue in, if they can be joined: equal
// but for the place in a URL, the regexp-or-division question or the text of an attribute name
// (which become unknown), after nudging, or where one branch ended in {{break}} or
// {{continue}}. The glue of either holds after them.
std::optional<Context> Join(const Context& a, const Context& b);

bool IsComment(State s);
// In a start tag: between attributes, in a name, or in a plain text value.
bool IsInTag(State s);

std::string Describe(const Context& c);

}  // namespace html::detail
