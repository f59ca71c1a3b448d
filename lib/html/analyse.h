#pragma once

// The escaping analysis run when a set is built: every definition is placed in the page with
// the HTML state machine, and every print action of every analysed copy gets its escaper.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "html/ast.h"
#include "html/error.h"

namespace html::detail {

enum class Escaper : std::uint8_t {
  kText,    // markup raw, everything else entity-escaped
  kRcdata,  // entity-escaped, markup too
  kPlain,   // printed as is, then encoded for its attribute
  kSafeUrl,
  kUrl,
  kUrlComponent,
  kSrcset,
  kAnimValue,
  kAnimValues,
  kJsValue,
  kJsString,
  kJsTemplate,
  kJsRegexp,
  kCssValue,
  kCssString,
};

// How the escaper's output is then written into the attribute value around it.
enum class AttrEncoding : std::uint8_t { kNone, kQuoted, kUnquoted };

// Which part of a print action's pipeline gives the value to escape.
enum class Evaluate : std::uint8_t {
  kWholePipeline,
  // The last command is a predefined escaper (html, urlquery) the plan applies in place of its
  // own: the value is the pipeline before it, or, when it is the only command, its arguments
  // printed as print prints them.
  kWithoutLastCommand,
};

struct PrintPlan {
  Evaluate evaluate = Evaluate::kWholePipeline;
  Escaper escaper = Escaper::kText;
  AttrEncoding attr = AttrEncoding::kNone;
  // A value right after "=" is written as a quoted value, so it can neither be empty nor run
  // into the next attribute.
  bool addQuotes = false;
};

// One definition analysed for one starting context.
struct Instance {
  const Definition* def = nullptr;
  std::vector<std::string> texts;      // by Node::slot of the texts: as written into the page
  std::vector<PrintPlan> prints;       // by Node::slot of the print actions
  std::vector<const Instance*> calls;  // by Node::slot of the template calls
};

using Definitions = std::map<std::string, std::shared_ptr<const Definition>, std::less<>>;

struct Analysed {
  std::vector<std::unique_ptr<Instance>> instances;
  // Every definition analysed as a page of its own, starting in HTML text.
  std::map<std::string, const Instance*, std::less<>> entries;
};

std::expected<Analysed, Error> Analyse(const Definitions& defs);

}  // namespace html::detail
