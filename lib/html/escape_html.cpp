// The escapers of markup: entities for text and attribute values, and the tag stripper that
// reduces trusted markup to its text where only text may stand.

#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "html/attr.h"
#include "html/chars.h"
#include "html/escape.h"
#include "html/utf8.h"

namespace html {
namespace {

// Per-byte replacements, with a flag per byte so that the bytes kept cost one test each.
struct ByteTable {
  std::array<bool, 256> replaced{};
  std::array<std::string_view, 256> by{};

  constexpr void set(unsigned char c, std::string_view r) {
    replaced[c] = true;
    by[c] = r;
  }
};

enum EntityTableFlags : unsigned {
  kKeepAmpersand = 1,  // trusted markup: its entities stay entities
  kUnquoted = 2,       // an unquoted attribute value: white space, = and ` end it
};

constexpr ByteTable makeEntities(unsigned flags) {
  ByteTable t;
  t.set('\0', "\xEF\xBF\xBD");
  t.set('"', "&#34;");
  if ((flags & kKeepAmpersand) == 0) t.set('&', "&amp;");
  t.set('\'', "&#39;");
  t.set('+', "&#43;");
  t.set('<', "&lt;");
  t.set('>', "&gt;");
  if ((flags & kUnquoted) != 0) {
    t.set('\0', "&#xfffd;");
    t.set('\t', "&#9;");
    t.set('\n', "&#10;");
    t.set('\v', "&#11;");
    t.set('\f', "&#12;");
    t.set('\r', "&#13;");
    t.set(' ', "&#32;");
    t.set('=', "&#61;");
    t.set('`', "&#96;");
  }
  return t;
}
constexpr ByteTable kTextEntities = makeEntities(0);
constexpr ByteTable kMarkupEntities = makeEntities(kKeepAmpersand);
constexpr ByteTable kUnquotedEntities = makeEntities(kUnquoted);
constexpr ByteTable kUnquotedMarkupEntities = makeEntities(kUnquoted | kKeepAmpersand);

// Copies `s`, replacing the bytes `table` lists. Bytes >= 0x80 are copied as they are (the
// tables list none), valid UTF-8 or not.
void replaceBytes(std::string_view s, const ByteTable& table, std::string& out) {
  const char* run = s.data();  // start of the bytes not yet copied
  const char* const end = s.data() + s.size();
  for (const char* p = run; p != end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (!table.replaced[c]) continue;
    out.append(run, p);
    out += table.by[c];
    run = p + 1;
  }
  out.append(run, end);
}

void appendLowerHex(std::uint32_t v, std::string& out) {
  char buf[8];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, 16);
  out.append(buf, r.ptr);
}

// An unquoted attribute value: the ASCII table, and as character references the characters
// some browsers refuse there (noncharacters), which includes U+FFFD for each invalid byte.
void escapeUnquoted(std::string_view s, const ByteTable& table, std::string& out) {
  std::size_t run = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (table.replaced[c]) {
        out.append(s, run, i - run);
        out += table.by[c];
        run = i + 1;
      }
      ++i;
      continue;
    }
    const utf8::Decoded d = utf8::DecodeAt(s, i);
    if ((d.cp >= 0xFDD0 && d.cp <= 0xFDEF) || (d.cp >= 0xFFF0 && d.cp <= 0xFFFF)) {
      out.append(s, run, i - run);
      out += "&#x";
      appendLowerHex(d.cp, out);
      out += ';';
      run = i + d.len;
    }
    i += d.len;
  }
  out.append(s, run, s.size() - run);
}

// Trusted markup reduced to its text, as Go's stripTags reads it: tags (with their quoted or
// unquoted attribute values) and comments are left out, so are script and style bodies; the
// bodies of title and textarea are text. Markup that is text throughout comes back unchanged.
class TagStripper {
 public:
  explicit TagStripper(std::string_view html) : s_(html) {}

  std::string Run() {
    std::string text;
    bool allText = true;
    std::size_t i = 0;
    while (i != s_.size()) {
      if (delim_ == Delim::kNone) {
        const State before = state_;
        const std::size_t end = i + step(s_.substr(i));
        if (before == State::kText || before == State::kRcdata) {
          std::size_t j = end;
          if (state_ != before) {  // leave out the "<" that starts the tag or comment
            const std::size_t lt = s_.substr(i, end - i).rfind('<');
            if (lt != std::string_view::npos) j = i + lt;
          }
          text.append(s_, i, j - i);
        } else {
          allText = false;
        }
        i = end;
        continue;
      }
      std::size_t end = delim_ == Delim::kDoubleQuote   ? s_.find('"', i)
                        : delim_ == Delim::kSingleQuote ? s_.find('\'', i)
                                                        : s_.find_first_of(" \t\n\f\r>", i);
      if (end == std::string_view::npos) break;
      if (delim_ != Delim::kSpaceOrTagEnd) ++end;  // the closing quote
      state_ = State::kTag;
      delim_ = Delim::kNone;
      i = end;
    }
    if (allText) return std::string(s_);
    return text;
  }

 private:
  enum class State : std::uint8_t {
    kText,
    kRcdata,       // the body of a title or textarea: text
    kRawBody,      // the body of a script or style: left out
    kTag,          // inside a tag, between attributes
    kAttrName,     // inside an attribute name
    kAfterName,    // after an attribute name
    kBeforeValue,  // after "="
    kValue,        // inside an attribute value
    kComment,
    kError,  // markup that is not HTML: nothing more is text
  };
  enum class Delim : std::uint8_t { kNone, kDoubleQuote, kSingleQuote, kSpaceOrTagEnd };
  enum class Element : std::uint8_t { kNone, kScript, kStyle, kTextarea, kTitle, kMeta };

  static std::size_t skipSpace(std::string_view s, std::size_t i) {
    while (i < s.size() && chars::IsHtmlSpace(s[i])) ++i;
    return i;
  }

  static Element elementNamed(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, Element>, 5> kNames = {{
        {"script", Element::kScript},
        {"style", Element::kStyle},
        {"textarea", Element::kTextarea},
        {"title", Element::kTitle},
        {"meta", Element::kMeta},
    }};
    for (const auto& [n, e] : kNames) {
      if (chars::EqualsIgnoreCase(name, n)) return e;
    }
    return Element::kNone;
  }

  // The end of the tag name starting at s[i] (i itself when none starts there): letters and
  // digits, with single "-" or ":" between them.
  static std::size_t tagNameEnd(std::string_view s, std::size_t i) {
    if (i == s.size() || !chars::IsAsciiLetter(s[i])) return i;
    std::size_t j = i + 1;
    while (j < s.size()) {
      if (chars::IsAsciiAlnum(s[j])) {
        ++j;
      } else if ((s[j] == ':' || s[j] == '-') && j + 1 < s.size() &&
                 chars::IsAsciiAlnum(s[j + 1])) {
        j += 2;
      } else {
        break;
      }
    }
    return j;
  }

  // The end of the attribute name starting at s[i], or npos for a quote or "<" inside it.
  static std::size_t attrNameEnd(std::string_view s, std::size_t i) {
    for (std::size_t j = i; j < s.size(); ++j) {
      switch (s[j]) {
        case ' ':
        case '\t':
        case '\n':
        case '\f':
        case '\r':
        case '=':
        case '>':
          return j;
        case '"':
        case '\'':
        case '<':
          return std::string_view::npos;
        default:
          break;
      }
    }
    return s.size();
  }

  // Moves the state over the start of `s` and returns how many bytes it read.
  std::size_t step(std::string_view s) {
    switch (state_) {
      case State::kText:
        return text(s);
      case State::kRcdata:
      case State::kRawBody:
        return body(s);
      case State::kTag:
        return tag(s);
      case State::kAttrName: {
        const std::size_t i = attrNameEnd(s, 0);
        if (i == std::string_view::npos) return fail(s);
        if (i != s.size()) state_ = State::kAfterName;
        return i;
      }
      case State::kAfterName: {
        const std::size_t i = skipSpace(s, 0);
        if (i == s.size()) return i;
        if (s[i] != '=') {  // an attribute without a value
          state_ = State::kTag;
          return i;
        }
        state_ = State::kBeforeValue;
        return i + 1;
      }
      case State::kBeforeValue: {
        std::size_t i = skipSpace(s, 0);
        if (i == s.size()) return i;
        state_ = State::kValue;
        delim_ = Delim::kSpaceOrTagEnd;
        if (s[i] == '"' || s[i] == '\'') {
          delim_ = s[i] == '"' ? Delim::kDoubleQuote : Delim::kSingleQuote;
          ++i;
        }
        return i;
      }
      case State::kComment: {
        const std::size_t end = s.find("-->");
        if (end == std::string_view::npos) return s.size();
        state_ = State::kText;
        return end + 3;
      }
      case State::kValue:
      case State::kError:
        break;
    }
    return s.size();
  }

  std::size_t text(std::string_view s) {
    std::size_t k = 0;
    while (true) {
      std::size_t i = s.find('<', k);
      if (i == std::string_view::npos || i + 1 == s.size()) return s.size();
      if (s.substr(i, 4) == "<!--") {
        state_ = State::kComment;
        return i + 4;
      }
      ++i;
      const bool endTag = s[i] == '/';
      if (endTag) {
        if (i + 1 == s.size()) return s.size();
        ++i;
      }
      const std::size_t j = tagNameEnd(s, i);
      if (j != i) {
        state_ = State::kTag;
        element_ = endTag ? Element::kNone : elementNamed(s.substr(i, j - i));
        return j;
      }
      k = j;
    }
  }

  std::size_t tag(std::string_view s) {
    const std::size_t i = skipSpace(s, 0);
    if (i == s.size()) return i;
    if (s[i] == '>') {
      switch (element_) {
        case Element::kScript:
        case Element::kStyle:
          state_ = State::kRawBody;
          break;
        case Element::kTextarea:
        case Element::kTitle:
          state_ = State::kRcdata;
          break;
        case Element::kMeta:
        case Element::kNone:
          state_ = State::kText;
          element_ = Element::kNone;
          break;
      }
      return i + 1;
    }
    const std::size_t j = attrNameEnd(s, i);
    if (j == std::string_view::npos || j == i) return fail(s);
    state_ = j == s.size() ? State::kAttrName : State::kAfterName;
    return j;
  }

  // A body that only its end tag ends: "</name" followed by a separator, in any case.
  std::size_t body(std::string_view s) {
    static constexpr std::array<std::string_view, 6> kNames = {"",         "script", "style",
                                                               "textarea", "title",  ""};
    const std::string_view name = kNames[static_cast<std::size_t>(element_)];
    std::size_t from = 0;
    while (true) {
      const std::size_t i = s.find("</", from);
      if (i == std::string_view::npos) return s.size();
      const std::size_t after = i + 2 + name.size();
      if (after < s.size() && chars::EqualsIgnoreCase(s.substr(i + 2, name.size()), name) &&
          std::string_view("> \t\n\f/").find(s[after]) != std::string_view::npos) {
        state_ = State::kText;
        element_ = Element::kNone;
        return i;
      }
      from = i + 2;
    }
  }

  std::size_t fail(std::string_view s) {
    state_ = State::kError;
    return s.size();
  }

  std::string_view s_;
  State state_ = State::kText;
  Delim delim_ = Delim::kNone;
  Element element_ = Element::kNone;
};

}  // namespace

void EscapeText(std::string_view s, std::string& out) { replaceBytes(s, kTextEntities, out); }

void EscapeMarkupInRcdata(std::string_view markup, std::string& out) {
  replaceBytes(markup, kMarkupEntities, out);
}

void EscapeMarkupInAttr(std::string_view markup, std::string& out) {
  replaceBytes(TagStripper(markup).Run(), kMarkupEntities, out);
}

void EscapeUnquotedAttr(std::string_view s, bool markup, std::string& out) {
  if (s.empty()) {
    out += kFilterFailsafe;
  } else if (markup) {
    escapeUnquoted(TagStripper(s).Run(), kUnquotedMarkupEntities, out);
  } else {
    escapeUnquoted(s, kUnquotedEntities, out);
  }
}

void FilterAttrName(std::string_view s, std::string& out) {
  std::string name;
  for (char c : s) {
    if (!chars::IsAsciiAlnum(c) && c != '-') {
      out += kFilterFailsafe;
      return;
    }
    name += chars::AsciiLower(c);
  }
  out += name.empty() || detail::AttrContentOf(name) != detail::AttrContent::kPlain
             ? kFilterFailsafe
             : std::string_view(name);
}

}  // namespace html
