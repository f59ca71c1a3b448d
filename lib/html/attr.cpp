/*
 * Decides how the value of an HTML attribute has to be treated, judging by the attribute's name,
 * and whether a script's type means its content is read as JavaScript. AttrContentOf strips a
 * prefix from the name, looks the rest up in a sorted constant table and falls back on patterns
 * for names the table lacks. The context tracker's attrOf turns that answer into the state in
 * which the value is parsed. IsJsMimeType is asked later, when the quoted or unquoted type value
 * ends, and a false answer makes the script's content plain text. Nothing here keeps state between
 * calls.
 */
#include "html/internal/attr.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "template/chars.h"

namespace html::detail {
namespace {

using Entry = std::pair<std::string_view, AttrContent>;

// The attributes of HTML5, and HTML4's URI-typed ones, by name in byte order. An attribute that
// changes how other content is read, or what a request sends, is unsafe. Event handlers are left
// out: every on* name is script.
constexpr std::array<Entry, 113> kAttrs = {{
    {"accept", AttrContent::kPlain},       {"accept-charset", AttrContent::kUnsafe},
    {"action", AttrContent::kUrl},         {"alt", AttrContent::kPlain},
    {"archive", AttrContent::kUrl},        {"async", AttrContent::kUnsafe},
    {"autocomplete", AttrContent::kPlain}, {"autofocus", AttrContent::kPlain},
    {"autoplay", AttrContent::kPlain},     {"background", AttrContent::kUrl},
    {"border", AttrContent::kPlain},       {"challenge", AttrContent::kUnsafe},
    {"charset", AttrContent::kUnsafe},     {"checked", AttrContent::kPlain},
    {"cite", AttrContent::kUrl},           {"class", AttrContent::kPlain},
    {"classid", AttrContent::kUrl},        {"codebase", AttrContent::kUrl},
    {"cols", AttrContent::kPlain},         {"colspan", AttrContent::kPlain},
    {"content", AttrContent::kUnsafe},     {"contenteditable", AttrContent::kPlain},
    {"contextmenu", AttrContent::kPlain},  {"controls", AttrContent::kPlain},
    {"coords", AttrContent::kPlain},       {"crossorigin", AttrContent::kUnsafe},
    {"data", AttrContent::kUrl},           {"datetime", AttrContent::kPlain},
    {"default", AttrContent::kPlain},      {"defer", AttrContent::kUnsafe},
    {"dir", AttrContent::kPlain},          {"dirname", AttrContent::kPlain},
    {"disabled", AttrContent::kPlain},     {"draggable", AttrContent::kPlain},
    {"dropzone", AttrContent::kPlain},     {"enctype", AttrContent::kUnsafe},
    {"for", AttrContent::kPlain},          {"form", AttrContent::kUnsafe},
    {"formaction", AttrContent::kUrl},     {"formenctype", AttrContent::kUnsafe},
    {"formmethod", AttrContent::kUnsafe},  {"formnovalidate", AttrContent::kUnsafe},
    {"formtarget", AttrContent::kPlain},   {"headers", AttrContent::kPlain},
    {"height", AttrContent::kPlain},       {"hidden", AttrContent::kPlain},
    {"high", AttrContent::kPlain},         {"href", AttrContent::kUrl},
    {"hreflang", AttrContent::kPlain},     {"http-equiv", AttrContent::kUnsafe},
    {"icon", AttrContent::kUrl},           {"id", AttrContent::kPlain},
    {"ismap", AttrContent::kPlain},        {"keytype", AttrContent::kUnsafe},
    {"kind", AttrContent::kPlain},         {"label", AttrContent::kPlain},
    {"lang", AttrContent::kPlain},         {"language", AttrContent::kUnsafe},
    {"list", AttrContent::kPlain},         {"longdesc", AttrContent::kUrl},
    {"loop", AttrContent::kPlain},         {"low", AttrContent::kPlain},
    {"manifest", AttrContent::kUrl},       {"max", AttrContent::kPlain},
    {"maxlength", AttrContent::kPlain},    {"media", AttrContent::kPlain},
    {"mediagroup", AttrContent::kPlain},   {"method", AttrContent::kUnsafe},
    {"min", AttrContent::kPlain},          {"multiple", AttrContent::kPlain},
    {"name", AttrContent::kPlain},         {"novalidate", AttrContent::kUnsafe},
    {"open", AttrContent::kPlain},         {"optimum", AttrContent::kPlain},
    {"pattern", AttrContent::kUnsafe},     {"placeholder", AttrContent::kPlain},
    {"poster", AttrContent::kUrl},         {"preload", AttrContent::kPlain},
    {"profile", AttrContent::kUrl},        {"pubdate", AttrContent::kPlain},
    {"radiogroup", AttrContent::kPlain},   {"readonly", AttrContent::kPlain},
    {"rel", AttrContent::kUnsafe},         {"required", AttrContent::kPlain},
    {"reversed", AttrContent::kPlain},     {"rows", AttrContent::kPlain},
    {"rowspan", AttrContent::kPlain},      {"sandbox", AttrContent::kUnsafe},
    {"scope", AttrContent::kPlain},        {"scoped", AttrContent::kPlain},
    {"seamless", AttrContent::kPlain},     {"selected", AttrContent::kPlain},
    {"shape", AttrContent::kPlain},        {"size", AttrContent::kPlain},
    {"sizes", AttrContent::kPlain},        {"span", AttrContent::kPlain},
    {"spellcheck", AttrContent::kPlain},   {"src", AttrContent::kUrl},
    {"srcdoc", AttrContent::kHtml},        {"srclang", AttrContent::kPlain},
    {"srcset", AttrContent::kSrcset},      {"start", AttrContent::kPlain},
    {"step", AttrContent::kPlain},         {"style", AttrContent::kCss},
    {"tabindex", AttrContent::kPlain},     {"target", AttrContent::kPlain},
    {"title", AttrContent::kPlain},        {"type", AttrContent::kUnsafe},
    {"usemap", AttrContent::kUrl},         {"value", AttrContent::kUnsafe},
    {"width", AttrContent::kPlain},        {"wrap", AttrContent::kPlain},
    {"xmlns", AttrContent::kUrl},
}};

// The binary search in AttrContentOf relies on this order: a misplaced "style" could be missed and
// fall through to plain. The check also catches an array size above the number of entries, because
// the empty names that fill the tail sort before "xmlns".
static_assert(std::ranges::is_sorted(kAttrs, {}, &Entry::first));

// Case-sensitive, so it relies on the name having been lower-cased by the caller.
bool contains(std::string_view s, std::string_view piece) {
  return s.find(piece) != std::string_view::npos;
}

}  // namespace

// Expects a lower-case name, as every comparison here is by exact bytes. The order of the steps
// matters: the table wins over the patterns, so "srcset" and "srcdoc" keep their own kinds
// although they contain "src".
AttrContent AttrContentOf(std::string_view lowerName) {
  std::string_view name = lowerName;
  // The hyphen keeps the real attribute "data" out of this branch; the table lists it as a URL.
  // The stripped name meets all the later rules too, so "data-onclick" becomes "onclick" and
  // counts as script.
  if (name.starts_with("data-")) {
    // A custom attribute is judged by the rest of its name, so data-href is a URL.
    name.remove_prefix(5);
  } else if (const std::size_t colon = name.find(':'); colon != std::string_view::npos) {
    // Tested before the prefix is dropped: "xmlns:svg" would otherwise be looked up as "svg" and
    // come out plain, though a namespace declaration holds a URL.
    if (name.substr(0, colon) == "xmlns") return AttrContent::kUrl;
    name.remove_prefix(colon + 1);  // svg:href and xlink:href are hrefs
  }
  const auto* it = std::ranges::lower_bound(kAttrs, name, {}, &Entry::first);
  // lower_bound gives the first entry not less than the name, which may be a different one or the
  // end. "hrefs", for example, lands on "http-equiv", so the names still have to be compared.
  if (it != kAttrs.end() && it->first == name) return it->second;
  // An SVG <animate> or <set> writes these into the attribute it animates, which may be a
  // link's href.
  if (name == "values") return AttrContent::kAnimValues;
  // In SVG each of these holds one value while "values" holds a list, hence the separate kinds.
  if (name == "to" || name == "from" || name == "by") return AttrContent::kAnimValue;
  // A prefix test, so an unknown name such as "one" is treated as script as well. No table entry
  // starts with "on", and standing before the URL test makes "onsrc" script rather than a URL.
  if (name.starts_with("on")) return AttrContent::kJs;
  // Custom attributes that hold addresses tend to say so in their names (g:tweetUrl).
  if (contains(name, "src") || contains(name, "uri") || contains(name, "url")) {
    return AttrContent::kUrl;
  }
  // A name that nothing above recognises is plain; the unsafe kind comes from the table alone.
  return AttrContent::kPlain;
}

// Takes the type value as written, parameters included: "Text/JavaScript; charset=utf-8" is cut to
// "Text/JavaScript" and matches, while "text/template" does not.
bool IsJsMimeType(std::string_view type) {
  // Trimmed as Go's strings.TrimSpace trims ASCII: HTML's white space and vertical tab.
  const auto space = [](char c) { return tmpl::chars::IsHtmlSpace(c) || c == '\v'; };
  // Without a ";" find returns npos and substr keeps the whole value. Cutting before trimming also
  // removes white space in front of the semicolon, so "module ; x" ends as "module".
  type = type.substr(0, type.find(';'));
  while (!type.empty() && space(type.front())) type.remove_prefix(1);
  while (!type.empty() && space(type.back())) type.remove_suffix(1);
  // Wider than what a browser would run: the JSON types are here because a true answer keeps the
  // element a script, whose content is then parsed by the JavaScript rules.
  static constexpr std::array<std::string_view, 20> kJsTypes = {
      "",
      "application/ecmascript",
      "application/javascript",
      "application/json",
      "application/ld+json",
      "application/x-ecmascript",
      "application/x-javascript",
      "module",
      "text/ecmascript",
      "text/javascript",
      "text/javascript1.0",
      "text/javascript1.1",
      "text/javascript1.2",
      "text/javascript1.3",
      "text/javascript1.4",
      "text/javascript1.5",
      "text/jscript",
      "text/livescript",
      "text/x-ecmascript",
      "text/x-javascript",
  };
  // The whole type must match, so "application/json5" is refused. The scan is linear, and the
  // order of the list carries no meaning.
  return std::ranges::any_of(
      kJsTypes, [&](std::string_view t) { return tmpl::chars::EqualsIgnoreCase(type, t); });
}

}  // namespace html::detail
