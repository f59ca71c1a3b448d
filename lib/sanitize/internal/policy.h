#pragma once

#include <gumbo.h>

#include <string>
#include <string_view>

namespace sanitize {

enum class Treatment {
  kKeep,    // rebuilt, with only the attributes allowed below
  kUnwrap,  // left out, its children kept
  kDrop,    // left out with everything inside it
};

Treatment TreatmentOf(const GumboElement& element);

// The URL as a browser reads it: leading and trailing C0 controls and spaces stripped, tabs,
// line feeds and carriage returns removed.
std::string CleanUrl(std::string_view value);

// Whether a cleaned URL names http, https or mailto (any case); relative URLs do not count.
bool IsLinkUrl(std::string_view url);

// Whether a cleaned URL names http or https.
bool IsImageUrl(std::string_view url);

// A width or height: decimal digits only.
bool IsDimension(std::string_view value);

// The rel every kept link gets.
inline constexpr std::string_view kLinkRel = "nofollow noopener noreferrer";

}  // namespace sanitize
