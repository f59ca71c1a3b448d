#include "sanitize/internal/tree_model.h"

// The rules for a body, which also handle what tables and their parts do not.

namespace sanitize {

bool TreeModel::inBody(const ScannedToken& token) {
  switch (token.kind) {
    case Kind::kText:
      text(token);
      return false;
    case Kind::kStartTag:
      return inBodyStart(token);
    case Kind::kEndTag:
      inBodyEnd(token);
      return false;
    case Kind::kEnd:
      break;
  }
  return false;
}

bool TreeModel::inBodyStart(const ScannedToken& token) {
  const GumboTag tag = token.tag;
  if (tag == GUMBO_TAG_HTML) {
    charge(token.attributeCount * rootAttributes_);
    rootAttributes_ += token.attributeCount;
  } else if (kVoid[tag]) {
    leaf();
  } else if (kIgnoredInBody[tag]) {
    return false;
  } else if (tag == GUMBO_TAG_STYLE || tag == GUMBO_TAG_NOFRAMES || tag == GUMBO_TAG_IFRAME ||
             tag == GUMBO_TAG_NOEMBED) {
    rawText(token, RawText::kRawtext);
  } else if (tag == GUMBO_TAG_SCRIPT) {
    rawText(token, RawText::kScript);
  } else if (tag == GUMBO_TAG_TITLE || tag == GUMBO_TAG_TEXTAREA) {
    rawText(token, RawText::kRcdata);
  } else if (tag == GUMBO_TAG_TEMPLATE || tag == GUMBO_TAG_ISINDEX) {
    giveUp();
  } else if (kBlock[tag]) {
    closeP();
    push(tag, Ns::kHtml, token.name);
  } else if (kHeading[tag]) {
    closeP();
    if (top().ns == Ns::kHtml && kHeading[top().tag]) pop();
    push(tag, Ns::kHtml, token.name);
  } else if (tag == GUMBO_TAG_FORM) {
    if (form_ != 0) return false;
    closeP();
    push(tag, Ns::kHtml, token.name);
    form_ = top().id;
  } else if (tag == GUMBO_TAG_LI || tag == GUMBO_TAG_DD || tag == GUMBO_TAG_DT) {
    // The nearest open list item closes, unless a special element other than <address>, <div>
    // and <p> comes first.
    for (std::size_t i = open_.size(); i-- > 0;) {
      charge(1);
      const OpenElement& node = open_[i];
      const bool item = tag == GUMBO_TAG_LI
                            ? isHtml(node, GUMBO_TAG_LI)
                            : isHtml(node, GUMBO_TAG_DD) || isHtml(node, GUMBO_TAG_DT);
      if (item) {
        implicitlyClose(node.tag);
        break;
      }
      if ((node.flags & kEndsListItemWalk) != 0) break;
    }
    closeP();
    push(tag, Ns::kHtml, token.name);
  } else if (tag == GUMBO_TAG_PLAINTEXT) {
    closeP();
    rawText(token, RawText::kPlaintext);
  } else if (tag == GUMBO_TAG_BUTTON) {
    if (inScope(GUMBO_TAG_BUTTON, Scope::kDefault)) {
      implicitlyClose(GUMBO_TAG_BUTTON);
      return true;
    }
    reconstruct();
    push(tag, Ns::kHtml, token.name);
  } else if (tag == GUMBO_TAG_A) {
    const auto lastAnchor = [this]() -> std::ptrdiff_t {
      for (std::size_t i = active_.size(); i-- > 0 && active_[i].id != 0;) {
        charge(1);
        if (active_[i].tag == GUMBO_TAG_A) return static_cast<std::ptrdiff_t>(i);
      }
      return -1;
    };
    if (lastAnchor() >= 0) {
      adoptionAgency(GUMBO_TAG_A);
      if (const std::ptrdiff_t left = lastAnchor(); left >= 0) {
        const std::uint32_t id = active_[static_cast<std::size_t>(left)].id;
        active_.erase(active_.begin() + left);
        if (const std::ptrdiff_t index = indexOf(id); index >= 0) {
          removeAt(static_cast<std::size_t>(index));
        }
      }
    }
    reconstruct();
    pushFormatting(token);
  } else if (kFormatting[tag]) {
    reconstruct();
    pushFormatting(token);
  } else if (tag == GUMBO_TAG_NOBR) {
    reconstruct();
    if (inScope(GUMBO_TAG_NOBR, Scope::kDefault)) {
      adoptionAgency(GUMBO_TAG_NOBR);
      reconstruct();
    }
    pushFormatting(token);
  } else if (tag == GUMBO_TAG_APPLET || tag == GUMBO_TAG_MARQUEE || tag == GUMBO_TAG_OBJECT) {
    reconstruct();
    push(tag, Ns::kHtml, token.name);
    pushMarker();
  } else if (tag == GUMBO_TAG_TABLE) {
    closeP();
    push(tag, Ns::kHtml, token.name);
    mode_ = Mode::kTable;
  } else if (kVoidAfterFormatting[tag]) {
    charge(token.attributeCount);  // looked up for type=hidden
    reconstruct();
    leaf();
  } else if (tag == GUMBO_TAG_HR) {
    closeP();
    leaf();
  } else if (tag == GUMBO_TAG_XMP) {
    closeP();
    reconstruct();
    rawText(token, RawText::kRawtext);
  } else if (tag == GUMBO_TAG_SELECT) {
    reconstruct();
    push(tag, Ns::kHtml, token.name);
    mode_ = mode_ == Mode::kTable || mode_ == Mode::kCaption || mode_ == Mode::kTableBody ||
                    mode_ == Mode::kRow || mode_ == Mode::kCell
                ? Mode::kSelectInTable
                : Mode::kSelect;
  } else if (tag == GUMBO_TAG_OPTION || tag == GUMBO_TAG_OPTGROUP) {
    if (isHtml(top(), GUMBO_TAG_OPTION)) pop();
    reconstruct();
    push(tag, Ns::kHtml, token.name);
  } else if (tag == GUMBO_TAG_RB || tag == GUMBO_TAG_RP || tag == GUMBO_TAG_RT ||
             tag == GUMBO_TAG_RTC) {
    if (inScope(GUMBO_TAG_RUBY, Scope::kDefault)) {
      generateImpliedEndTags(tag == GUMBO_TAG_RT || tag == GUMBO_TAG_RP ? GUMBO_TAG_RTC
                                                                        : GUMBO_TAG_LAST);
    }
    push(tag, Ns::kHtml, token.name);
  } else if (tag == GUMBO_TAG_MATH || tag == GUMBO_TAG_SVG) {
    reconstruct();
    charge(kForeignAttributeLookups * token.attributeCount);
    open(tag, tag == GUMBO_TAG_SVG ? Ns::kSvg : Ns::kMathml, token.name, token.selfClosing);
  } else {
    reconstruct();
    push(tag, Ns::kHtml, token.name);
  }
  return false;
}

void TreeModel::inBodyEnd(const ScannedToken& token) {
  const GumboTag tag = token.tag;
  if (tag == GUMBO_TAG_BODY || tag == GUMBO_TAG_HTML || tag == GUMBO_TAG_TEMPLATE) {
    inScope(GUMBO_TAG_BODY, Scope::kDefault);  // never open in a fragment
  } else if (kBlockEnd[tag]) {
    if (inScope(tag, Scope::kDefault)) implicitlyClose(tag);
  } else if (tag == GUMBO_TAG_FORM) {
    const std::uint32_t form = form_;
    form_ = 0;
    if (form == 0 || !isOpen_[form]) return;
    for (std::size_t i = open_.size(); i-- > 0;) {
      charge(1);
      if (open_[i].id == form) {
        generateImpliedEndTags(GUMBO_TAG_LAST);
        if (const std::ptrdiff_t index = indexOf(form); index >= 0) {
          removeAt(static_cast<std::size_t>(index));
        }
        return;
      }
      if ((open_[i].flags & kEndsScope) != 0) return;
    }
  } else if (tag == GUMBO_TAG_P) {
    if (inScope(GUMBO_TAG_P, Scope::kButton)) {
      implicitlyClose(GUMBO_TAG_P);
    } else {
      leaf();  // an empty <p> in its place
    }
  } else if (tag == GUMBO_TAG_LI) {
    if (inScope(GUMBO_TAG_LI, Scope::kList)) implicitlyClose(GUMBO_TAG_LI);
  } else if (tag == GUMBO_TAG_DD || tag == GUMBO_TAG_DT) {
    if (inScope(tag, Scope::kDefault)) implicitlyClose(tag);
  } else if (kHeading[tag]) {
    for (std::size_t i = open_.size(); i-- > 0;) {
      charge(1);
      const OpenElement& node = open_[i];
      if (node.ns == Ns::kHtml && kHeading[node.tag]) {
        generateImpliedEndTags(GUMBO_TAG_LAST);
        while (open_.size() > 1 && !(top().ns == Ns::kHtml && kHeading[top().tag])) pop();
        if (open_.size() > 1) pop();
        return;
      }
      if ((node.flags & kEndsScope) != 0) return;
    }
  } else if (kFormatting[tag] || tag == GUMBO_TAG_A || tag == GUMBO_TAG_NOBR) {
    adoptionAgency(tag);
  } else if (tag == GUMBO_TAG_APPLET || tag == GUMBO_TAG_MARQUEE || tag == GUMBO_TAG_OBJECT) {
    if (inScope(tag, Scope::kTable)) {  // this parser's scope for them
      implicitlyClose(tag);
      clearToMarker();
    }
  } else if (tag == GUMBO_TAG_BR) {
    reconstruct();
    leaf();
  } else {
    // Closes the nearest open element of that tag, unless a special element comes first.
    for (std::size_t i = open_.size(); i-- > 0;) {
      charge(1);
      const OpenElement& node = open_[i];
      if (isHtml(node, tag)) {
        generateImpliedEndTags(tag);
        while (open_.size() > i) pop();
        return;
      }
      if ((node.flags & kSpecial) != 0) return;
    }
  }
}

}  // namespace sanitize
