#pragma once

// The escapers the engine applies to printed values, one per page context. They are public so
// that code building markup by hand escapes exactly as templates do. Each appends to `out`.
// Invalid UTF-8 in an input becomes U+FFFD (one per bad byte) in every escaper whose output is
// text; URL escapers percent-encode the raw bytes instead.

#include <string>
#include <string_view>

#include "html/value.h"

namespace html {

// Text, RCDATA and quoted attribute values: & < > " ' as entities, NUL as U+FFFD.
void EscapeText(std::string_view s, std::string& out);
// Unquoted attribute values: as EscapeText, plus white space, = and ` as entities.
void EscapeUnquotedAttr(std::string_view s, std::string& out);

// True when the URL is relative or its scheme is http, https, mailto or tel (any case).
bool IsSafeUrl(std::string_view url);
inline constexpr std::string_view kUnsafeUrl = "about:invalid#unsafe";
// A whole URL from outside: kUnsafeUrl for a disallowed scheme, else as EscapeUrl.
void EscapeSafeUrl(std::string_view url, std::string& out);
// Part of a URL before its query: percent-encodes what a URL may not hold (keeps %, reserved
// and unreserved characters except ' ( )).
void EscapeUrl(std::string_view s, std::string& out);
// Inside a query or fragment: percent-encodes everything but unreserved characters.
void EscapeUrlComponent(std::string_view s, std::string& out);
// A srcset list: each comma-separated candidate's URL as EscapeSafeUrl; a candidate with a
// descriptor other than a width or density becomes kUnsafeUrl.
void EscapeSrcset(std::string_view s, std::string& out);
// What an SVG animation (to, from, by) writes into the attribute it animates, which may be a
// link's href: kUnsafeUrl for a disallowed scheme, else kept as is. The value is checked
// wherever it is printed, so a value that continues the template's text is checked too.
void EscapeAnimationValue(std::string_view s, std::string& out);
// An SVG animation's values list: each ";"-separated item as EscapeAnimationValue.
void EscapeAnimationValues(std::string_view s, std::string& out);

// The value as a JavaScript expression: JSON with < > & ' U+2028 U+2029 as \uXXXX; numbers,
// booleans and null padded with spaces so they never fuse with neighbouring tokens.
void AppendJsValue(const Value& v, std::string& out);
// Content of a JavaScript string ('...' or "..."), or of a template literal when
// `templateLiteral` (then ` and $ too): specials as \uXXXX.
void EscapeJsString(std::string_view s, std::string& out, bool templateLiteral = false);
// Content of a regular expression literal, matching the text literally.
void EscapeJsRegexp(std::string_view s, std::string& out);

// A CSS value outside strings: kept if it is letters, digits, space and # % . , _ + - only,
// otherwise "unsafe".
void EscapeCssValue(std::string_view s, std::string& out);
// Content of a CSS string: everything but letters, digits, space and _ . , - as \hex escapes.
void EscapeCssString(std::string_view s, std::string& out);

// The language's html, js and urlquery functions, which escape other characters than the
// page's own escapers and spell them otherwise (as Go's text/template does).
void EscapeHtmlFunc(std::string_view s, std::string& out);
void EscapeJsFunc(std::string_view s, std::string& out);
void EscapeUrlqueryFunc(std::string_view s, std::string& out);

}  // namespace html
