/*
 * Cuts HTML into the pieces that the parser's tokenizer would see, without building a tree. Next()
 * gathers a run of text or takes one piece of markup, moving the cursor at_ forward through html_;
 * text ahead of markup comes back first, so a tag never shares a token with text. Comments and
 * doctypes come back as kText tokens with none of the space flags set. Inside a raw text element
 * the caller has to use SkipRawText() in place of Next(), since only the matching end tag counts
 * there.
 */
#include "sanitize/internal/markup_scan.h"

#include <algorithm>
#include <cstring>

#include "sanitize/internal/ascii.h"

namespace sanitize {
namespace {

// White space inside tags; the parser reads a carriage return as a line feed.
bool isTagSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isTagSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isTagSpace(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

// Moves behind the terminator, or to the end of the input when there is none, so an unclosed
// construct swallows the rest.
void MarkupScanner::SkipPast(std::string_view terminator) {
  const std::size_t found = html_.find(terminator, at_);
  at_ = found == std::string_view::npos ? html_.size() : found + terminator.size();
}

// After "<!--": ends at "-->" or "--!>", or at once for "<!-->" and "<!--->".
void MarkupScanner::SkipComment() {
  // Steps over the opening dashes so that the search below cannot take them for closing ones,
  // which is why the two short forms need checks of their own.
  at_ += 4;
  if (Peek() == '>') {
    ++at_;
    return;
  }
  if (Peek() == '-' && Peek(1) == '>') {
    at_ += 2;
    return;
  }
  while (true) {
    const std::size_t dashes = html_.find("--", at_);
    if (dashes == std::string_view::npos) {
      at_ = html_.size();
      return;
    }
    // The loop takes in any further dashes, so "--->" closes as well. In "<!--a--b-->" the first
    // pair meets 'b' and the search goes on from there.
    at_ = dashes + 2;
    while (Peek() == '-') ++at_;
    if (Peek() == '>') {
      ++at_;
      return;
    }
    if (Peek() == '!' && Peek(1) == '>') {
      at_ += 2;
      return;
    }
    if (AtEnd()) return;
  }
}

void MarkupScanner::Text(ScannedToken& token) {
  // Searching from at_ + 1 lets a lone '<' count as text and keeps Next() moving. For "a < b"
  // Next() calls this twice, for "a " and for "< b", and bytes adds up to 5.
  const std::size_t end = std::min(html_.find('<', at_ + 1), html_.size());
  for (std::size_t i = at_; i < end; ++i) {
    const char c = html_[i];
    if (c == '\0') {
      token.hasNul = true;
    } else if (isTagSpace(c)) {
      token.hasSpace = true;
    } else {
      token.hasNonSpace = true;
    }
  }
  token.bytes += end - at_;
  at_ = end;
}

// The attributes of a tag whose name was just read, through its '>'; false at the end of the
// input, where the parser drops the tag.
bool MarkupScanner::Attributes(ScannedToken& token) {
  const std::size_t start = at_;
  bool typeSeen = false;
  while (true) {
    while (!AtEnd() && isTagSpace(Peek())) ++at_;
    if (AtEnd()) return false;
    if (Peek() == '>') break;
    // A slash makes the tag self-closing only right before '>'; elsewhere it just separates
    // attributes.
    if (Peek() == '/') {
      ++at_;
      if (Peek() == '>') {
        token.selfClosing = true;
        break;
      }
      continue;
    }
    const std::size_t nameStart = at_++;  // the first character may even be '='
    while (!AtEnd() && !isTagSpace(Peek()) && Peek() != '/' && Peek() != '>' && Peek() != '=') {
      ++at_;
    }
    const std::string_view name = html_.substr(nameStart, at_ - nameStart);
    ++token.attributeCount;
    while (!AtEnd() && isTagSpace(Peek())) ++at_;
    std::string_view value;
    if (Peek() == '=') {
      ++at_;
      while (!AtEnd() && isTagSpace(Peek())) ++at_;
      if (AtEnd()) return false;
      const char quote = Peek();
      if (quote == '"' || quote == '\'') {
        const std::size_t close = html_.find(quote, at_ + 1);
        if (close == std::string_view::npos) return false;
        value = html_.substr(at_ + 1, close - at_ - 1);
        at_ = close + 1;
      } else if (quote != '>') {
        // An unquoted value runs on through slashes: "<a x=1/>" has the value "1/" and is not
        // self-closing.
        const std::size_t valueStart = at_;
        while (!AtEnd() && !isTagSpace(Peek()) && Peek() != '>') ++at_;
        value = html_.substr(valueStart, at_ - valueStart);
      }
    }
    if (EqualsCaseless(name, "type") && !typeSeen) {
      typeSeen = true;  // the parser keeps the first of repeated attributes
      // So "<input type=text type=hidden>" leaves hiddenType false.
      token.hiddenType = EqualsCaseless(value, "hidden");
    }
  }
  // at_ stands on the '>' here, so the slash of a self-closing tag is the one byte before it: "
  // a=1 /" becomes "a=1".
  token.attributes = trimmed(html_.substr(start, at_ - start - (token.selfClosing ? 1 : 0)));
  ++at_;  // '>'
  return true;
}

// Reads a start or end tag from its '<'. False means the input ended inside the tag, and the
// half-filled token must not be used as one.
bool MarkupScanner::Tag(ScannedToken& token, bool end) {
  at_ += end ? 2 : 1;
  const std::size_t nameStart = at_;
  while (!AtEnd() && !isTagSpace(Peek()) && Peek() != '/' && Peek() != '>') ++at_;
  token.kind = end ? ScannedToken::Kind::kEndTag : ScannedToken::Kind::kStartTag;
  token.name = html_.substr(nameStart, at_ - nameStart);
  token.tag = gumbo_tagn_enum(token.name.data(), static_cast<unsigned>(token.name.size()));
  if (std::memchr(token.name.data(), '\0', token.name.size()) != nullptr) {
    token.tag = GUMBO_TAG_UNKNOWN;  // the parser reads NUL in a name as U+FFFD
  }
  if (!Attributes(token)) return false;
  // Everything between "</" and '>', spaces and attributes included, so "</g >" gives "g " while
  // name is "g".
  if (end) token.written = html_.substr(nameStart, at_ - 1 - nameStart);
  return true;
}

ScannedToken MarkupScanner::Next(bool foreign) {
  ScannedToken token;
  token.kind = ScannedToken::Kind::kText;
  while (!AtEnd()) {
    if (Peek() != '<') {
      Text(token);
      continue;
    }
    const char next = Peek(1);
    const bool endTag = next == '/' && isAsciiAlpha(Peek(2));
    // "</" needs one more byte to count as markup: "</3" opens a bogus comment, while "</" at the
    // very end is text.
    const bool markup =
        isAsciiAlpha(next) || next == '!' || next == '?' || (next == '/' && at_ + 2 < html_.size());
    if (!markup) {
      Text(token);  // a '<' that opens nothing is text
      continue;
    }
    // at_ still stands on the '<', so the next call picks up the markup.
    if (token.bytes > 0) return token;  // the text before the markup first
    const std::size_t start = at_;
    if (isAsciiAlpha(next) || endTag) {
      if (!Tag(token, endTag)) {
        // An unfinished tag uses up the input. bytes is still 0 here, so the token turns into kEnd
        // below, whatever kind Tag() gave it.
        at_ = html_.size();
        break;
      }
      token.bytes = at_ - start;
      return token;
    }
    if (StartsWith("<!--")) {
      SkipComment();
    } else if (foreign && StartsWith("<![CDATA[")) {
      // Outside foreign content the same bytes are a bogus comment that ends at the first '>'.
      token.cdata = true;
      SkipPast("]]>");
    } else if (next == '/' && Peek(2) == '>') {
      at_ += 3;  // "</>" is dropped
    } else {
      SkipPast(">");  // a doctype or a bogus comment
    }
    token.bytes = at_ - start;
    return token;
  }
  if (token.bytes == 0) token.kind = ScannedToken::Kind::kEnd;
  return token;
}

// Expects at_ on a '<'. White space, '/' or '>' has to follow the name, so "</titles>" does not
// close a title, and a name cut off by the end of the input does not count. The '/' test comes
// first because it also keeps the start of substr() within the input.
bool MarkupScanner::ClosesRawText(std::string_view name) const {
  return Peek(1) == '/' && EqualsCaseless(html_.substr(at_ + 2, name.size()), name) &&
         at_ + 2 + name.size() < html_.size() &&
         (isTagSpace(Peek(2 + name.size())) || Peek(2 + name.size()) == '/' ||
          Peek(2 + name.size()) == '>');
}

// Reads the end tag of a raw text element that ClosesRawText() found here.
bool MarkupScanner::EndTag(ScannedToken& token, std::string_view name) {
  const std::size_t start = at_;
  at_ += 2 + name.size();
  token.kind = ScannedToken::Kind::kEndTag;
  token.name = html_.substr(start + 2, name.size());
  token.tag = gumbo_tagn_enum(token.name.data(), static_cast<unsigned>(token.name.size()));
  if (!Attributes(token)) {
    at_ = html_.size();
    token.kind = ScannedToken::Kind::kEnd;
    return false;
  }
  token.bytes = at_ - start;
  return true;
}

// Script content: "<!--" starts an escaped part, inside which "<script" starts a doubly escaped
// one that "</script" only leaves; "-->" ends either. True at the end tag.
bool MarkupScanner::SkipScript(std::string_view name) {
  enum class State { kData, kEscaped, kDoubleEscaped } state = State::kData;
  // Dashes in a row just before at_, counted only in the escaped states; two or more of them
  // before a '>' close the escaped part.
  int dashes = 0;
  const auto delimits = [this](std::size_t at) {
    return at < html_.size() && (isTagSpace(html_[at]) || html_[at] == '/' || html_[at] == '>');
  };
  while (!AtEnd()) {
    const char c = Peek();
    if (state != State::kData && c == '-') {
      ++dashes;
      ++at_;
      continue;
    }
    if (state != State::kData && c == '>' && dashes >= 2) {
      state = State::kData;
      dashes = 0;
      ++at_;
      continue;
    }
    dashes = 0;
    if (c != '<') {
      ++at_;
      continue;
    }
    if (state != State::kDoubleEscaped && ClosesRawText(name)) return true;
    if (state == State::kData) {
      if (StartsWith("<!--")) {
        state = State::kEscaped;
        // The opening dashes count toward the closing ones, so "<!-->" returns to kData at once.
        dashes = 2;
        at_ += 4;
      } else {
        ++at_;
      }
      continue;
    }
    const bool closing = Peek(1) == '/';
    const std::size_t from = at_ + (closing ? 2 : 1);
    std::size_t end = from;
    while (end < html_.size() && isAsciiAlpha(html_[end])) ++end;
    if (EqualsCaseless(html_.substr(from, end - from), "script") && delimits(end)) {
      if (state == State::kEscaped && !closing) {
        state = State::kDoubleEscaped;
      } else if (state == State::kDoubleEscaped && closing) {
        state = State::kEscaped;
      }
    }
    // end is at least one past the '<', so the scan advances. The delimiter is read again, but
    // with dashes at 0 a '>' there cannot close the escaped part.
    at_ = end;
  }
  return false;
}

// Skips the content of a raw text element together with its end tag, which the returned token
// describes. Plaintext has no end tag and runs to the end of the input.
ScannedToken MarkupScanner::SkipRawText(RawText kind, std::string_view name) {
  const std::size_t start = at_;
  ScannedToken token;
  bool found = false;
  switch (kind) {
    case RawText::kPlaintext:
      at_ = html_.size();
      break;
    case RawText::kScript:
      found = SkipScript(name);
      break;
    case RawText::kRcdata:
    case RawText::kRawtext:
      while (!AtEnd()) {
        const std::size_t open = html_.find("</", at_);
        if (open == std::string_view::npos) {
          at_ = html_.size();
          break;
        }
        at_ = open;
        if (ClosesRawText(name)) {
          found = true;
          break;
        }
        // Steps past this '<' only, so in "</</title>" the second "</" is still found.
        ++at_;
      }
      break;
  }
  const std::size_t content = at_ - start;
  if (found) EndTag(token, name);
  // Replaces the tag's own length, which EndTag() stored, with that of the content.
  token.bytes = content;
  return token;
}

}  // namespace sanitize
