#pragma once

// A model of the parser's tree builder for EstimateParseCost (parse_cost.h). It keeps the two
// structures that decide both the builder's walks and the depth of the tree: the stack of open
// elements and the list of active formatting elements, with the insertion modes of a body
// fragment, tables, select and foreign (SVG and MathML) content, as Debian's gumbo 0.10.1 handles
// them: that version, for one, never leaves foreign content for an HTML start tag. It builds no
// nodes. Where the parser walks a structure, the model charges the entries it would look at. It
// gives up (followed = false) on <template>, <isindex> and MathML annotation-xml, whose parsing
// it does not follow.

#include <gumbo.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "sanitize/internal/markup_scan.h"
#include "sanitize/internal/parse_cost.h"
#include "sanitize/internal/tree_sets.h"

namespace sanitize {

// Costs, in steps of a walk (1 to 5 ns of parse here). Every parsed attribute is compared with
// the tag's earlier ones (some 7 ns a pair); an element the parser makes up (a reconstructed or
// adopted formatting element) costs about what a tag does; a foreign start tag looks up some 74
// attribute names to adjust.
inline constexpr std::uint64_t kStepsPerAttributePair = 2;
inline constexpr std::uint64_t kStepsPerMadeElement = 64;
inline constexpr std::uint64_t kForeignAttributeLookups = 74;
// The parser checks, for each character of text, whether the last active formatting element is
// open, by a tight walk from the bottom of the stack: a quarter of a step an entry.
inline constexpr std::uint64_t kTextStepShift = 2;

struct OpenElement {
  GumboTag tag;
  Ns ns;
  std::uint8_t flags;  // FlagsOf(tag, ns)
  std::uint32_t id;
  std::string_view name;  // end tags in foreign content are matched by it
  std::size_t depth;      // in the tree; the stack can be shallower, where elements left it early
};

// An entry of the list of active formatting elements; id 0 is a marker.
struct FormattingEntry {
  std::uint32_t id;
  GumboTag tag;
  std::string_view attributes;
  std::size_t attributeCount;
};

class TreeModel {
 public:
  TreeModel(std::string_view html, const ParseCost& limit);

  ParseCost Run();

 private:
  using Kind = ScannedToken::Kind;

  enum class Mode : std::uint8_t {
    kBody,
    kTable,
    kCaption,
    kColumnGroup,
    kTableBody,
    kRow,
    kCell,
    kSelect,
    kSelectInTable,
  };

  enum class Scope : std::uint8_t { kDefault, kList, kButton, kTable, kSelect };

  static bool isHtml(const OpenElement& node, GumboTag tag) {
    return node.ns == Ns::kHtml && node.tag == tag;
  }
  static bool isMathmlTextPoint(const OpenElement& node) {
    return IsMathmlTextPoint(node.tag, node.ns);
  }
  static bool isHtmlPoint(const OpenElement& node) { return IsHtmlPoint(node.tag, node.ns); }

  bool stopped() const {
    return !cost_.followed || cost_.aborts || cost_.depth > limit_.depth ||
           cost_.steps > limit_.steps;
  }
  void charge(std::uint64_t steps) { cost_.steps += steps; }
  void chargeAttributes(const ScannedToken& token) {
    const std::uint64_t n = token.attributeCount;
    if (n > 1) charge(n * (n - 1) / 2 * kStepsPerAttributePair);
  }
  void chargeText(std::size_t bytes) {
    if (!active_.empty() && active_.back().id != 0) {
      charge((bytes * open_.size()) >> kTextStepShift);
    }
  }
  static std::uint64_t madeElement(const FormattingEntry& entry) {
    return kStepsPerMadeElement + entry.attributeCount + entry.attributes.size() / 8;
  }
  void giveUp() { cost_.followed = false; }
  const OpenElement& top() const { return open_.back(); }

  // The stack.
  void push(GumboTag tag, Ns ns, std::string_view name);
  std::size_t depthOfNew();
  std::uint32_t newId() {
    isOpen_.push_back(true);
    return static_cast<std::uint32_t>(isOpen_.size() - 1);
  }
  void leaf() { cost_.depth = std::max(cost_.depth, depthOfNew()); }
  void open(GumboTag tag, Ns ns, std::string_view name, bool closedAtOnce) {
    if (closedAtOnce) {
      leaf();
    } else {
      push(tag, ns, name);
    }
  }
  void pop() {
    isOpen_[open_.back().id] = false;
    open_.pop_back();
  }
  void removeAt(std::size_t index);
  std::ptrdiff_t indexOf(std::uint32_t id);
  static std::uint8_t stopsOf(Scope scope);
  bool inScope(GumboTag tag, Scope scope);
  void popUntil(GumboTag tag);
  void popUntilOneOf(const TagSet& tags) {
    while (open_.size() > 1 && !(top().ns == Ns::kHtml && tags[top().tag])) pop();
  }
  void generateImpliedEndTags(GumboTag except) {
    while (top().ns == Ns::kHtml && kImplied[top().tag] && top().tag != except) pop();
  }
  void implicitlyClose(GumboTag tag) {
    generateImpliedEndTags(tag);
    popUntil(tag);
  }
  void closeP() {
    if (inScope(GUMBO_TAG_P, Scope::kButton)) implicitlyClose(GUMBO_TAG_P);
  }

  // The list.
  std::ptrdiff_t activeIndexOf(std::uint32_t id);
  void pushMarker() { active_.push_back({0, GUMBO_TAG_UNKNOWN, {}, 0}); }
  void clearToMarker();
  void pushFormatting(const ScannedToken& token);
  void reconstruct();
  void adoptionAgency(GumboTag subject);

  // Tokens, by the rules that apply.
  void dispatch(const ScannedToken& token);
  bool htmlRules(const ScannedToken& token) const;
  void html(const ScannedToken& token);
  bool step(const ScannedToken& token);  // true: handle the token again, in the new mode
  void foreign(const ScannedToken& token);
  void text(const ScannedToken& token);
  void rawText(const ScannedToken& token, RawText kind);
  void resetMode();

  // tree_model_body.cpp
  bool inBody(const ScannedToken& token);
  bool inBodyStart(const ScannedToken& token);
  void inBodyEnd(const ScannedToken& token);

  // tree_model_table.cpp
  bool inTable(const ScannedToken& token);
  bool inCaption(const ScannedToken& token);
  bool inColumnGroup(const ScannedToken& token);
  bool inTableBody(const ScannedToken& token);
  bool inRow(const ScannedToken& token);
  bool inCell(const ScannedToken& token);
  bool inSelect(const ScannedToken& token);
  bool inSelectInTable(const ScannedToken& token);

  MarkupScanner scanner_;
  ParseCost limit_;
  ParseCost cost_;
  std::vector<OpenElement> open_;
  std::vector<FormattingEntry> active_;
  std::vector<bool> isOpen_;  // by element id
  Mode mode_ = Mode::kBody;
  std::uint32_t form_ = 0;  // the form element pointer: 0 for none
  bool foster_ = false;     // elements go before the table rather than in the current node
  std::uint64_t rootAttributes_ = 0;  // <html> tags merge theirs into the root's
};

}  // namespace sanitize
