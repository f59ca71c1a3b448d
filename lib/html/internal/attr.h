#pragma once

// What the value of an HTML attribute holds, judged by the attribute's name, and which script
// types hold JavaScript. The escaping analysis picks the state an attribute value starts in from
// these; the attribute-name filter refuses every name that is not plain.

#include <cstdint>
#include <string_view>

namespace html::detail {

enum class AttrContent : std::uint8_t {
  kPlain,
  kUnsafe,  // changes how other content or a request is read (charset, rel, type, value, ...)
  kUrl,
  kCss,
  kJs,
  kSrcset,
  kHtml,        // srcdoc
  kAnimValue,   // to, from and by of an SVG animation: one value written into another attribute
  kAnimValues,  // values of an SVG animation: a ";"-separated list of such values
};

// `lowerName` is the attribute's name in lower case. data- and namespace prefixes are looked
// through ("data-src", "xlink:href"); an xmlns: prefix is a URL; an unknown on* name is script;
// a custom name containing "src", "uri" or "url" is a URL.
AttrContent AttrContentOf(std::string_view lowerName);

// Whether a <script type="..."> value makes its body JavaScript (or JSON, which is escaped the
// same way): compared in lower case without parameters and surrounding space; empty counts.
bool IsJsMimeType(std::string_view type);

}  // namespace html::detail
