// Feeds arbitrary bytes to the sanitizer and checks, by parsing its output again, that only
// allowed elements and attributes come out, and that content the parse estimate lets through
// parses into a tree no deeper than it estimated.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "sanitize/internal/fragment.h"
#include "sanitize/internal/parse_cost.h"
#include "sanitize/internal/policy.h"
#include "sanitize/sanitize.h"

namespace {

void require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "sanitize_fuzz: %s\n", what);
    std::abort();
  }
}

bool isCleanUrl(const char* value) { return sanitize::CleanUrl(value) == value; }

void checkAttributes(const GumboElement& element) {
  const GumboVector& attributes = element.attributes;
  for (unsigned i = 0; i < attributes.length; ++i) {
    const auto& attribute = *static_cast<const GumboAttribute*>(attributes.data[i]);
    const std::string_view name = attribute.name;
    const char* value = attribute.value;
    if (element.tag == GUMBO_TAG_A && name == "href") {
      require(isCleanUrl(value) && sanitize::IsLinkUrl(value), "unsafe link");
    } else if (element.tag == GUMBO_TAG_A && name == "rel") {
      require(value == sanitize::kLinkRel, "link without its rel");
    } else if (element.tag == GUMBO_TAG_IMG && name == "src") {
      require(isCleanUrl(value) && sanitize::IsImageUrl(value), "unsafe image source");
    } else if (element.tag == GUMBO_TAG_IMG && (name == "width" || name == "height")) {
      require(sanitize::IsDimension(value), "image size not a number");
    } else {
      require(element.tag == GUMBO_TAG_IMG && name == "alt", "attribute not allowed");
    }
  }
}

void checkSafe(const std::string& markup) {
  const sanitize::Fragment fragment(markup);
  std::vector<const GumboVector*> pending{&fragment.Nodes()};
  while (!pending.empty()) {
    const GumboVector& nodes = *pending.back();
    pending.pop_back();
    for (unsigned i = 0; i < nodes.length; ++i) {
      const auto& node = *static_cast<const GumboNode*>(nodes.data[i]);
      if (node.type == GUMBO_NODE_TEXT || node.type == GUMBO_NODE_WHITESPACE) continue;
      require(node.type == GUMBO_NODE_ELEMENT, "comment, CDATA or template in the output");
      require(sanitize::TreatmentOf(node.v.element) == sanitize::Treatment::kKeep,
              "element not allowed");
      checkAttributes(node.v.element);
      pending.push_back(&node.v.element.children);
    }
  }
}

void checkEstimate(const std::string& content) {
  if (!sanitize::IsCheapToParse(content)) return;
  const sanitize::ParseCost cost =
      sanitize::EstimateParseCost(content, sanitize::ParseCostLimit(content.size()));
  if (cost.followed)
    require(sanitize::TreeDepth(sanitize::Fragment(content)) <= cost.depth,
            "tree deeper than estimated");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string content(reinterpret_cast<const char*>(data), size);
  checkEstimate(content);
  const std::string plain = sanitize::ArticleContent(content).Str();
  checkSafe(plain);
  checkSafe(sanitize::ArticleContentWithBreaks(content).Str());
  // Unwrapping can leave trees that HTML parses differently (a heading inside a heading), so a
  // second pass may still move markup; after it nothing moves.
  const std::string twice = sanitize::ArticleContent(plain).Str();
  require(sanitize::ArticleContent(twice).Str() == twice, "not settled after two passes");
  if (content.find_first_of("<&") == std::string::npos) {
    // Text alone: the no-parse path must read it as the parser does.
    require(sanitize::ArticleContent(content + "<b></b>").Str() == plain + "<b></b>",
            "text read differently beside markup");
  }
  return 0;
}
