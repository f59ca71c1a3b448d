#pragma once

#include <string>

#include "html/template_set.h"

namespace html::testing {

// Builds a set of one file "t.html" and renders it; the error text on failure.
inline std::string RenderOne(const std::string& text, const Value& data = Value()) {
  const SourceFile file{"t.html", text};
  auto set = TemplateSet::Parse({&file, 1});
  if (!set) return "ERROR " + set.error().message;
  std::string out;
  if (auto r = set->Render("t.html", data, out); !r) return "ERROR " + r.error().message;
  return out;
}

}  // namespace html::testing
