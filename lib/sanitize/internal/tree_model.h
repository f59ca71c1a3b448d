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

  static bool IsHtml(const OpenElement& node, GumboTag tag) {
    return node.ns == Ns::kHtml && node.tag == tag;
  }
  static bool IsMathmlTextPoint(const OpenElement& node) {
    return sanitize::IsMathmlTextPoint(node.tag, node.ns);
  }
  static bool IsHtmlPoint(const OpenElement& node) {
    return sanitize::IsHtmlPoint(node.tag, node.ns);
  }

  bool Stopped() const {
    return !cost_.followed || cost_.aborts || cost_.depth > limit_.depth ||
           cost_.steps > limit_.steps;
  }
  void Charge(std::uint64_t steps) { cost_.steps += steps; }
  void ChargeAttributes(const ScannedToken& token) {
    const std::uint64_t n = token.attributeCount;
    if (n > 1) Charge(n * (n - 1) / 2 * kStepsPerAttributePair);
  }
  void ChargeText(std::size_t bytes) {
    if (!active_.empty() && active_.back().id != 0) {
      Charge((bytes * open_.size()) >> kTextStepShift);
    }
  }
  static std::uint64_t MadeElement(const FormattingEntry& entry) {
    return kStepsPerMadeElement + entry.attributeCount + entry.attributes.size() / 8;
  }
  void GiveUp() { cost_.followed = false; }
  const OpenElement& Top() const { return open_.back(); }

  // The stack.
  void Push(GumboTag tag, Ns ns, std::string_view name);
  std::size_t DepthOfNew();
  std::uint32_t NewId() {
    isOpen_.push_back(true);
    return static_cast<std::uint32_t>(isOpen_.size() - 1);
  }
  void Leaf() { cost_.depth = std::max(cost_.depth, DepthOfNew()); }
  void Open(GumboTag tag, Ns ns, std::string_view name, bool closedAtOnce) {
    if (closedAtOnce) {
      Leaf();
    } else {
      Push(tag, ns, name);
    }
  }
  void Pop() {
    isOpen_[open_.back().id] = false;
    open_.pop_back();
  }
  void RemoveAt(std::size_t index);
  std::ptrdiff_t IndexOf(std::uint32_t id);
  static std::uint8_t StopsOf(Scope scope);
  bool InScope(GumboTag tag, Scope scope);
  void PopUntil(GumboTag tag);
  void PopUntilOneOf(const TagSet& tags) {
    while (open_.size() > 1 && !(Top().ns == Ns::kHtml && tags[Top().tag])) Pop();
  }
  void GenerateImpliedEndTags(GumboTag except) {
    while (Top().ns == Ns::kHtml && kImplied[Top().tag] && Top().tag != except) Pop();
  }
  void ImplicitlyClose(GumboTag tag) {
    GenerateImpliedEndTags(tag);
    PopUntil(tag);
  }
  void CloseP() {
    if (InScope(GUMBO_TAG_P, Scope::kButton)) ImplicitlyClose(GUMBO_TAG_P);
  }

  // The list.
  std::ptrdiff_t ActiveIndexOf(std::uint32_t id);
  void PushMarker() { active_.push_back({0, GUMBO_TAG_UNKNOWN, {}, 0}); }
  void ClearToMarker();
  void PushFormatting(const ScannedToken& token);
  void Reconstruct();
  void AdoptionAgency(GumboTag subject);

  // Tokens, by the rules that apply.
  void Dispatch(const ScannedToken& token);
  bool HtmlRules(const ScannedToken& token) const;
  void Html(const ScannedToken& token);
  bool Step(const ScannedToken& token);  // true: handle the token again, in the new mode
  void Foreign(const ScannedToken& token);
  void Text(const ScannedToken& token);
  void RawTextElement(const ScannedToken& token, RawText kind);
  void ResetMode();

  // tree_model_body.cpp
  bool InBody(const ScannedToken& token);
  bool InBodyStart(const ScannedToken& token);
  void InBodyEnd(const ScannedToken& token);

  // tree_model_table.cpp
  bool InTable(const ScannedToken& token);
  bool InCaption(const ScannedToken& token);
  bool InColumnGroup(const ScannedToken& token);
  bool InTableBody(const ScannedToken& token);
  bool InRow(const ScannedToken& token);
  bool InCell(const ScannedToken& token);
  bool InSelect(const ScannedToken& token);
  bool InSelectInTable(const ScannedToken& token);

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
