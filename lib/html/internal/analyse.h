#pragma once

// The escaping analysis run when a set is built: every definition is placed in the page with
// the HTML state machine, and every print action of every analysed copy gets its escaper.

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "template/error.h"
#include "template/exec.h"
#include "template/set.h"
#include "template/tree.h"

namespace html::detail {

using tmpl::Error;
using tmpl::Value;
using tmpl::detail::Command;
using tmpl::detail::Definition;
using tmpl::detail::Definitions;
using tmpl::detail::Evaluate;
using tmpl::detail::Func;
using tmpl::detail::Node;
using tmpl::detail::NodeKind;
using tmpl::detail::Operand;
using tmpl::detail::Pipeline;

// The escapers a printed value passes through, in order. The first gets the value itself (so it
// can tell trusted markup from text); the others get the text the one before wrote.
enum class Escaper : std::uint8_t {
  kHtml,          // HTML text: markup raw, everything else entity-escaped
  kRcdata,        // title and textarea content: entity-escaped, markup too
  kAttr,          // a quoted attribute value
  kUnquotedAttr,  // an unquoted attribute value: white space and = ` too
  kAttrName,      // where an attribute name may start: plain names only
  kTagNamePart,   // going on with a tag name: digits only
  kComment,       // inside a comment: prints nothing
  kUrlFilter,     // at the start of a URL: only safe schemes
  kUrlNormalizer,
  kUrlEscaper,  // in a query or fragment
  kSrcset,
  kAnimValue,
  kAnimValues,
  kJsValue,
  kJsString,
  kJsTemplate,
  kJsRegexp,
  kCssValue,
  kCssString,
  kHtmlFunc,      // a pipeline's own html, standing in for its equivalent
  kUrlqueryFunc,  // a pipeline's own urlquery, standing in for its equivalent
};

struct PrintPlan {
  static constexpr std::size_t kMaxEscapers = 4;

  // kWithoutLastCommand where the last command is a predefined escaper (html, urlquery) the
  // plan applies in place of its own.
  Evaluate evaluate = Evaluate::kWholePipeline;
  std::uint8_t count = 1;
  std::array<Escaper, kMaxEscapers> escapers{Escaper::kHtml};
  // A value right after "=" is written as a quoted value, so it can neither be empty nor run
  // into the next attribute.
  bool addQuotes = false;
  // The template's text of the attribute name a kAttrName value goes on with, lower case
  // ("data-" in "data-{{.}}"): the filter judges the name whole.
  std::string attrNamePrefix;

  void Append(Escaper e) { escapers[count++] = e; }
  std::span<const Escaper> Chain() const { return {escapers.data(), count}; }
};

// One definition analysed for one starting context: the language runs it with its texts as
// written into the page, and each print action escaped as its plan says.
struct Instance : tmpl::detail::Instance {
  std::vector<PrintPlan> plans;  // by Node::slot of the print actions
};

struct Analysed {
  std::vector<std::unique_ptr<Instance>> instances;
  // Every definition analysed as a page of its own, starting in HTML text.
  std::map<std::string, const Instance*, std::less<>> entries;
  // Why an entry cannot be rendered as a page: it ends inside a script, a style, RCDATA or a
  // comment. It may still be called from a place where that is the right place to end.
  std::map<std::string, std::string, std::less<>> unfinished;

  // The instance to render `name` as a page with, or why there is none.
  std::expected<const Instance*, Error> Entry(std::string_view name) const;
};

std::expected<Analysed, Error> Analyse(const Definitions& defs);

}  // namespace html::detail
