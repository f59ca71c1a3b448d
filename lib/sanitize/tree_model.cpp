#include "sanitize/internal/tree_model.h"

#include "sanitize/internal/ascii.h"

namespace sanitize {

TreeModel::TreeModel(std::string_view html, const ParseCost& limit)
    : scanner_(html), limit_(limit) {
  Push(GUMBO_TAG_HTML, Ns::kHtml, {});
}

ParseCost TreeModel::Run() {
  while (!Stopped()) {
    const ScannedToken token = scanner_.Next(Top().ns != Ns::kHtml);
    if (token.kind == Kind::kEnd) break;
    ChargeAttributes(token);
    Dispatch(token);
  }
  return cost_;
}

// Opens an element in the current node, or, moved out of a table, beside the last table. Its
// name, for matching end tags in foreign content, ends where this parser ends it: at any C
// white space, a vertical tab included.
void TreeModel::Push(GumboTag tag, Ns ns, std::string_view name) {
  const std::size_t depth = DepthOfNew();
  name = name.substr(0, name.find('\v'));
  open_.push_back({tag, ns, FlagsOf(tag, ns), NewId(), name, depth});
  cost_.depth = std::max(cost_.depth, depth);
}

std::size_t TreeModel::DepthOfNew() {
  if (open_.empty()) return 1;
  if (foster_ && Top().ns == Ns::kHtml && kFosters[Top().tag]) {
    for (std::size_t i = open_.size(); i-- > 1;) {
      Charge(1);
      if (IsHtml(open_[i], GUMBO_TAG_TABLE)) return open_[i].depth;
    }
  }
  return Top().depth + 1;
}

void TreeModel::RemoveAt(std::size_t index) {
  Charge(open_.size());
  isOpen_[open_[index].id] = false;
  open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(index));
}

// The index of an open element, or -1; the parser finds it by a walk from the bottom.
std::ptrdiff_t TreeModel::IndexOf(std::uint32_t id) {
  Charge(open_.size());
  if (!isOpen_[id]) return -1;
  for (std::size_t i = open_.size(); i-- > 0;) {
    if (open_[i].id == id) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

std::ptrdiff_t TreeModel::ActiveIndexOf(std::uint32_t id) {
  Charge(active_.size());
  for (std::size_t i = active_.size(); i-- > 0;) {
    if (active_[i].id == id) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

std::uint8_t TreeModel::StopsOf(Scope scope) {
  switch (scope) {
    case Scope::kList:
      return kEndsListScope;
    case Scope::kButton:
      return kEndsButtonScope;
    case Scope::kTable:
      return kEndsTableScope;
    case Scope::kSelect:
      return kEndsSelectScope;
    case Scope::kDefault:
      break;
  }
  return kEndsScope;
}

// Whether an HTML element of the tag is open above the scope's first boundary.
bool TreeModel::InScope(GumboTag tag, Scope scope) {
  const std::uint8_t stops = StopsOf(scope);
  std::size_t i = open_.size();
  bool found = false;
  while (i-- > 0) {
    const OpenElement& node = open_[i];
    if (node.tag == tag && node.ns == Ns::kHtml) {
      found = true;
      break;
    }
    if ((node.flags & stops) != 0) break;
  }
  Charge(open_.size() - i);
  return found;
}

void TreeModel::PopUntil(GumboTag tag) {
  while (open_.size() > 1 && !IsHtml(Top(), tag)) Pop();
  if (open_.size() > 1) Pop();
}

void TreeModel::ClearToMarker() {
  while (!active_.empty()) {
    const bool marker = active_.back().id == 0;
    active_.pop_back();
    if (marker) break;
  }
}

// Opens a formatting element and lists it; of three identical ones listed since the last
// marker, the earliest leaves the list.
void TreeModel::PushFormatting(const ScannedToken& token) {
  Push(token.tag, Ns::kHtml, token.name);
  std::size_t identical = 0, earliest = 0;
  for (std::size_t i = active_.size(); i-- > 0 && active_[i].id != 0;) {
    Charge(1);
    if (active_[i].tag != token.tag) continue;
    Charge(active_[i].attributeCount * token.attributeCount);
    if (active_[i].attributes == token.attributes) {
      ++identical;
      earliest = i;
    }
  }
  if (identical >= 3) active_.erase(active_.begin() + static_cast<std::ptrdiff_t>(earliest));
  active_.push_back({Top().id, token.tag, token.attributes, token.attributeCount});
}

// Opens again the listed formatting elements that are no longer open.
void TreeModel::Reconstruct() {
  if (active_.empty()) return;
  Charge(open_.size());
  std::size_t from = active_.size() - 1;
  if (active_[from].id == 0 || isOpen_[active_[from].id]) return;
  while (from > 0) {
    Charge(open_.size());
    const FormattingEntry& entry = active_[from - 1];
    if (entry.id == 0 || isOpen_[entry.id]) break;
    --from;
  }
  for (std::size_t i = from; i < active_.size() && !Stopped(); ++i) {
    Charge(MadeElement(active_[i]) + (foster_ ? open_.size() : 0));
    Push(active_[i].tag, Ns::kHtml, {});
    active_[i].id = Top().id;
  }
}

void TreeModel::Dispatch(const ScannedToken& token) {
  if (token.cdata && (IsHtmlPoint(Top()) || IsMathmlTextPoint(Top()))) {
    // Its text waits, as foreign content, for text the parser then handles as HTML, which in a
    // table asserts that no text waits.
    cost_.aborts = true;
    return;
  }
  if (token.kind == Kind::kText && !token.hasNul && !token.hasSpace && !token.hasNonSpace) {
    return;  // a comment or the like
  }
  if (HtmlRules(token)) {
    Html(token);
  } else {
    Foreign(token);
  }
}

// Whether the token is handled by the rules for HTML content rather than foreign content.
bool TreeModel::HtmlRules(const ScannedToken& token) const {
  const OpenElement& node = Top();
  if (node.ns == Ns::kHtml) return true;
  const bool start = token.kind == Kind::kStartTag;
  if (IsMathmlTextPoint(node)) {
    return token.kind == Kind::kText ||
           (start && token.tag != GUMBO_TAG_MGLYPH && token.tag != GUMBO_TAG_MALIGNMARK);
  }
  return IsHtmlPoint(node) && (start || token.kind == Kind::kText);
}

// Foreign content: every start tag opens an element of the current node's namespace, and an end
// tag closes the nearest foreign element of its name above any HTML element (only an end tag
// with nothing after its name has one here: "</g >" closes nothing), or is handled as HTML.
void TreeModel::Foreign(const ScannedToken& token) {
  if (token.kind == Kind::kText) return;
  if (token.kind == Kind::kStartTag) {
    if (Top().ns == Ns::kMathml && token.tag == GUMBO_TAG_ANNOTATION_XML) return GiveUp();
    Charge(kForeignAttributeLookups * token.attributeCount);
    Open(token.tag, Top().ns, token.name, token.selfClosing);
    return;
  }
  for (std::size_t i = open_.size() - 1; i > 0; --i) {
    Charge(1);
    if (EqualsCaseless(open_[i].name, token.written)) {
      while (open_.size() > i) Pop();
      return;
    }
    if (open_[i - 1].ns == Ns::kHtml) break;
  }
  Html(token);
}

void TreeModel::Html(const ScannedToken& token) {
  while (!Stopped() && Step(token)) {
  }
}

bool TreeModel::Step(const ScannedToken& token) {
  switch (mode_) {
    case Mode::kBody:
      return InBody(token);
    case Mode::kTable:
      return InTable(token);
    case Mode::kCaption:
      return InCaption(token);
    case Mode::kColumnGroup:
      return InColumnGroup(token);
    case Mode::kTableBody:
      return InTableBody(token);
    case Mode::kRow:
      return InRow(token);
    case Mode::kCell:
      return InCell(token);
    case Mode::kSelect:
      return InSelect(token);
    case Mode::kSelectInTable:
      return InSelectInTable(token);
  }
  return false;
}

// Text in a body: every character first reopens formatting, and the parser checks for each one
// whether the last listed formatting element is open.
void TreeModel::Text(const ScannedToken& token) {
  if (!token.hasSpace && !token.hasNonSpace) return;  // NUL only: dropped
  Reconstruct();
  ChargeText(token.bytes);
}

// An element whose content the tokenizer reads as text up to its end tag.
void TreeModel::RawTextElement(const ScannedToken& token, RawText kind) {
  if (kind != RawText::kPlaintext) {
    Leaf();
    const ScannedToken end = scanner_.SkipRawText(kind, token.name);
    ChargeAttributes(end);
    return;
  }
  // The rest of the input is text in that element, handled as any text in the current mode.
  Push(token.tag, Ns::kHtml, token.name);
  ScannedToken rest = scanner_.SkipRawText(kind, token.name);
  rest.kind = Kind::kText;
  rest.hasSpace = rest.hasNonSpace = rest.bytes > 0;
  Html(rest);
}

// The adoption agency algorithm, for the stack and the list only: the parser moves subtrees
// around as well, which changes neither.
void TreeModel::AdoptionAgency(GumboTag subject) {
  if (IsHtml(Top(), subject) && ActiveIndexOf(Top().id) < 0) {
    Pop();
    return;
  }
  for (int outer = 0; outer < 8 && !Stopped(); ++outer) {
    std::ptrdiff_t entry = -1;
    for (std::size_t i = active_.size(); i-- > 0;) {
      Charge(1);
      if (active_[i].id == 0) return;
      if (active_[i].tag == subject) {
        entry = static_cast<std::ptrdiff_t>(i);
        break;
      }
    }
    if (entry < 0) return;  // the parser ignores the tag
    const FormattingEntry formatting = active_[static_cast<std::size_t>(entry)];
    const std::ptrdiff_t at = IndexOf(formatting.id);
    if (at < 0) {
      active_.erase(active_.begin() + entry);
      return;
    }
    if (!InScope(subject, Scope::kDefault)) return;
    std::size_t furthest = open_.size();
    for (auto i = static_cast<std::size_t>(at); i < open_.size(); ++i) {
      Charge(1);
      if ((open_[i].flags & kSpecial) != 0) {
        furthest = i;
        break;
      }
    }
    if (furthest == open_.size()) {
      while (open_.size() > static_cast<std::size_t>(at)) Pop();
      active_.erase(active_.begin() + entry);
      return;
    }
    const std::uint32_t furthestId = open_[furthest].id;
    const std::size_t oldFurthestDepth = open_[furthest].depth;
    const std::size_t ancestorDepth = open_[static_cast<std::size_t>(at) - 1].depth;
    auto bookmark = static_cast<std::size_t>(ActiveIndexOf(formatting.id) + 1);
    std::vector<std::uint32_t> copies;  // nearest the furthest block first
    // Down from the furthest block to the formatting element: elements that are not listed
    // leave the stack, the first three listed ones are replaced by copies, later ones leave
    // the list only.
    for (std::size_t inner = 1, index = furthest - 1;; ++inner, --index) {
      Charge(open_.size() + active_.size());
      const OpenElement node = open_[index];
      if (node.id == formatting.id) break;
      const std::ptrdiff_t listed = ActiveIndexOf(node.id);
      if (inner > 3 && listed >= 0) {
        active_.erase(active_.begin() + listed);
        if (static_cast<std::size_t>(listed) < bookmark) --bookmark;
        continue;
      }
      if (listed < 0) {
        RemoveAt(index);
        continue;
      }
      FormattingEntry& copy = active_[static_cast<std::size_t>(listed)];
      Charge(MadeElement(copy));
      isOpen_[node.id] = false;
      copy.id = open_[index].id = NewId();
      copies.push_back(copy.id);
      if (copies.size() == 1) bookmark = static_cast<std::size_t>(listed) + 1;
    }
    // The copies nest in the common ancestor, the furthest block in them and a copy of the
    // formatting element in it, with all the block's children: that copy takes the formatting
    // element's place in the list at the bookmark, and in the stack right above the block.
    Charge(MadeElement(formatting));
    const std::ptrdiff_t listedAt = ActiveIndexOf(formatting.id);
    if (static_cast<std::size_t>(listedAt) < bookmark) --bookmark;
    active_.erase(active_.begin() + listedAt);
    if (const std::ptrdiff_t index = IndexOf(formatting.id); index >= 0) {
      RemoveAt(static_cast<std::size_t>(index));
    }
    const auto block = static_cast<std::size_t>(IndexOf(furthestId));
    for (std::size_t i = static_cast<std::size_t>(at); i < block; ++i) {
      Charge(1);
      const auto copy = std::ranges::find(copies, open_[i].id);
      if (copy != copies.end()) {
        open_[i].depth =
            ancestorDepth + copies.size() - static_cast<std::size_t>(copy - copies.begin());
      }
    }
    open_[block].depth = ancestorDepth + copies.size() + 1;
    // The block's former children, open or closed, move one level under the copy: deeper only
    // where the block itself went deeper.
    if (open_[block].depth + 1 > oldFurthestDepth) {
      const std::size_t deeper = open_[block].depth + 1 - oldFurthestDepth;
      for (std::size_t i = block + 1; i < open_.size(); ++i) open_[i].depth += deeper;
      cost_.depth += deeper;
    }
    const std::uint32_t id = NewId();
    open_.insert(open_.begin() + static_cast<std::ptrdiff_t>(block) + 1,
                 {subject, Ns::kHtml, FlagsOf(subject, Ns::kHtml), id, formatting.attributes,
                  open_[block].depth + 1});
    active_.insert(active_.begin() + static_cast<std::ptrdiff_t>(bookmark),
                   {id, subject, formatting.attributes, formatting.attributeCount});
    for (const OpenElement& node : open_) cost_.depth = std::max(cost_.depth, node.depth);
  }
}

// The insertion mode the open elements call for, found from the top of the stack. The parser
// reads foreign elements there by their tag alone (an SVG <select> makes a select), into modes
// that end in failed assertions.
void TreeModel::ResetMode() {
  for (std::size_t i = open_.size(); i-- > 1;) {
    Charge(1);
    const OpenElement& node = open_[i];
    if (node.ns != Ns::kHtml) {
      if (kSetsMode[node.tag]) {
        cost_.aborts = true;
        return;
      }
      continue;
    }
    switch (node.tag) {
      case GUMBO_TAG_SELECT:
        mode_ = Mode::kSelect;
        for (std::size_t j = i; j > 0; --j) {
          Charge(1);
          if (IsHtml(open_[j], GUMBO_TAG_TABLE)) {
            mode_ = Mode::kSelectInTable;
            break;
          }
        }
        return;
      case GUMBO_TAG_TD:
      case GUMBO_TAG_TH:
        mode_ = Mode::kCell;
        return;
      case GUMBO_TAG_TR:
        mode_ = Mode::kRow;
        return;
      case GUMBO_TAG_TBODY:
      case GUMBO_TAG_THEAD:
      case GUMBO_TAG_TFOOT:
        mode_ = Mode::kTableBody;
        return;
      case GUMBO_TAG_CAPTION:
        mode_ = Mode::kCaption;
        return;
      case GUMBO_TAG_COLGROUP:
        mode_ = Mode::kColumnGroup;
        return;
      case GUMBO_TAG_TABLE:
        mode_ = Mode::kTable;
        return;
      default:
        break;
    }
  }
  mode_ = Mode::kBody;
}

}  // namespace sanitize
