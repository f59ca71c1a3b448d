#pragma once

#include <string>

#include "html/template_set.h"

namespace html {

// The tests build the language's values.
using tmpl::Duration;
using tmpl::List;
using tmpl::Location;
using tmpl::Map;
using tmpl::Markup;
using tmpl::Month;
using tmpl::Record;
using tmpl::SourceFile;
using tmpl::Time;
using tmpl::Value;
using tmpl::Weekday;

}  // namespace html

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
