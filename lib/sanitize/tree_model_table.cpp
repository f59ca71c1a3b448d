#include "sanitize/internal/tree_model.h"

// The rules for tables and their parts, and for select.

namespace sanitize {

bool TreeModel::inTable(const ScannedToken& token) {
  const GumboTag tag = token.tag;
  if (token.kind == Kind::kText) {
    // Table text: only non-space characters reopen formatting, moved before the table.
    if (token.hasNonSpace) {
      foster_ = true;
      charge(open_.size());
      reconstruct();
      foster_ = false;
    }
    return false;
  }
  const bool start = token.kind == Kind::kStartTag;
  if (start && tag == GUMBO_TAG_CAPTION) {
    popUntilOneOf(kTableContext);
    pushMarker();
    push(tag, Ns::kHtml, token.name);
    mode_ = Mode::kCaption;
    return false;
  }
  if (start && (tag == GUMBO_TAG_COLGROUP || tag == GUMBO_TAG_COL)) {
    popUntilOneOf(kTableContext);
    push(GUMBO_TAG_COLGROUP, Ns::kHtml, token.name);
    mode_ = Mode::kColumnGroup;
    return tag == GUMBO_TAG_COL;
  }
  if (start && (kTableSection[tag] || kCell[tag] || tag == GUMBO_TAG_TR)) {
    popUntilOneOf(kTableContext);
    push(kTableSection[tag] ? tag : GUMBO_TAG_TBODY, Ns::kHtml, token.name);
    mode_ = Mode::kTableBody;
    return !kTableSection[tag];
  }
  if (tag == GUMBO_TAG_TABLE) {
    if (!inScope(GUMBO_TAG_TABLE, Scope::kTable)) return false;
    popUntil(GUMBO_TAG_TABLE);
    resetMode();
    return start;
  }
  if (!start && (kTableIgnoredEnd[tag] || tag == GUMBO_TAG_TEMPLATE)) return false;
  if (start && (tag == GUMBO_TAG_STYLE || tag == GUMBO_TAG_SCRIPT)) {
    rawText(token, tag == GUMBO_TAG_STYLE ? RawText::kRawtext : RawText::kScript);
    return false;
  }
  if (start && tag == GUMBO_TAG_TEMPLATE) {
    giveUp();
    return false;
  }
  if (start && tag == GUMBO_TAG_INPUT && token.hiddenType) {
    charge(token.attributeCount);
    leaf();
    return false;
  }
  if (start && tag == GUMBO_TAG_FORM) {
    if (form_ == 0) {  // inserted and closed at once
      leaf();
      form_ = newId();
      isOpen_[form_] = false;
    }
    return false;
  }
  // Anything else is handled as in a body, with elements moved before the table.
  foster_ = true;
  charge(open_.size());
  const bool again = inBody(token);
  foster_ = false;
  return again;
}

bool TreeModel::inCaption(const ScannedToken& token) {
  const GumboTag tag = token.tag;
  const bool start = token.kind == Kind::kStartTag, end = token.kind == Kind::kEndTag;
  if ((end && tag == GUMBO_TAG_CAPTION) || (start && kTableStructure[tag]) ||
      (end && tag == GUMBO_TAG_TABLE)) {
    if (!inScope(GUMBO_TAG_CAPTION, Scope::kTable)) return false;
    generateImpliedEndTags(GUMBO_TAG_LAST);
    popUntil(GUMBO_TAG_CAPTION);
    clearToMarker();
    mode_ = Mode::kTable;
    return tag != GUMBO_TAG_CAPTION || start;
  }
  if (end && kTableIgnoredEnd[tag]) return false;
  return inBody(token);
}

bool TreeModel::inColumnGroup(const ScannedToken& token) {
  const GumboTag tag = token.tag;
  const bool start = token.kind == Kind::kStartTag, end = token.kind == Kind::kEndTag;
  if (token.kind == Kind::kText && !token.hasNonSpace && !token.hasNul) return false;
  if (start && tag == GUMBO_TAG_HTML) return inBody(token);
  if (start && tag == GUMBO_TAG_COL) {
    leaf();
    return false;
  }
  if (end && tag == GUMBO_TAG_COL) return false;
  if (tag == GUMBO_TAG_TEMPLATE && token.kind != Kind::kText) {
    if (start) giveUp();
    return false;
  }
  if (!isHtml(top(), GUMBO_TAG_COLGROUP)) return false;
  pop();
  mode_ = Mode::kTable;
  return !(end && tag == GUMBO_TAG_COLGROUP);
}

bool TreeModel::inTableBody(const ScannedToken& token) {
  const GumboTag tag = token.tag;
  const bool start = token.kind == Kind::kStartTag, end = token.kind == Kind::kEndTag;
  const auto clearToSection = [this] { popUntilOneOf(kSectionContext); };
  if (start && (tag == GUMBO_TAG_TR || kCell[tag])) {
    clearToSection();
    push(GUMBO_TAG_TR, Ns::kHtml, token.name);
    mode_ = Mode::kRow;
    return tag != GUMBO_TAG_TR;
  }
  if (end && kTableSection[tag]) {
    if (!inScope(tag, Scope::kTable)) return false;
    clearToSection();
    pop();
    mode_ = Mode::kTable;
    return false;
  }
  if ((start && (tag == GUMBO_TAG_CAPTION || tag == GUMBO_TAG_COL || tag == GUMBO_TAG_COLGROUP ||
                 kTableSection[tag])) ||
      (end && tag == GUMBO_TAG_TABLE)) {
    if (!inScope(GUMBO_TAG_TBODY, Scope::kTable) && !inScope(GUMBO_TAG_THEAD, Scope::kTable) &&
        !inScope(GUMBO_TAG_TFOOT, Scope::kTable)) {
      return false;
    }
    clearToSection();
    pop();
    mode_ = Mode::kTable;
    return true;
  }
  if (end && kTableIgnoredEnd[tag]) return false;
  return inTable(token);
}

bool TreeModel::inRow(const ScannedToken& token) {
  const GumboTag tag = token.tag;
  const bool start = token.kind == Kind::kStartTag, end = token.kind == Kind::kEndTag;
  const auto closeRow = [this] {
    popUntilOneOf(kRowContext);
    pop();
    mode_ = Mode::kTableBody;
  };
  if (start && kCell[tag]) {
    popUntilOneOf(kRowContext);
    push(tag, Ns::kHtml, token.name);
    mode_ = Mode::kCell;
    pushMarker();
    return false;
  }
  if (end && tag == GUMBO_TAG_TR) {
    if (inScope(GUMBO_TAG_TR, Scope::kTable)) closeRow();
    return false;
  }
  if ((start && (tag == GUMBO_TAG_CAPTION || tag == GUMBO_TAG_COL || tag == GUMBO_TAG_COLGROUP ||
                 kTableSection[tag] || tag == GUMBO_TAG_TR)) ||
      (end && tag == GUMBO_TAG_TABLE)) {
    if (!inScope(GUMBO_TAG_TR, Scope::kTable)) return false;
    closeRow();
    return true;
  }
  if (end && kTableSection[tag]) {
    if (!inScope(tag, Scope::kTable) || !inScope(GUMBO_TAG_TR, Scope::kTable)) return false;
    closeRow();
    return true;
  }
  if (end && kTableIgnoredEnd[tag]) return false;
  return inTable(token);
}

bool TreeModel::inCell(const ScannedToken& token) {
  const GumboTag tag = token.tag;
  const bool start = token.kind == Kind::kStartTag, end = token.kind == Kind::kEndTag;
  const auto closeCell = [this](GumboTag cell) {
    generateImpliedEndTags(GUMBO_TAG_LAST);
    popUntil(cell);
    clearToMarker();
    mode_ = Mode::kRow;
  };
  if (end && kCell[tag]) {
    if (inScope(tag, Scope::kTable)) closeCell(tag);
    return false;
  }
  if ((start && kTableStructure[tag]) ||
      (end && (tag == GUMBO_TAG_TABLE || kTableSection[tag] || tag == GUMBO_TAG_TR))) {
    const bool applies =
        start ? inScope(GUMBO_TAG_TD, Scope::kTable) || inScope(GUMBO_TAG_TH, Scope::kTable)
              : inScope(tag, Scope::kTable);
    if (!applies) return false;
    closeCell(inScope(GUMBO_TAG_TD, Scope::kTable) ? GUMBO_TAG_TD : GUMBO_TAG_TH);
    return true;
  }
  if (end && (tag == GUMBO_TAG_BODY || tag == GUMBO_TAG_CAPTION || tag == GUMBO_TAG_COL ||
              tag == GUMBO_TAG_COLGROUP || tag == GUMBO_TAG_HTML)) {
    return false;
  }
  return inBody(token);
}

// A select holds options and groups only; the parser drops every other tag.
bool TreeModel::inSelect(const ScannedToken& token) {
  const GumboTag tag = token.tag;
  const bool start = token.kind == Kind::kStartTag, end = token.kind == Kind::kEndTag;
  const auto closeSelect = [this] {
    popUntil(GUMBO_TAG_SELECT);
    resetMode();
  };
  if (token.kind == Kind::kText) return false;
  if (start && tag == GUMBO_TAG_HTML) return inBody(token);
  if (start && (tag == GUMBO_TAG_OPTION || tag == GUMBO_TAG_OPTGROUP)) {
    if (isHtml(top(), GUMBO_TAG_OPTION)) pop();
    if (tag == GUMBO_TAG_OPTGROUP && isHtml(top(), GUMBO_TAG_OPTGROUP)) pop();
    push(tag, Ns::kHtml, token.name);
  } else if (end && tag == GUMBO_TAG_OPTGROUP) {
    if (isHtml(top(), GUMBO_TAG_OPTION) && open_.size() > 2 &&
        isHtml(open_[open_.size() - 2], GUMBO_TAG_OPTGROUP)) {
      pop();
    }
    if (isHtml(top(), GUMBO_TAG_OPTGROUP)) pop();
  } else if (end && tag == GUMBO_TAG_OPTION) {
    if (isHtml(top(), GUMBO_TAG_OPTION)) pop();
  } else if (tag == GUMBO_TAG_SELECT) {
    if (inScope(GUMBO_TAG_SELECT, Scope::kSelect)) closeSelect();
  } else if (start &&
             (tag == GUMBO_TAG_INPUT || tag == GUMBO_TAG_KEYGEN || tag == GUMBO_TAG_TEXTAREA)) {
    if (!inScope(GUMBO_TAG_SELECT, Scope::kSelect)) return false;
    closeSelect();
    return true;
  } else if (start && tag == GUMBO_TAG_SCRIPT) {
    rawText(token, RawText::kScript);
  } else if (start && tag == GUMBO_TAG_TEMPLATE) {
    giveUp();
  }
  return false;
}

bool TreeModel::inSelectInTable(const ScannedToken& token) {
  if (token.kind != Kind::kText && kClosesSelectInTable[token.tag]) {
    if (token.kind == Kind::kEndTag && !inScope(token.tag, Scope::kTable)) return false;
    popUntil(GUMBO_TAG_SELECT);
    resetMode();
    return true;
  }
  return inSelect(token);
}

}  // namespace sanitize
