/*
 * Updates a model of the stack of open elements for each token met in a body. InBody sends start
 * and end tags to their own methods. A result of true asks the caller to handle the same token
 * again, because the stack has changed and the tag has not yet been applied. The branches share
 * open_, the active formatting list active_, the form id form_ and mode_. Order matters within a
 * branch: an open paragraph is closed before formatting is reopened, and both come before the new
 * element is pushed.
 */
#include "sanitize/internal/tree_model.h"

// The rules for a body, which also handle what tables and their parts do not.

namespace sanitize {

bool TreeModel::InBody(const ScannedToken& token) {
  switch (token.kind) {
    case Kind::kText:
      Text(token);
      return false;
    case Kind::kStartTag:
      return InBodyStart(token);
    case Kind::kEndTag:
      InBodyEnd(token);
      return false;
    case Kind::kEnd:
      break;
  }
  return false;
}

// Tags are tested in order, so one listed in several tables takes the first match. Only the button
// branch returns true.
bool TreeModel::InBodyStart(const ScannedToken& token) {
  const GumboTag tag = token.tag;
  if (tag == GUMBO_TAG_HTML) {
    // Each new attribute may be compared with those already on the root, so the cost is a product:
    // 3 attributes after 10 earlier ones charge 30, and the count becomes 13. Charging must come
    // before adding.
    Charge(token.attributeCount * rootAttributes_);
    rootAttributes_ += token.attributeCount;
  } else if (kVoid[tag]) {
    Leaf();
  } else if (kIgnoredInBody[tag]) {
    return false;
  } else if (tag == GUMBO_TAG_STYLE || tag == GUMBO_TAG_NOFRAMES || tag == GUMBO_TAG_IFRAME ||
             tag == GUMBO_TAG_NOEMBED) {
    RawTextElement(token, RawText::kRawtext);
  } else if (tag == GUMBO_TAG_SCRIPT) {
    RawTextElement(token, RawText::kScript);
  } else if (tag == GUMBO_TAG_TITLE || tag == GUMBO_TAG_TEXTAREA) {
    RawTextElement(token, RawText::kRcdata);
  } else if (tag == GUMBO_TAG_TEMPLATE || tag == GUMBO_TAG_ISINDEX) {
    GiveUp();
  } else if (kBlock[tag]) {
    CloseP();
    Push(tag, Ns::kHtml, token.name);
  } else if (kHeading[tag]) {
    CloseP();
    // Only the top element is looked at: <h1><h2> closes the h1, but <h1><b><h2> leaves it open
    // below the b.
    if (Top().ns == Ns::kHtml && kHeading[Top().tag]) Pop();
    Push(tag, Ns::kHtml, token.name);
  } else if (tag == GUMBO_TAG_FORM) {
    // form_ holds the id of the current form, with 0 for none, so a nested <form> is dropped.
    if (form_ != 0) return false;
    CloseP();
    Push(tag, Ns::kHtml, token.name);
    form_ = Top().id;
  } else if (tag == GUMBO_TAG_LI || tag == GUMBO_TAG_DD || tag == GUMBO_TAG_DT) {
    // The nearest open list item closes, unless a special element other than <address>, <div>
    // and <p> comes first.
    for (std::size_t i = open_.size(); i-- > 0;) {
      Charge(1);
      const OpenElement& node = open_[i];
      // <dd> and <dt> close each other, while <li> closes only another <li>.
      const bool item = tag == GUMBO_TAG_LI
                            ? IsHtml(node, GUMBO_TAG_LI)
                            : IsHtml(node, GUMBO_TAG_DD) || IsHtml(node, GUMBO_TAG_DT);
      if (item) {
        // Takes the tag of the node found, since a <dd> may be closing a <dt>. The loop must end
        // here, as node refers into a stack that is being shortened.
        ImplicitlyClose(node.tag);
        break;
      }
      if ((node.flags & kEndsListItemWalk) != 0) break;
    }
    CloseP();
    Push(tag, Ns::kHtml, token.name);
  } else if (tag == GUMBO_TAG_PLAINTEXT) {
    CloseP();
    RawTextElement(token, RawText::kPlaintext);
  } else if (tag == GUMBO_TAG_BUTTON) {
    if (InScope(GUMBO_TAG_BUTTON, Scope::kDefault)) {
      // The replayed token finds this button gone and goes on to the push below.
      ImplicitlyClose(GUMBO_TAG_BUTTON);
      return true;
    }
    Reconstruct();
    Push(tag, Ns::kHtml, token.name);
  } else if (tag == GUMBO_TAG_A) {
    // Gives the index of the last <a> in active_, or -1. An entry with id 0 is a marker and ends
    // the search, so an anchor outside the current cell or object is not found.
    const auto lastAnchor = [this]() -> std::ptrdiff_t {
      for (std::size_t i = active_.size(); i-- > 0 && active_[i].id != 0;) {
        Charge(1);
        if (active_[i].tag == GUMBO_TAG_A) return static_cast<std::ptrdiff_t>(i);
      }
      return -1;
    };
    if (lastAnchor() >= 0) {
      AdoptionAgency(GUMBO_TAG_A);
      // The anchor may still be listed, and indexes may have moved, so it is looked up again. Its
      // id is copied before the erase and then used to find it on the stack.
      if (const std::ptrdiff_t left = lastAnchor(); left >= 0) {
        const std::uint32_t id = active_[static_cast<std::size_t>(left)].id;
        active_.erase(active_.begin() + left);
        if (const std::ptrdiff_t index = IndexOf(id); index >= 0) {
          RemoveAt(static_cast<std::size_t>(index));
        }
      }
    }
    // Runs after the old anchor has left the list, or that anchor would be opened again.
    Reconstruct();
    PushFormatting(token);
  } else if (kFormatting[tag]) {
    Reconstruct();
    PushFormatting(token);
  } else if (tag == GUMBO_TAG_NOBR) {
    // Reopening comes first because it may bring back a <nobr>, which the scope test must then
    // see. The second call restores formatting closed along with it.
    Reconstruct();
    if (InScope(GUMBO_TAG_NOBR, Scope::kDefault)) {
      AdoptionAgency(GUMBO_TAG_NOBR);
      Reconstruct();
    }
    PushFormatting(token);
  } else if (tag == GUMBO_TAG_APPLET || tag == GUMBO_TAG_MARQUEE || tag == GUMBO_TAG_OBJECT) {
    Reconstruct();
    Push(tag, Ns::kHtml, token.name);
    // Formatting opened inside stays behind this marker until the end tag calls ClearToMarker.
    PushMarker();
  } else if (tag == GUMBO_TAG_TABLE) {
    CloseP();
    Push(tag, Ns::kHtml, token.name);
    mode_ = Mode::kTable;
  } else if (kVoidAfterFormatting[tag]) {
    Charge(token.attributeCount);  // looked up for type=hidden
    Reconstruct();
    Leaf();
  } else if (tag == GUMBO_TAG_HR) {
    CloseP();
    Leaf();
  } else if (tag == GUMBO_TAG_XMP) {
    CloseP();
    Reconstruct();
    RawTextElement(token, RawText::kRawtext);
  } else if (tag == GUMBO_TAG_SELECT) {
    Reconstruct();
    Push(tag, Ns::kHtml, token.name);
    // The old mode is read before it is replaced. The column group mode needs no test, as
    // InColumnGroup passes only <html> on to a body.
    mode_ = mode_ == Mode::kTable || mode_ == Mode::kCaption || mode_ == Mode::kTableBody ||
                    mode_ == Mode::kRow || mode_ == Mode::kCell
                ? Mode::kSelectInTable
                : Mode::kSelect;
  } else if (tag == GUMBO_TAG_OPTION || tag == GUMBO_TAG_OPTGROUP) {
    if (IsHtml(Top(), GUMBO_TAG_OPTION)) Pop();
    Reconstruct();
    Push(tag, Ns::kHtml, token.name);
  } else if (tag == GUMBO_TAG_RB || tag == GUMBO_TAG_RP || tag == GUMBO_TAG_RT ||
             tag == GUMBO_TAG_RTC) {
    if (InScope(GUMBO_TAG_RUBY, Scope::kDefault)) {
      // The argument is the one tag to leave open: <rt> and <rp> may stay inside an <rtc>.
      // GUMBO_TAG_LAST stands for no exception.
      GenerateImpliedEndTags(tag == GUMBO_TAG_RT || tag == GUMBO_TAG_RP ? GUMBO_TAG_RTC
                                                                        : GUMBO_TAG_LAST);
    }
    Push(tag, Ns::kHtml, token.name);
  } else if (tag == GUMBO_TAG_MATH || tag == GUMBO_TAG_SVG) {
    Reconstruct();
    Charge(kForeignAttributeLookups * token.attributeCount);
    Open(tag, tag == GUMBO_TAG_SVG ? Ns::kSvg : Ns::kMathml, token.name, token.selfClosing);
  } else {
    Reconstruct();
    Push(tag, Ns::kHtml, token.name);
  }
  return false;
}

// A tag with no match in reach closes nothing, though </p> then adds an element. Formatting tags
// are left to AdoptionAgency.
void TreeModel::InBodyEnd(const ScannedToken& token) {
  const GumboTag tag = token.tag;
  if (tag == GUMBO_TAG_BODY || tag == GUMBO_TAG_HTML || tag == GUMBO_TAG_TEMPLATE) {
    InScope(GUMBO_TAG_BODY, Scope::kDefault);  // never open in a fragment
  } else if (kBlockEnd[tag] || tag == GUMBO_TAG_DD || tag == GUMBO_TAG_DT) {
    if (InScope(tag, Scope::kDefault)) ImplicitlyClose(tag);
  } else if (tag == GUMBO_TAG_FORM) {
    const std::uint32_t form = form_;
    // Cleared before any test, so a later <form> is accepted even if this one cannot be closed. A
    // form made by InTable was never on the stack and stops at the next line.
    form_ = 0;
    if (form == 0 || !isOpen_[form]) return;
    for (std::size_t i = open_.size(); i-- > 0;) {
      Charge(1);
      if (open_[i].id == form) {
        GenerateImpliedEndTags(GUMBO_TAG_LAST);
        // Closing implied elements may shorten the stack, so the form is found again by id. Only
        // the form is taken out: after <form><div></form> the div is still open.
        if (const std::ptrdiff_t index = IndexOf(form); index >= 0) {
          RemoveAt(static_cast<std::size_t>(index));
        }
        return;
      }
      if ((open_[i].flags & kEndsScope) != 0) return;
    }
  } else if (tag == GUMBO_TAG_P) {
    if (InScope(GUMBO_TAG_P, Scope::kButton)) {
      ImplicitlyClose(GUMBO_TAG_P);
    } else {
      Leaf();  // an empty <p> in its place
    }
  } else if (tag == GUMBO_TAG_LI) {
    // A list ends this scope, so </li> directly inside a nested <ul> does not close the outer
    // item.
    if (InScope(GUMBO_TAG_LI, Scope::kList)) ImplicitlyClose(GUMBO_TAG_LI);
  } else if (kHeading[tag]) {
    for (std::size_t i = open_.size(); i-- > 0;) {
      Charge(1);
      const OpenElement& node = open_[i];
      // The levels need not agree. With html, h1, b open, </h3> pops the b and then the h1, and
      // the root stays.
      if (node.ns == Ns::kHtml && kHeading[node.tag]) {
        GenerateImpliedEndTags(GUMBO_TAG_LAST);
        while (open_.size() > 1 && !(Top().ns == Ns::kHtml && kHeading[Top().tag])) Pop();
        if (open_.size() > 1) Pop();
        return;
      }
      if ((node.flags & kEndsScope) != 0) return;
    }
  } else if (kFormatting[tag] || tag == GUMBO_TAG_A || tag == GUMBO_TAG_NOBR) {
    AdoptionAgency(tag);
  } else if (tag == GUMBO_TAG_APPLET || tag == GUMBO_TAG_MARQUEE || tag == GUMBO_TAG_OBJECT) {
    if (InScope(tag, Scope::kTable)) {  // this parser's scope for them
      ImplicitlyClose(tag);
      ClearToMarker();
    }
  } else if (tag == GUMBO_TAG_BR) {
    Reconstruct();
    Leaf();
  } else {
    // Closes the nearest open element of that tag, unless a special element comes first.
    for (std::size_t i = open_.size(); i-- > 0;) {
      Charge(1);
      const OpenElement& node = open_[i];
      if (IsHtml(node, tag)) {
        // Elements of the same tag are spared here, so the match is still at index i. Popping down
        // to size i then removes it with all above it.
        GenerateImpliedEndTags(tag);
        while (open_.size() > i) Pop();
        return;
      }
      if ((node.flags & kSpecial) != 0) return;
    }
  }
}

}  // namespace sanitize
