#pragma once

// The escapers the engine applies to printed values, one per page context, spelling their output
// as Go's html/template does. They are public so that code building markup by hand escapes
// exactly as templates do. Each appends to `out`.
//
// Bytes that are not valid UTF-8 are handled as Go handles them: the text, attribute, JavaScript
// string and CSS escapers copy them (a browser reads each as U+FFFD and no ASCII byte is ever
// taken into one), unquoted attribute values write each as &#xfffd;, JSON as \ufffd and the URL
// escapers percent-encode them.

#include <string>
#include <string_view>

#include "template/value.h"

namespace html {

// What a filter writes in place of a value it refuses: a token that means nothing in any
// context and is easy to search for.
inline constexpr std::string_view kFilterFailsafe = "ZgotmplZ";
// What a URL filter writes in place of a URL with an unsafe scheme: a fragment going nowhere.
inline constexpr std::string_view kUnsafeUrl = "#ZgotmplZ";

// HTML text, RCDATA and quoted attribute values: " & ' + < > as entities, NUL as U+FFFD.
void EscapeText(std::string_view s, std::string& out);
// Trusted markup in RCDATA (title, textarea): as EscapeText, but & is kept, so the markup's
// entities still read as the characters they stand for.
void EscapeMarkupInRcdata(std::string_view markup, std::string& out);
// Trusted markup in a quoted attribute value: its text only (tags, comments, and script and
// style bodies left out, as Go's stripTags finds them), then as EscapeMarkupInRcdata.
void EscapeMarkupInAttr(std::string_view markup, std::string& out);
// Unquoted attribute values: as EscapeText, plus white space, = and ` as entities, NUL, invalid
// UTF-8 and Unicode noncharacters as &#x..;. An empty value, which would leave the attribute
// without one, becomes kFilterFailsafe. Trusted markup has its tags stripped and & kept.
void EscapeUnquotedAttr(std::string_view s, bool markup, std::string& out);
// Where an attribute name may start: the name lower-cased when it is letters, digits and "-"
// and names a plain attribute; kFilterFailsafe when it is empty, holds anything else, or names
// an attribute whose value is code, a style, a URL or otherwise not plain text.
void FilterAttrName(std::string_view s, std::string& out);
// Going on with an attribute name whose start `before` the template's text holds ("data-" in
// "data-{{.}}"): as FilterAttrName, with the name judged whole, so that "h" and "ref" make no
// href.
void FilterAttrNameAfter(std::string_view before, std::string_view s, std::string& out);
// Going on with a tag name ("<h{{.Level}}>"): the value when it is digits, which can make no
// element with content of its own (script, style, textarea, ...); kFilterFailsafe otherwise.
void FilterTagNamePart(std::string_view s, std::string& out);

// True when the URL is relative or its scheme is http, https, mailto or tel (any case). The
// scheme is what comes before the first ":" when no "/" comes before it.
bool IsSafeUrl(std::string_view url);
// The start of a URL: kept when IsSafeUrl, else kUnsafeUrl.
void FilterUrl(std::string_view url, std::string& out);
// Part of a URL before its query: percent-encodes (lower-case hex) what a URL may not hold,
// keeping reserved and unreserved characters and a % that starts an escape.
void EscapeUrl(std::string_view s, std::string& out);
// Inside a query or fragment: percent-encodes everything but letters, digits and - . _ ~.
void EscapeUrlComponent(std::string_view s, std::string& out);
// A srcset list: each comma-separated candidate's URL filtered and normalised, its descriptor
// kept; a candidate whose URL is unsafe or whose descriptor holds anything but letters, digits
// and white space becomes kUnsafeUrl.
void EscapeSrcset(std::string_view s, std::string& out);
// What an SVG animation (to, from, by) writes into the attribute it animates, which may be a
// link's href: kUnsafeUrl for a disallowed scheme, else kept as is. The value is checked
// wherever it is printed, so a value that continues the template's text is checked too.
void EscapeAnimationValue(std::string_view s, std::string& out);
// An SVG animation's values list: each ";"-separated item as EscapeAnimationValue.
void EscapeAnimationValues(std::string_view s, std::string& out);

// The value as a JavaScript expression: its compact JSON (records and maps as objects, lists as
// arrays, times as RFC 3339 strings, a month or weekday by name at the top and by number
// inside), with < > & U+2028 U+2029 as \uXXXX, padded with a space on each side when it starts
// or ends like an identifier or number. A value JSON cannot hold (NaN, an infinity) writes the
// error in a comment followed by null.
void AppendJsValue(const tmpl::Value& v, std::string& out);
// Content of a JavaScript string ('...' or "..."), or of a template literal when
// `templateLiteral` (then $ { } too): quotes, HTML specials, + / \ ` and controls escaped.
void EscapeJsString(std::string_view s, std::string& out, bool templateLiteral = false);
// Content of a regular expression literal, matching the text literally; "(?:)" for an empty
// text, which would otherwise start a comment.
void EscapeJsRegexp(std::string_view s, std::string& out);

// A CSS value outside strings: its CSS escapes decoded, and kept unless it holds a character
// that could end the value or open a block, string, comment or URL, "--", or the name of a
// scripting extension (expression, -moz-binding); otherwise kFilterFailsafe.
void FilterCssValue(std::string_view s, std::string& out);
// Content of a CSS string: specials as \hex escapes, followed by a space when the escape could
// run into what comes next.
void EscapeCssString(std::string_view s, std::string& out);

}  // namespace html
