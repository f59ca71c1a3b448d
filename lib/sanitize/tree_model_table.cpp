/*
 * Follows table structure and select contents, with one method for each mode. A method closes what
 * the tag ends, adds parents that were left out, sets mode_ and returns true if the token must be
 * handled again in the new mode. A <td> straight after <table> thus gets a tbody from InTable, a
 * tr from InTableBody and its own element from InRow. Rows and sections pass what they do not know
 * to InTable, which passes it to InBody with foster_ set, while captions and cells go to InBody
 * directly.
 */
#include "sanitize/internal/tree_model.h"

// The rules for tables and their parts, and for select.

namespace sanitize {

bool TreeModel::InTable(const ScannedToken& token) {
  const GumboTag tag = token.tag;
  if (token.kind == Kind::kText) {
    // Table text: only non-space characters reopen formatting, moved before the table.
    if (token.hasNonSpace) {
      foster_ = true;
      // Charged for the whole stack, the most a search for the table can take. foster_ must be off
      // again before the next token, or table parts would be moved too.
      Charge(open_.size());
      Reconstruct();
      foster_ = false;
    }
    return false;
  }
  const bool start = token.kind == Kind::kStartTag;
  if (start && tag == GUMBO_TAG_CAPTION) {
    // Leftover elements go first, so that the caption becomes a child of the table.
    PopUntilOneOf(kTableContext);
    PushMarker();
    Push(tag, Ns::kHtml, token.name);
    mode_ = Mode::kCaption;
    return false;
  }
  if (start && (tag == GUMBO_TAG_COLGROUP || tag == GUMBO_TAG_COL)) {
    PopUntilOneOf(kTableContext);
    // A lone <col> gets a group here and is then replayed, so that InColumnGroup adds it.
    Push(GUMBO_TAG_COLGROUP, Ns::kHtml, token.name);
    mode_ = Mode::kColumnGroup;
    return tag == GUMBO_TAG_COL;
  }
  if (start && (kTableSection[tag] || kCell[tag] || tag == GUMBO_TAG_TR)) {
    PopUntilOneOf(kTableContext);
    // A row or cell without a section gets a tbody and is replayed. A section tag is itself pushed
    // and is finished.
    Push(kTableSection[tag] ? tag : GUMBO_TAG_TBODY, Ns::kHtml, token.name);
    mode_ = Mode::kTableBody;
    return !kTableSection[tag];
  }
  if (tag == GUMBO_TAG_TABLE) {
    // A <table> directly inside a table closes the open one and is replayed, becoming its sibling.
    // An end tag stops after the closing.
    if (!InScope(GUMBO_TAG_TABLE, Scope::kTable)) return false;
    PopUntil(GUMBO_TAG_TABLE);
    ResetMode();
    return start;
  }
  if (!start && (kTableIgnoredEnd[tag] || tag == GUMBO_TAG_TEMPLATE)) return false;
  if (start && (tag == GUMBO_TAG_STYLE || tag == GUMBO_TAG_SCRIPT)) {
    RawTextElement(token, tag == GUMBO_TAG_STYLE ? RawText::kRawtext : RawText::kScript);
    return false;
  }
  if (start && tag == GUMBO_TAG_TEMPLATE) {
    GiveUp();
    return false;
  }
  // Only a hidden input stays inside the table. Others fall through and are moved before it.
  if (start && tag == GUMBO_TAG_INPUT && token.hiddenType) {
    Charge(token.attributeCount);
    Leaf();
    return false;
  }
  if (start && tag == GUMBO_TAG_FORM) {
    if (form_ == 0) {  // inserted and closed at once
      Leaf();
      // The form gets an id but never enters the stack. While the id is set, further forms are
      // dropped, and </form> only clears it because isOpen_ is false.
      form_ = NewId();
      isOpen_[form_] = false;
    }
    return false;
  }
  // Anything else is handled as in a body, with elements moved before the table.
  foster_ = true;
  Charge(open_.size());
  // The result is kept so that foster_ can be reset before returning.
  const bool again = InBody(token);
  foster_ = false;
  return again;
}

bool TreeModel::InCaption(const ScannedToken& token) {
  const GumboTag tag = token.tag;
  const bool start = token.kind == Kind::kStartTag, end = token.kind == Kind::kEndTag;
  if ((end && tag == GUMBO_TAG_CAPTION) || (start && kTableStructure[tag]) ||
      (end && tag == GUMBO_TAG_TABLE)) {
    // With no caption in reach, as when the stack holds none, the tag is dropped and the mode
    // stays.
    if (!InScope(GUMBO_TAG_CAPTION, Scope::kTable)) return false;
    GenerateImpliedEndTags(GUMBO_TAG_LAST);
    PopUntil(GUMBO_TAG_CAPTION);
    // Matches the marker set when InTable opened the caption.
    ClearToMarker();
    mode_ = Mode::kTable;
    // Only </caption> is used up. A <tr>, for one, is replayed in table mode.
    return tag != GUMBO_TAG_CAPTION || start;
  }
  if (end && kTableIgnoredEnd[tag]) return false;
  return InBody(token);
}

bool TreeModel::InColumnGroup(const ScannedToken& token) {
  const GumboTag tag = token.tag;
  const bool start = token.kind == Kind::kStartTag, end = token.kind == Kind::kEndTag;
  // Plain space leaves the group open. Other text closes it below and is replayed in the table.
  if (token.kind == Kind::kText && !token.hasNonSpace && !token.hasNul) return false;
  if (start && tag == GUMBO_TAG_HTML) return InBody(token);
  if (start && tag == GUMBO_TAG_COL) {
    Leaf();
    return false;
  }
  if (end && tag == GUMBO_TAG_COL) return false;
  if (tag == GUMBO_TAG_TEMPLATE && token.kind != Kind::kText) {
    if (start) GiveUp();
    return false;
  }
  // The Pop below must remove a column group, so with anything else on top the token is dropped.
  if (!IsHtml(Top(), GUMBO_TAG_COLGROUP)) return false;
  Pop();
  mode_ = Mode::kTable;
  return !(end && tag == GUMBO_TAG_COLGROUP);
}

bool TreeModel::InTableBody(const ScannedToken& token) {
  const GumboTag tag = token.tag;
  const bool start = token.kind == Kind::kStartTag, end = token.kind == Kind::kEndTag;
  const auto clearToSection = [this] { PopUntilOneOf(kSectionContext); };
  // A cell without a row gets a tr and is replayed in InRow, while <tr> itself is finished.
  if (start && (tag == GUMBO_TAG_TR || kCell[tag])) {
    clearToSection();
    Push(GUMBO_TAG_TR, Ns::kHtml, token.name);
    mode_ = Mode::kRow;
    return tag != GUMBO_TAG_TR;
  }
  if (end && kTableSection[tag]) {
    // The named section must be open: </thead> inside a tbody is ignored.
    if (!InScope(tag, Scope::kTable)) return false;
    clearToSection();
    Pop();
    mode_ = Mode::kTable;
    return false;
  }
  if ((start && (tag == GUMBO_TAG_CAPTION || tag == GUMBO_TAG_COL || tag == GUMBO_TAG_COLGROUP ||
                 kTableSection[tag])) ||
      (end && tag == GUMBO_TAG_TABLE)) {
    // Any open section will do, since these tags end whichever one it is.
    if (!InScope(GUMBO_TAG_TBODY, Scope::kTable) && !InScope(GUMBO_TAG_THEAD, Scope::kTable) &&
        !InScope(GUMBO_TAG_TFOOT, Scope::kTable)) {
      return false;
    }
    clearToSection();
    Pop();
    mode_ = Mode::kTable;
    return true;
  }
  if (end && kTableIgnoredEnd[tag]) return false;
  return InTable(token);
}

bool TreeModel::InRow(const ScannedToken& token) {
  const GumboTag tag = token.tag;
  const bool start = token.kind == Kind::kStartTag, end = token.kind == Kind::kEndTag;
  // Callers must first find a tr in table scope, because Pop removes whatever PopUntilOneOf leaves
  // on top.
  const auto closeRow = [this] {
    PopUntilOneOf(kRowContext);
    Pop();
    mode_ = Mode::kTableBody;
  };
  if (start && kCell[tag]) {
    PopUntilOneOf(kRowContext);
    Push(tag, Ns::kHtml, token.name);
    mode_ = Mode::kCell;
    // Keeps formatting opened in this cell from being reopened in the next one. InCell clears it
    // on closing.
    PushMarker();
    return false;
  }
  if (end && tag == GUMBO_TAG_TR) {
    if (InScope(GUMBO_TAG_TR, Scope::kTable)) closeRow();
    return false;
  }
  if ((start && (tag == GUMBO_TAG_CAPTION || tag == GUMBO_TAG_COL || tag == GUMBO_TAG_COLGROUP ||
                 kTableSection[tag] || tag == GUMBO_TAG_TR)) ||
      (end && tag == GUMBO_TAG_TABLE)) {
    if (!InScope(GUMBO_TAG_TR, Scope::kTable)) return false;
    closeRow();
    // Only one level closes at a time. A <tbody> met in a row closes the row here, the old section
    // in InTableBody, and is opened by InTable.
    return true;
  }
  if (end && kTableSection[tag]) {
    // Both are needed: the section named by the tag, and a row to close before it.
    if (!InScope(tag, Scope::kTable) || !InScope(GUMBO_TAG_TR, Scope::kTable)) return false;
    closeRow();
    return true;
  }
  if (end && kTableIgnoredEnd[tag]) return false;
  return InTable(token);
}

bool TreeModel::InCell(const ScannedToken& token) {
  const GumboTag tag = token.tag;
  const bool start = token.kind == Kind::kStartTag, end = token.kind == Kind::kEndTag;
  // The pops come before ClearToMarker, which drops the cell's formatting entries, and the mode
  // returns to the row that holds the cell.
  const auto closeCell = [this](GumboTag cell) {
    GenerateImpliedEndTags(GUMBO_TAG_LAST);
    PopUntil(cell);
    ClearToMarker();
    mode_ = Mode::kRow;
  };
  if (end && kCell[tag]) {
    if (InScope(tag, Scope::kTable)) closeCell(tag);
    return false;
  }
  if ((start && kTableStructure[tag]) ||
      (end && (tag == GUMBO_TAG_TABLE || kTableSection[tag] || tag == GUMBO_TAG_TR))) {
    // A start tag needs only an open cell, but an end tag needs its own element open, so a stray
    // </tfoot> leaves the cell alone.
    const bool applies =
        start ? InScope(GUMBO_TAG_TD, Scope::kTable) || InScope(GUMBO_TAG_TH, Scope::kTable)
              : InScope(tag, Scope::kTable);
    if (!applies) return false;
    closeCell(InScope(GUMBO_TAG_TD, Scope::kTable) ? GUMBO_TAG_TD : GUMBO_TAG_TH);
    // The token climbs outward by replay: </table> closes the cell here, then the row, the section
    // and at last the table.
    return true;
  }
  if (end && (tag == GUMBO_TAG_BODY || tag == GUMBO_TAG_CAPTION || tag == GUMBO_TAG_COL ||
              tag == GUMBO_TAG_COLGROUP || tag == GUMBO_TAG_HTML)) {
    return false;
  }
  // foster_ is not set on this path, so the cell's contents stay inside it.
  return InBody(token);
}

// A select holds options and groups only; the parser drops every other tag.
bool TreeModel::InSelect(const ScannedToken& token) {
  const GumboTag tag = token.tag;
  const bool start = token.kind == Kind::kStartTag, end = token.kind == Kind::kEndTag;
  const auto closeSelect = [this] {
    PopUntil(GUMBO_TAG_SELECT);
    // The mode before the select was not saved, so it is worked out again from the remaining
    // stack.
    ResetMode();
  };
  if (token.kind == Kind::kText) return false;
  if (start && tag == GUMBO_TAG_HTML) return InBody(token);
  if (start && (tag == GUMBO_TAG_OPTION || tag == GUMBO_TAG_OPTGROUP)) {
    if (IsHtml(Top(), GUMBO_TAG_OPTION)) Pop();
    // Comes after the option test: with select, optgroup, option open, <optgroup> pops the option
    // and then the group, and becomes a sibling of the old group.
    if (tag == GUMBO_TAG_OPTGROUP && IsHtml(Top(), GUMBO_TAG_OPTGROUP)) Pop();
    Push(tag, Ns::kHtml, token.name);
  } else if (end && tag == GUMBO_TAG_OPTGROUP) {
    // An option is closed only if it sits directly in a group. The size test keeps the index valid
    // and above the root.
    if (IsHtml(Top(), GUMBO_TAG_OPTION) && open_.size() > 2 &&
        IsHtml(open_[open_.size() - 2], GUMBO_TAG_OPTGROUP)) {
      Pop();
    }
    if (IsHtml(Top(), GUMBO_TAG_OPTGROUP)) Pop();
  } else if (end && tag == GUMBO_TAG_OPTION) {
    if (IsHtml(Top(), GUMBO_TAG_OPTION)) Pop();
  } else if (tag == GUMBO_TAG_SELECT) {
    // A <select> start tag acts as an end tag here and is not replayed.
    if (InScope(GUMBO_TAG_SELECT, Scope::kSelect)) closeSelect();
  } else if (start &&
             (tag == GUMBO_TAG_INPUT || tag == GUMBO_TAG_KEYGEN || tag == GUMBO_TAG_TEXTAREA)) {
    if (!InScope(GUMBO_TAG_SELECT, Scope::kSelect)) return false;
    closeSelect();
    // These controls cannot be in a select, so it closes and the token is replayed outside.
    return true;
  } else if (start && tag == GUMBO_TAG_SCRIPT) {
    RawTextElement(token, RawText::kScript);
  } else if (start && tag == GUMBO_TAG_TEMPLATE) {
    GiveUp();
  }
  return false;
}

bool TreeModel::InSelectInTable(const ScannedToken& token) {
  if (token.kind != Kind::kText && kClosesSelectInTable[token.tag]) {
    // An end tag closes the select only if its own element is open in the table around it. A start
    // tag needs no such test.
    if (token.kind == Kind::kEndTag && !InScope(token.tag, Scope::kTable)) return false;
    PopUntil(GUMBO_TAG_SELECT);
    ResetMode();
    return true;
  }
  return InSelect(token);
}

}  // namespace sanitize
