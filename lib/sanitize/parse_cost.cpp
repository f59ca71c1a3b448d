/*
 * Decides whether HTML is cheap enough to parse: a model of the tree builder estimates depth and
 * steps, which are held against a fixed depth and a step limit that grows with the input's length.
 */
#include "sanitize/internal/parse_cost.h"

#include "sanitize/internal/ascii.h"
#include "sanitize/internal/tree_model.h"

namespace sanitize {
namespace {

// Whether SVG, MathML or a CDATA section may appear, by a look at the bytes alone.
bool mentionsForeignContent(std::string_view html) {
  for (std::size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
    // A prefix is enough, so "<svgx>" counts too.
    const std::string_view rest = html.substr(at + 1);
    if (EqualsCaseless(rest.substr(0, 3), "svg") || EqualsCaseless(rest.substr(0, 4), "math") ||
        rest.starts_with("![CDATA[")) {
      return true;
    }
  }
  return false;
}

}  // namespace

ParseCost EstimateParseCost(std::string_view html, const ParseCost& limit) {
  return TreeModel(html, limit).Run();
}

ParseCost ParseCostLimit(std::size_t bytes) {
  return {.depth = kMaxDepth, .steps = kBaseSteps + kStepsPerByte * bytes};
}

bool IsCheapToParse(std::string_view html) {
  const ParseCost limit = ParseCostLimit(html.size());
  const ParseCost cost = EstimateParseCost(html, limit);
  // An expected abort rules content out before size or cost is looked at.
  if (cost.aborts) return false;
  // Without a complete estimate, length and a byte search decide instead.
  if (!cost.followed) return html.size() <= kSmallContent && !mentionsForeignContent(html);
  return cost.depth <= limit.depth && cost.steps <= limit.steps;
}

}  // namespace sanitize
