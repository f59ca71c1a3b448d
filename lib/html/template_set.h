#pragma once

// A set of HTML templates with contextual autoescaping.
//
// Language (Go's text/template family, lib/template). Outside actions, text is copied. Actions:
//   {{/* comment */}}                    {{- x}} / {{x -}} trim the white space before / after
//   {{PIPELINE}}                         print the value, escaped for its place in the page
//   {{define "name"}}...{{end}}          a named definition (top level of a file only)
//   {{block "name" PIPELINE}}...{{end}}  define "name" and invoke it here
//   {{template "name"}}  {{template "name" PIPELINE}}
//   {{if P}}...{{else if P}}...{{else}}...{{end}}     ({{else with P}} chains too)
//   {{with P}}...{{else}}...{{end}}      dot is P's value inside
//   {{range P}}...{{else}}...{{end}}  {{range $e := P}}  {{range $i, $e := P}}
//       over lists (index, element), maps (key, element, keys in byte order) and integers
//       (0 to n-1); {{break}} and {{continue}} inside
//   {{$x := P}}  {{$x = P}}              variables live to the end of their block
// Arguments: . .Field .a.b $ $x $x.Field (P) (P).Field and literals: "text" with Go's escapes,
// `raw text`, 'c' (its code point), integers (12 0377 0o17 0x1F 0b101 1_000), floats (1.5 1e3
// .5 0x1.ep+2), true, false, nil. A number written as a float is a float. Times, months and
// weekdays have methods: .CreatedAt.Year, .CreatedAt.Format "02.01.2006" (a chain's last name
// takes the command's arguments). `A | f b` calls `f b A`. Functions: and or not len index slice
// eq ne lt le gt ge print printf println html js urlquery call, with Go's rules and error texts.
// Truth: false, 0, nil, "" and empty lists and maps are false. A missing map key is nil and
// prints nothing (print writes <nil>); an unknown record field, or a field of a nil the data
// holds, is an error.
//
// Escaping is decided when the set is built, as Go's html/template decides it: every
// definition is analysed as a page of its own (starting in HTML text), and each {{template}}
// call is analysed in the caller's context, one analysed copy per definition and context. Each
// print action then has its chain of escapers (see internal/escape.h): HTML text and RCDATA,
// attribute names and quoted and unquoted values, URLs (scheme filter, percent-encoding, query
// parts as components), srcset, JavaScript values, strings, template literals and regexps (in
// <script> and on* attributes), CSS values and strings (in <style> and style attributes); inside
// comments a value prints nothing. Template text is written as the analysis read it: comments are
// left out and a "<" that opens no tag is written &lt;. Markup values are inserted raw in HTML text
// only. A value right after "=" in a tag is written as a double-quoted attribute value. A trailing
// html or urlquery takes the place of the page escaper it is equivalent to. Branches ending in
// different contexts and definitions ending inside a tag or an attribute are errors of the set;
// a definition that ends inside a script, a style, RCDATA or a comment cannot be rendered as a
// page.

#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "template/error.h"
#include "template/set.h"
#include "template/value.h"

namespace html {

// Immutable once built; copies share the parsed set and render from any number of threads.
class TemplateSet {
 public:
  // The set of the files' definitions (see tmpl::detail::ParseSet), each analysed as above.
  static std::expected<TemplateSet, tmpl::Error> Parse(std::span<const tmpl::SourceFile> files);
  // Reads the files, then Parse.
  static std::expected<TemplateSet, tmpl::Error> ParseFiles(std::span<const std::string> paths);

  // Appends the named definition rendered with `data` to `out`; on failure `out` is left as it
  // was.
  std::expected<void, tmpl::Error> Render(std::string_view name, const tmpl::Value& data,
                                          std::string& out) const;
  bool Has(std::string_view name) const;

 private:
  struct Impl;
  explicit TemplateSet(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<const Impl> impl_;
};

}  // namespace html
