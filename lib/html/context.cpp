#include "html/context.h"

#include <algorithm>
#include <utility>

#include "html/attr.h"
#include "html/chars.h"
#include "html/utf8.h"

namespace html::detail {
namespace {

// A transition consumes a prefix of the text: the context after it and how many bytes it took.
using Step = std::expected<std::pair<Context, std::size_t>, std::string>;

Step step(Context c, std::size_t n) { return std::pair{c, n}; }

// A text in double quotes with its specials escaped, cut to `maxChars` characters, as Go's %q
// and %.32q write it in messages.
std::string quoted(std::string_view s, std::size_t maxChars = std::string_view::npos) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string q = "\"";
  std::size_t chars = 0;
  for (std::size_t i = 0; i < s.size() && chars < maxChars; ++chars) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b >= 0x80) {
      const utf8::Decoded d = utf8::DecodeAt(s, i);
      if (d.cp == utf8::kReplacement && d.len == 1) {
        q += "\\x";
        q += kHex[b >> 4];
        q += kHex[b & 15];
      } else {
        q += s.substr(i, d.len);
      }
      i += d.len;
      continue;
    }
    ++i;
    switch (b) {
      case '"':
        q += "\\\"";
        continue;
      case '\\':
        q += "\\\\";
        continue;
      case '\n':
        q += "\\n";
        continue;
      case '\r':
        q += "\\r";
        continue;
      case '\t':
        q += "\\t";
        continue;
      default:
        break;
    }
    if (b < 0x20 || b == 0x7F) {
      q += "\\x";
      q += kHex[b >> 4];
      q += kHex[b & 15];
    } else {
      q += static_cast<char>(b);
    }
  }
  return q + "\"";
}

std::size_t eatWhiteSpace(std::string_view s, std::size_t i) {
  while (i < s.size() && chars::IsHtmlSpace(s[i])) ++i;
  return i;
}

bool startsWithIgnoreCase(std::string_view s, std::string_view lowerPrefix) {
  return s.size() >= lowerPrefix.size() &&
         chars::EqualsIgnoreCase(s.substr(0, lowerPrefix.size()), lowerPrefix);
}

std::string toLower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = chars::AsciiLower(c);
  return r;
}

// The name that ends the special content of an element, lower case.
std::string_view endTagName(Element e) {
  switch (e) {
    case Element::kScript:
      return "script";
    case Element::kStyle:
      return "style";
    case Element::kTextarea:
      return "textarea";
    case Element::kTitle:
      return "title";
    case Element::kMeta:
    case Element::kNone:
      break;
  }
  return "";
}

Element elementNamed(std::string_view name) {
  const std::string lower = toLower(name);
  for (Element e : {Element::kScript, Element::kStyle, Element::kTextarea, Element::kTitle}) {
    if (lower == endTagName(e)) return e;
  }
  return lower == "meta" ? Element::kMeta : Element::kNone;
}

State contentState(Element e) {
  switch (e) {
    case Element::kScript:
      return State::kJs;
    case Element::kStyle:
      return State::kCss;
    case Element::kTextarea:
    case Element::kTitle:
      return State::kRcdata;
    case Element::kMeta:
    case Element::kNone:
      break;
  }
  return State::kText;
}

State valueState(Attr a) {
  switch (a) {
    case Attr::kScript:
      return State::kJs;
    case Attr::kStyle:
      return State::kCss;
    case Attr::kUrl:
      return State::kUrl;
    case Attr::kSrcset:
      return State::kSrcset;
    case Attr::kMetaContent:
      return State::kMetaContent;
    case Attr::kAnimValue:
      return State::kAnimValue;
    case Attr::kAnimValues:
      return State::kAnimValues;
    case Attr::kNone:
    case Attr::kScriptType:
      break;
  }
  return State::kAttr;
}

// Where the tag name starting at s[i] ends (i when none starts there), and its element. A name
// is a letter, then letters and digits, with single "-" or ":" between them.
std::pair<std::size_t, Element> eatTagName(std::string_view s, std::size_t i) {
  if (i == s.size() || !chars::IsAsciiLetter(s[i])) return {i, Element::kNone};
  std::size_t j = i + 1;
  while (j < s.size()) {
    if (chars::IsAsciiAlnum(s[j])) {
      ++j;
    } else if ((s[j] == ':' || s[j] == '-') && j + 1 < s.size() && chars::IsAsciiAlnum(s[j + 1])) {
      j += 2;
    } else {
      break;
    }
  }
  return {j, elementNamed(s.substr(i, j - i))};
}

// Where the attribute name starting at s[i] ends. Quotes and "<" in a name mean the template's
// markup is broken.
std::expected<std::size_t, std::string> eatAttrName(std::string_view s, std::size_t i) {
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
      case '\'':
      case '"':
      case '<':
        return std::unexpected(quoted(s.substr(j, 1)) + " in attribute name: " + quoted(s, 32));
      default:
        break;
    }
  }
  return s.size();
}

Step tText(Context c, std::string_view s) {
  std::size_t k = 0;
  while (true) {
    std::size_t i = s.find('<', k);
    if (i == std::string_view::npos || i + 1 == s.size()) return step(c, s.size());
    if (s.substr(i, 4) == "<!--") return step(Context{.state = State::kHtmlCmt}, i + 4);
    ++i;
    bool endTag = false;
    if (s[i] == '/') {
      if (i + 1 == s.size()) return step(c, s.size());
      endTag = true;
      ++i;
    }
    const auto [j, e] = eatTagName(s, i);
    if (j != i) {
      return step(Context{.state = State::kTag, .element = endTag ? Element::kNone : e}, j);
    }
    k = j;
  }
}

Attr attrOf(Element e, std::string_view lowerName) {
  if (e == Element::kScript && lowerName == "type") return Attr::kScriptType;
  if (e == Element::kMeta && lowerName == "content") return Attr::kMetaContent;
  switch (AttrContentOf(lowerName)) {
    case AttrContent::kUrl:
      return Attr::kUrl;
    case AttrContent::kCss:
      return Attr::kStyle;
    case AttrContent::kJs:
      return Attr::kScript;
    case AttrContent::kSrcset:
      return Attr::kSrcset;
    case AttrContent::kAnimValue:
      return Attr::kAnimValue;
    case AttrContent::kAnimValues:
      return Attr::kAnimValues;
    case AttrContent::kPlain:
    case AttrContent::kUnsafe:
    case AttrContent::kHtml:
      break;
  }
  return Attr::kNone;
}

Step tTag(Context c, std::string_view s) {
  const std::size_t i = eatWhiteSpace(s, 0);
  if (i == s.size()) return step(c, s.size());
  if (s[i] == '>') {
    // A meta element has no content and no end tag.
    if (c.element == Element::kMeta) return step(Context{}, i + 1);
    return step(Context{.state = contentState(c.element), .element = c.element}, i + 1);
  }
  auto j = eatAttrName(s, i);
  if (!j) return std::unexpected(j.error());
  if (*j == i) {
    return std::unexpected("expected space, attr name, or end of tag, but got " +
                           quoted(s.substr(i)));
  }
  const Attr attr = attrOf(c.element, toLower(s.substr(i, *j - i)));
  const State next = *j == s.size() ? State::kAttrName : State::kAfterName;
  return step(Context{.state = next, .attr = attr, .element = c.element}, *j);
}

Step tAttrName(Context c, std::string_view s) {
  auto i = eatAttrName(s, 0);
  if (!i) return std::unexpected(i.error());
  if (*i != s.size()) c.state = State::kAfterName;
  return step(c, *i);
}

Step tAfterName(Context c, std::string_view s) {
  const std::size_t i = eatWhiteSpace(s, 0);
  if (i == s.size()) return step(c, s.size());
  if (s[i] != '=') {
    // The tag ends, or another attribute starts after a valueless one.
    c.state = State::kTag;
    return step(c, i);
  }
  c.state = State::kBeforeValue;
  return step(c, i + 1);
}

Step tBeforeValue(Context c, std::string_view s) {
  std::size_t i = eatWhiteSpace(s, 0);
  if (i == s.size()) return step(c, s.size());
  c.delim = Delim::kSpaceOrTagEnd;
  if (s[i] == '"') {
    c.delim = Delim::kDoubleQuote;
    ++i;
  } else if (s[i] == '\'') {
    c.delim = Delim::kSingleQuote;
    ++i;
  }
  c.state = valueState(c.attr);
  return step(c, i);
}

Step tHtmlCmt(Context c, std::string_view s) {
  const std::size_t i = s.find("-->");
  if (i == std::string_view::npos) return step(c, s.size());
  return step(Context{}, i + 3);
}

bool isInScriptLiteral(State s) {
  switch (s) {
    case State::kJsDqStr:
    case State::kJsSqStr:
    case State::kJsTmplLit:
    case State::kJsRegexp:
      return true;
    default:
      return false;
  }
}

// Where "</name" followed by a separator starts in `s` (case-insensitive), or npos.
std::size_t indexTagEnd(std::string_view s, std::string_view name) {
  std::size_t k = 0;
  while (true) {
    const std::size_t i = s.find("</", k);
    if (i == std::string_view::npos) return i;
    const std::size_t after = i + 2 + name.size();
    if (after < s.size() && chars::EqualsIgnoreCase(s.substr(i + 2, name.size()), name) &&
        std::string_view("> \t\n\f/").find(s[after]) != std::string_view::npos) {
      return i;
    }
    k = i + 2;
  }
}

// The end of the special content of script, style, title and textarea. Inside a script's
// literals and comments an end tag is not one: the literal is escaped so that the page does
// not end the script there either.
Step tSpecialTagEnd(Context c, std::string_view s) {
  if (c.element != Element::kNone) {
    if (c.element == Element::kScript && (isInScriptLiteral(c.state) || IsComment(c.state))) {
      return step(c, s.size());
    }
    if (const std::size_t i = indexTagEnd(s, endTagName(c.element)); i != std::string_view::npos) {
      return step(Context{}, i);
    }
  }
  return step(c, s.size());
}

Step tUrl(Context c, std::string_view s) {
  if (s.find_first_of("#?") != std::string_view::npos) {
    c.urlPart = UrlPart::kQueryOrFrag;
  } else if (eatWhiteSpace(s, 0) != s.size() && c.urlPart == UrlPart::kNone) {
    // A URL attribute may be surrounded by white space.
    c.urlPart = UrlPart::kPreQuery;
  }
  return step(c, s.size());
}

// In <meta content="5; url=/x">, what follows "url=" is a URL up to the next ";".
Step tMetaContent(Context c, std::string_view s) {
  for (std::size_t i = 0; i + 3 < s.size(); ++i) {
    if (!chars::EqualsIgnoreCase(s.substr(i, 3), "url")) continue;
    const std::size_t j = eatWhiteSpace(s, i + 3);
    if (j < s.size() && s[j] == '=') {
      c.state = State::kMetaContentUrl;
      return step(c, j + 1);
    }
  }
  return step(c, s.size());
}

Step tMetaContentUrl(Context c, std::string_view s) {
  const std::size_t i = s.find(';');
  if (i == std::string_view::npos) return step(c, s.size());
  c.state = State::kMetaContent;
  return step(c, i + 1);
}

bool isJsIdentPart(char c) { return chars::IsAsciiAlnum(c) || c == '_' || c == '$'; }

// The length of `s` without the JavaScript white space at its end.
std::size_t trimJsSpace(std::string_view s) {
  static constexpr std::array<std::string_view, 18> kWide = {
      "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
      "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87",
      "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9",
      "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  std::size_t n = s.size();
  while (n > 0) {
    const std::string_view head = s.substr(0, n);
    if (chars::IsHtmlSpace(head.back()) || head.back() == '\v') {
      --n;
    } else if (head.ends_with("\xEF\xBB\xBF")) {
      n -= 3;
    } else if (const auto* w = std::ranges::find_if(
                   kWide, [&](std::string_view sp) { return head.ends_with(sp); });
               w != kWide.end()) {
      n -= w->size();
    } else {
      break;
    }
  }
  return n;
}

// Whether a "/" after the JavaScript tokens `s` (no literals or comments among them) starts a
// regular expression, from the last token: one token of look-behind, which misjudges only
// programs nobody writes ("x = ++/re/").
JsCtx nextJsCtx(std::string_view s, JsCtx preceding) {
  s = s.substr(0, trimJsSpace(s));
  if (s.empty()) return preceding;
  const char c = s.back();
  const std::size_t n = s.size();
  switch (c) {
    case '+':
    case '-': {
      // "++" and "--" end an operand; "+" and "-" (also the last of "---") an operator.
      std::size_t start = n - 1;
      while (start > 0 && s[start - 1] == c) --start;
      return ((n - start) & 1) == 1 ? JsCtx::kRegexp : JsCtx::kDivOp;
    }
    case '.':
      return n != 1 && chars::IsAsciiDigit(s[n - 2]) ? JsCtx::kDivOp : JsCtx::kRegexp;
    case ',':
    case '<':
    case '>':
    case '=':
    case '*':
    case '%':
    case '&':
    case '|':
    case '^':
    case '?':
    case '!':
    case '~':
    case '(':
    case '[':
    case ':':
    case ';':
    case '{':
    // "}" may end an object literal that is divided, but it ends a block far more often.
    case '}':
      return JsCtx::kRegexp;
    default:
      break;
  }
  std::size_t j = n;
  while (j > 0 && isJsIdentPart(s[j - 1])) --j;
  static constexpr std::array<std::string_view, 15> kRegexpPrecederKeywords = {
      "break",      "case",   "continue", "delete", "do",     "else", "finally", "in",
      "instanceof", "return", "throw",    "try",    "typeof", "void", "yield"};
  const std::string_view word = s.substr(j);
  // After a "." a keyword is a property name: "a.return / 2".
  const std::string_view before = s.substr(0, trimJsSpace(s.substr(0, j)));
  if (std::ranges::find(kRegexpPrecederKeywords, word) != kRegexpPrecederKeywords.end() &&
      !before.ends_with('.')) {
    return JsCtx::kRegexp;
  }
  return JsCtx::kDivOp;
}

Step tJs(Context c, std::string_view s) {
  std::size_t i = 0;
  for (std::size_t k = 0;; k = i + 1) {
    i = s.find_first_of("\"'`/{}<-#", k);
    if (i == std::string_view::npos) {
      c.jsCtx = nextJsCtx(s, c.jsCtx);
      return step(c, s.size());
    }
    // "<", "-" and "#" matter only where they start a comment; elsewhere they belong to the
    // tokens the next "/" is judged by.
    const std::string_view rest = s.substr(i);
    if (s[i] == '<' && !rest.starts_with("<!--")) continue;
    if (s[i] == '-' && !rest.starts_with("-->")) continue;
    if (s[i] == '#' && !rest.starts_with("#!")) continue;
    break;
  }
  c.jsCtx = nextJsCtx(s.substr(0, i), c.jsCtx);
  switch (s[i]) {
    case '"':
      c.state = State::kJsDqStr;
      c.jsCtx = JsCtx::kRegexp;
      break;
    case '\'':
      c.state = State::kJsSqStr;
      c.jsCtx = JsCtx::kRegexp;
      break;
    case '`':
      c.state = State::kJsTmplLit;
      c.jsCtx = JsCtx::kRegexp;
      break;
    case '/':
      if (i + 1 < s.size() && s[i + 1] == '/') {
        c.state = State::kJsLineCmt;
        return step(c, i + 2);
      }
      if (i + 1 < s.size() && s[i + 1] == '*') {
        c.state = State::kJsBlockCmt;
        return step(c, i + 2);
      }
      if (c.jsCtx == JsCtx::kRegexp) {
        c.state = State::kJsRegexp;
      } else if (c.jsCtx == JsCtx::kDivOp) {
        c.jsCtx = JsCtx::kRegexp;
      } else {
        return std::unexpected("'/' could start a division or regexp: " + quoted(s.substr(i), 32));
      }
      break;
    // Scripts read "<!--" and "-->" as starting a line comment.
    case '<':
      c.state = State::kJsHtmlOpenCmt;
      return step(c, i + 4);
    case '-':
      c.state = State::kJsHtmlCloseCmt;
      return step(c, i + 3);
    case '#':
      c.state = State::kJsLineCmt;  // "#!", as at the start of a script file
      return step(c, i + 2);
    case '{':
      c.jsCtx = JsCtx::kRegexp;
      if (c.tmplDepth != 0) {
        std::uint8_t& open = c.braces[c.tmplDepth - 1];
        if (open == 255) return std::unexpected(std::string("braces nested too deeply"));
        ++open;
      }
      break;
    case '}':
      c.jsCtx = JsCtx::kRegexp;
      if (c.tmplDepth != 0) {
        std::uint8_t& open = c.braces[c.tmplDepth - 1];
        if (open != 0) {
          --open;
        } else {
          // The "}" of a template literal's ${...}: back in the literal.
          --c.tmplDepth;
          c.state = State::kJsTmplLit;
        }
      }
      break;
    default:
      break;
  }
  return step(c, i + 1);
}

std::unexpected<std::string> unfinishedEscape(std::string_view s) {
  return std::unexpected("unfinished escape sequence in JS string: " + quoted(s));
}

Step tJsTmpl(Context c, std::string_view s) {
  for (std::size_t k = 0;;) {
    std::size_t i = s.find_first_of("`\\$", k);
    if (i == std::string_view::npos) return step(c, s.size());
    switch (s[i]) {
      case '\\':
        ++i;
        if (i == s.size()) return unfinishedEscape(s);
        break;
      case '$':
        if (i + 1 < s.size() && s[i + 1] == '{') {
          if (c.tmplDepth == kMaxTmplNesting) {
            return std::unexpected(std::string("JS template literals nested too deeply"));
          }
          ++c.tmplDepth;
          c.state = State::kJs;
          c.jsCtx = JsCtx::kRegexp;
          return step(c, i + 2);
        }
        break;
      default:
        c.state = State::kJs;
        c.jsCtx = JsCtx::kDivOp;
        return step(c, i + 1);
    }
    k = i + 1;
  }
}

// Strings and regular expression literals.
Step tJsDelimited(Context c, std::string_view s) {
  std::string_view specials = "\\\"";
  if (c.state == State::kJsSqStr) specials = "\\'";
  if (c.state == State::kJsRegexp) specials = "\\/[]";
  bool inCharClass = false;
  for (std::size_t k = 0;;) {
    std::size_t i = s.find_first_of(specials, k);
    if (i == std::string_view::npos) break;
    switch (s[i]) {
      case '\\':
        ++i;
        if (i == s.size()) return unfinishedEscape(s);
        break;
      case '[':
        inCharClass = true;
        break;
      case ']':
        inCharClass = false;
        break;
      case '/':
        // The "/" of a "</script" in a regexp does not end it: the "<" is escaped instead.
        if (i > 0 && startsWithIgnoreCase(s.substr(i - 1), "</script")) {
          ++i;
        } else if (!inCharClass) {
          c.state = State::kJs;
          c.jsCtx = JsCtx::kDivOp;
          return step(c, i + 1);
        }
        break;
      default:
        c.state = State::kJs;
        c.jsCtx = JsCtx::kDivOp;
        return step(c, i + 1);
    }
    k = i + 1;
  }
  if (inCharClass) return std::unexpected("unfinished JS regexp charset: " + quoted(s));
  return step(c, s.size());
}

Step tBlockCmt(Context c, std::string_view s) {
  const std::size_t i = s.find("*/");
  if (i == std::string_view::npos) return step(c, s.size());
  c.state = c.state == State::kJsBlockCmt ? State::kJs : State::kCss;
  return step(c, i + 2);
}

// Line comments end before the line terminator, which stays in the code.
Step tLineCmt(Context c, std::string_view s) {
  const bool css = c.state == State::kCssLineCmt;
  std::size_t i = s.find_first_of(css ? "\n\f\r" : "\n\r");
  if (!css) {
    for (std::string_view separator : {"\xE2\x80\xA8", "\xE2\x80\xA9"}) {
      i = std::min(i, s.find(separator));
    }
  }
  if (i == std::string_view::npos) return step(c, s.size());
  c.state = css ? State::kCss : State::kJs;
  return step(c, i);
}

// Whether a code point may appear anywhere in a CSS identifier.
bool isCssNameChar(char32_t r) {
  return (r < 0x80 && (chars::IsAsciiAlnum(static_cast<char>(r)) || r == '-' || r == '_')) ||
         (r >= 0x80 && r <= 0xD7FF) || (r >= 0xE000 && r <= 0xFFFD) ||
         (r >= 0x10000 && r <= 0x10FFFF);
}

char32_t lastCodePoint(std::string_view s) {
  const auto b = static_cast<unsigned char>(s.back());
  if (b < 0x80) return b;
  for (std::size_t len = 2; len <= 4 && len <= s.size(); ++len) {
    const utf8::Decoded d = utf8::DecodeAt(s, s.size() - len);
    if (d.len == len) return d.cp;
  }
  return utf8::kReplacement;
}

// Whether `s` ends with the identifier `lowerKeyword`, in any case.
bool endsWithCssKeyword(std::string_view s, std::string_view lowerKeyword) {
  if (s.size() < lowerKeyword.size()) return false;
  const std::size_t i = s.size() - lowerKeyword.size();
  if (i != 0 && isCssNameChar(lastCodePoint(s.substr(0, i)))) return false;
  return chars::EqualsIgnoreCase(s.substr(i), lowerKeyword);
}

// CSS text with its escapes decoded: "\" and up to six hex digits (and one white space after
// them) is that code point, "\" and another character that character.
std::string decodeCss(std::string_view s) {
  std::string out;
  while (!s.empty()) {
    const std::size_t i = s.find('\\');
    out += s.substr(0, i);
    if (i == std::string_view::npos) break;
    s.remove_prefix(i);
    if (s.size() < 2) break;
    if (chars::HexValue(s[1]) >= 0) {
      std::size_t j = 2;
      while (j < s.size() && j < 7 && chars::HexValue(s[j]) >= 0) ++j;
      char32_t r = 0;
      for (std::size_t k = 1; k < j; ++k) r = r * 16 + static_cast<char32_t>(chars::HexValue(s[k]));
      if (r > 0x10FFFF) {
        r /= 16;
        --j;
      }
      utf8::Append(r, out);
      s.remove_prefix(j);
      if (s.starts_with("\r\n")) {
        s.remove_prefix(2);
      } else if (!s.empty() && chars::IsHtmlSpace(s[0])) {
        s.remove_prefix(1);
      }
    } else {
      const std::size_t n = static_cast<unsigned char>(s[1]) < 0x80 ? 1 : utf8::DecodeAt(s, 1).len;
      out += s.substr(1, n);
      s.remove_prefix(1 + n);
    }
  }
  return out;
}

Step tCss(Context c, std::string_view s) {
  // Every string is read as if it could be a URL (background: "/a.png"): font names and
  // selectors hold no ":" at their start, so the filter leaves them alone.
  for (std::size_t k = 0;;) {
    const std::size_t i = s.find_first_of("(\"'/", k);
    if (i == std::string_view::npos) return step(c, s.size());
    switch (s[i]) {
      case '(': {
        std::string_view before = s.substr(0, i);
        while (!before.empty() && chars::IsHtmlSpace(before.back())) before.remove_suffix(1);
        if (endsWithCssKeyword(before, "url")) {
          std::size_t j = eatWhiteSpace(s, i + 1);
          if (j < s.size() && s[j] == '"') {
            c.state = State::kCssDqUrl;
            ++j;
          } else if (j < s.size() && s[j] == '\'') {
            c.state = State::kCssSqUrl;
            ++j;
          } else {
            c.state = State::kCssUrl;
          }
          return step(c, j);
        }
        break;
      }
      case '/':
        if (i + 1 < s.size() && s[i + 1] == '/') {
          c.state = State::kCssLineCmt;
          return step(c, i + 2);
        }
        if (i + 1 < s.size() && s[i + 1] == '*') {
          c.state = State::kCssBlockCmt;
          return step(c, i + 2);
        }
        break;
      case '"':
        c.state = State::kCssDqStr;
        return step(c, i + 1);
      default:
        c.state = State::kCssSqStr;
        return step(c, i + 1);
    }
    k = i + 1;
  }
}

// CSS strings and url(...) contents, read as URLs with their escapes decoded.
Step tCssStr(Context c, std::string_view s) {
  std::string_view endAndEscape = "\\\"";
  if (c.state == State::kCssSqStr || c.state == State::kCssSqUrl) endAndEscape = "\\'";
  if (c.state == State::kCssUrl) endAndEscape = "\\\t\n\f\r )";
  for (std::size_t k = 0;;) {
    std::size_t i = s.find_first_of(endAndEscape, k);
    if (i == std::string_view::npos) {
      c = tUrl(c, decodeCss(s.substr(k)))->first;
      return step(c, s.size());
    }
    if (s[i] != '\\') {
      // Each string or url(...) starts at the start of a URL, so the next one is filtered too.
      c.state = State::kCss;
      c.urlPart = UrlPart::kNone;
      return step(c, i + 1);
    }
    ++i;
    if (i == s.size()) {
      return std::unexpected("unfinished escape sequence in CSS string: " + quoted(s));
    }
    c = tUrl(c, decodeCss(s.substr(0, i + 1)))->first;
    k = i + 1;
  }
}

// Named character references whose text holds ASCII or JavaScript white space: the ones that
// can change how script, style or a URL in an attribute value is read. Others stay as written.
struct NamedRef {
  std::string_view name;  // with its ";" when the reference needs one
  std::string_view text;
};
constexpr std::array<NamedRef, 72> kNamedRefs = {{
    {"AMP", "&"},
    {"AMP;", "&"},
    {"DiacriticalGrave;", "`"},
    {"GT", ">"},
    {"GT;", ">"},
    {"Hat;", "^"},
    {"LT", "<"},
    {"LT;", "<"},
    {"MediumSpace;", "\xE2\x81\x9F"},
    {"NewLine;", "\x0A"},
    {"NonBreakingSpace;", "\xC2\xA0"},
    {"QUOT", "\""},
    {"QUOT;", "\""},
    {"Tab;", "\x09"},
    {"ThickSpace;", "\xE2\x81\x9F\xE2\x80\x8A"},
    {"ThinSpace;", "\xE2\x80\x89"},
    {"UnderBar;", "_"},
    {"VerticalLine;", "|"},
    {"VeryThinSpace;", "\xE2\x80\x8A"},
    {"amp", "&"},
    {"amp;", "&"},
    {"apos;", "'"},
    {"ast;", "*"},
    {"bne;", "=\xE2\x83\xA5"},
    {"bsol;", "\\"},
    {"colon;", ":"},
    {"comma;", ","},
    {"commat;", "@"},
    {"dollar;", "$"},
    {"emsp13;", "\xE2\x80\x84"},
    {"emsp14;", "\xE2\x80\x85"},
    {"emsp;", "\xE2\x80\x83"},
    {"ensp;", "\xE2\x80\x82"},
    {"equals;", "="},
    {"excl;", "!"},
    {"fjlig;", "fj"},
    {"grave;", "`"},
    {"gt", ">"},
    {"gt;", ">"},
    {"hairsp;", "\xE2\x80\x8A"},
    {"lbrace;", "{"},
    {"lbrack;", "["},
    {"lcub;", "{"},
    {"lowbar;", "_"},
    {"lpar;", "("},
    {"lsqb;", "["},
    {"lt", "<"},
    {"lt;", "<"},
    {"midast;", "*"},
    {"nbsp", "\xC2\xA0"},
    {"nbsp;", "\xC2\xA0"},
    {"num;", "#"},
    {"numsp;", "\xE2\x80\x87"},
    {"nvgt;", ">\xE2\x83\x92"},
    {"nvlt;", "<\xE2\x83\x92"},
    {"percnt;", "%"},
    {"period;", "."},
    {"plus;", "+"},
    {"puncsp;", "\xE2\x80\x88"},
    {"quest;", "?"},
    {"quot", "\""},
    {"quot;", "\""},
    {"rbrace;", "}"},
    {"rbrack;", "]"},
    {"rcub;", "}"},
    {"rpar;", ")"},
    {"rsqb;", "]"},
    {"semi;", ";"},
    {"sol;", "/"},
    {"thinsp;", "\xE2\x80\x89"},
    {"verbar;", "|"},
    {"vert;", "|"},
}};

static_assert(std::ranges::is_sorted(kNamedRefs, {}, &NamedRef::name));

const NamedRef* namedRef(std::string_view name) {
  const auto* it = std::ranges::lower_bound(kNamedRefs, name, {}, &NamedRef::name);
  return it != kNamedRefs.end() && it->name == name ? it : nullptr;
}

// The character reference at s[0] ("&..."): appends what it stands for and returns its length,
// or 0 when it is none. As Go's html.UnescapeString reads references.
std::size_t decodeReference(std::string_view s, std::string& out) {
  if (s.size() > 1 && s[1] == '#') {
    if (s.size() <= 3) return 0;
    std::size_t i = 2;
    const bool hex = s[i] == 'x' || s[i] == 'X';
    if (hex) ++i;
    char32_t x = 0;
    for (; i < s.size(); ++i) {
      const int v = hex ? chars::HexValue(s[i]) : (chars::IsAsciiDigit(s[i]) ? s[i] - '0' : -1);
      if (v < 0) break;
      x = std::min<char32_t>(x * (hex ? 16 : 10) + static_cast<char32_t>(v), 0x110000);
    }
    if (i < s.size() && s[i] == ';') ++i;
    if (i <= 3) return 0;
    if (x == 0 || (x >= 0xD800 && x <= 0xDFFF) || x > 0x10FFFF || (x >= 0x80 && x <= 0x9F)) {
      // Invalid, or a Windows-1252 character: nothing special either way.
      x = utf8::kReplacement;
    }
    utf8::Append(x, out);
    return i;
  }
  std::size_t i = 1;
  while (i < s.size() && chars::IsAsciiAlnum(s[i])) ++i;
  if (i < s.size() && s[i] == ';') ++i;
  const std::string_view name = s.substr(1, i - 1);
  if (name.empty()) return 0;
  if (const NamedRef* r = namedRef(name)) {
    out += r->text;
    return i;
  }
  // The longest reference without ";" that the name starts with: "&ampx" is "&x".
  for (std::size_t j = std::min<std::size_t>(name.size() - 1, 6); j > 1; --j) {
    if (const NamedRef* r = namedRef(name.substr(0, j))) {
      out += r->text;
      return j + 1;
    }
  }
  return 0;
}

// Attribute values are read with their character references decoded, as the browser hands
// them to the script or style engine: onclick="f(&quot;x&quot;)" is a call with a string.
std::string decodeEntities(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t amp = s.find('&', i);
    out += s.substr(i, amp - i);
    if (amp == std::string_view::npos) break;
    const std::size_t n = decodeReference(s.substr(amp), out);
    if (n == 0) out += '&';
    i = amp + std::max<std::size_t>(n, 1);
  }
  return out;
}

Step transition(Context c, std::string_view s) {
  switch (c.state) {
    case State::kText:
      return tText(c, s);
    case State::kTag:
      return tTag(c, s);
    case State::kAttrName:
      return tAttrName(c, s);
    case State::kAfterName:
      return tAfterName(c, s);
    case State::kBeforeValue:
      return tBeforeValue(c, s);
    case State::kHtmlCmt:
      return tHtmlCmt(c, s);
    case State::kRcdata:
      return tSpecialTagEnd(c, s);
    case State::kAttr:
    case State::kAnimValue:
    case State::kAnimValues:
    case State::kDead:
      return step(c, s.size());
    case State::kUrl:
    case State::kSrcset:
      return tUrl(c, s);
    case State::kMetaContent:
      return tMetaContent(c, s);
    case State::kMetaContentUrl:
      return tMetaContentUrl(c, s);
    case State::kJs:
      return tJs(c, s);
    case State::kJsDqStr:
    case State::kJsSqStr:
    case State::kJsRegexp:
      return tJsDelimited(c, s);
    case State::kJsTmplLit:
      return tJsTmpl(c, s);
    case State::kJsBlockCmt:
    case State::kCssBlockCmt:
      return tBlockCmt(c, s);
    case State::kJsLineCmt:
    case State::kJsHtmlOpenCmt:
    case State::kJsHtmlCloseCmt:
    case State::kCssLineCmt:
      return tLineCmt(c, s);
    case State::kCss:
      return tCss(c, s);
    case State::kCssDqStr:
    case State::kCssSqStr:
    case State::kCssDqUrl:
    case State::kCssSqUrl:
    case State::kCssUrl:
      return tCssStr(c, s);
  }
  return step(c, s.size());
}

// Consumes a prefix of `s` from `c`: up to the end of an element's special content, or of the
// attribute value being read.
Step contextAfterText(Context c, std::string_view s) {
  if (c.delim == Delim::kNone) {
    auto end = tSpecialTagEnd(c, s);
    if (end->second == 0) return end;  // at "</script" and the like
    return transition(c, s.substr(0, end->second));
  }
  std::string_view ends = "\"";
  if (c.delim == Delim::kSingleQuote) ends = "'";
  // What ends an unquoted value, as browsers agree.
  if (c.delim == Delim::kSpaceOrTagEnd) ends = " \t\n\f\r>";
  const std::size_t i = std::min(s.find_first_of(ends), s.size());
  if (c.delim == Delim::kSpaceOrTagEnd) {
    // Parsers disagree on whether these end or continue an unquoted value (<a id= onclick=f(),
    // a backquote as a quote); refuse rather than guess.
    if (const std::size_t bad = s.substr(0, i).find_first_of("\"'<=`");
        bad != std::string_view::npos) {
      return std::unexpected(quoted(s.substr(bad, 1)) +
                             " in unquoted attr: " + quoted(s.substr(0, i)));
    }
  }
  if (i == s.size()) {
    const std::string decoded = decodeEntities(s);
    for (std::string_view u = decoded; !u.empty();) {
      auto next = transition(c, u);
      if (!next) return next;
      c = next->first;
      u.remove_prefix(next->second);
    }
    return step(c, s.size());
  }
  Element element = c.element;
  // A script of a type that is not JavaScript holds text.
  if (c.state == State::kAttr && element == Element::kScript && c.attr == Attr::kScriptType &&
      !IsJsMimeType(s.substr(0, i))) {
    element = Element::kNone;
  }
  // Leaving the value, only the element is kept.
  return step(Context{.state = State::kTag, .element = element},
              c.delim == Delim::kSpaceOrTagEnd ? i : i + 1);
}

// Whether a script literal holds "<script", "</script" or "<!--", which end or confuse the
// script element even there.
bool isSpecialScriptTag(std::string_view s) {
  return startsWithIgnoreCase(s, "<script") || startsWithIgnoreCase(s, "</script") ||
         s.starts_with("<!--");
}

void appendEscapingScriptTags(std::string_view s, std::string& out) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '<' && isSpecialScriptTag(s.substr(i))) {
      out += "\\x3C";
    } else {
      out += s[i];
    }
  }
}

bool containsSpecialScriptTag(std::string_view s) {
  for (std::size_t i = s.find('<'); i != std::string_view::npos; i = s.find('<', i + 1)) {
    if (isSpecialScriptTag(s.substr(i))) return true;
  }
  return false;
}

bool hasLineTerminator(std::string_view s) {
  return s.find_first_of("\n\r") != std::string_view::npos ||
         s.find("\xE2\x80\xA8") != std::string_view::npos ||
         s.find("\xE2\x80\xA9") != std::string_view::npos;
}

}  // namespace

bool IsComment(State s) {
  switch (s) {
    case State::kHtmlCmt:
    case State::kJsBlockCmt:
    case State::kJsLineCmt:
    case State::kJsHtmlOpenCmt:
    case State::kJsHtmlCloseCmt:
    case State::kCssBlockCmt:
    case State::kCssLineCmt:
      return true;
    default:
      return false;
  }
}

bool IsInTag(State s) {
  switch (s) {
    case State::kTag:
    case State::kAttrName:
    case State::kAfterName:
    case State::kBeforeValue:
    case State::kAttr:
      return true;
    default:
      return false;
  }
}

std::expected<Context, std::string> PlaceText(Context c, std::string_view s, std::string& written) {
  written.clear();
  std::size_t done = 0;  // s[..done) is in `written`, or left out of the page
  for (std::size_t i = 0; i != s.size();) {
    auto next = contextAfterText(c, s.substr(i));
    if (!next) return std::unexpected(std::move(next.error()));
    const Context c1 = next->first;
    const std::size_t i1 = i + next->second;
    if (c.state == State::kText || c.state == State::kRcdata) {
      // Every "<" that does not start the tag or comment this step ends at is text, written
      // so that no value printed after it can complete a tag, an end tag or a comment.
      std::size_t end = i1;
      if (c1.state != c.state) {
        const std::size_t lt = s.substr(i, i1 - i).rfind('<');
        if (lt != std::string_view::npos) end = i + lt;
      }
      for (std::size_t j = i; j < end; ++j) {
        if (s[j] == '<' && !startsWithIgnoreCase(s.substr(j), "<!doctype")) {
          written += s.substr(done, j - done);
          written += "&lt;";
          done = j + 1;
        }
      }
    } else if (IsComment(c.state) && c.delim == Delim::kNone) {
      // Comments are left out. One in script or style becomes white space, so the tokens on
      // either side stay apart; a script comment across lines still ends a statement.
      if (c.state == State::kJsBlockCmt) {
        written += hasLineTerminator(s.substr(done, i1 - done)) ? '\n' : ' ';
      } else if (c.state == State::kCssBlockCmt) {
        written += ' ';
      }
      done = i1;
    }
    if (c1.state != c.state && IsComment(c1.state) && c1.delim == Delim::kNone) {
      std::size_t opener = 2;  // "/*", "//" or "#!"
      if (c1.state == State::kHtmlCmt || c1.state == State::kJsHtmlOpenCmt) opener = 4;
      if (c1.state == State::kJsHtmlCloseCmt) opener = 3;
      written += s.substr(done, i1 - opener - done);
      done = i1;
    }
    if (isInScriptLiteral(c.state) && containsSpecialScriptTag(s.substr(i, i1 - i))) {
      written += s.substr(done, i - done);
      appendEscapingScriptTags(s.substr(i, i1 - i), written);
      done = i1;
    }
    if (i == i1 && c.state == c1.state) {
      return std::unexpected("no progress from " + Describe(c) + " at " + quoted(s.substr(i), 32));
    }
    c = c1;
    i = i1;
  }
  if (!IsComment(c.state) || c.delim != Delim::kNone) written += s.substr(done);
  return c;
}

Context Nudge(Context c) {
  switch (c.state) {
    case State::kTag:
      // In "<input {{.}}>" the value is an attribute name.
      c.state = State::kAttrName;
      break;
    case State::kBeforeValue:
      // In "<a title={{.}}>" the value is an unquoted attribute value.
      c.state = valueState(c.attr);
      c.delim = Delim::kSpaceOrTagEnd;
      c.attr = Attr::kNone;
      break;
    case State::kAfterName:
      // In "<input checked {{.}}>" the value is the next attribute's name.
      c.state = State::kAttrName;
      c.attr = Attr::kNone;
      break;
    default:
      break;
  }
  return c;
}

std::optional<Context> Join(const Context& a, const Context& b) {
  if (a.state == State::kDead) return b;
  if (b.state == State::kDead) return a;
  if (a == b) return a;
  Context c = a;
  c.urlPart = b.urlPart;
  if (c == b) {
    c.urlPart = UrlPart::kUnknown;
    return c;
  }
  c = a;
  c.jsCtx = b.jsCtx;
  if (c == b) {
    c.jsCtx = JsCtx::kUnknown;
    return c;
  }
  // A branch that printed a value right after "=" joins one that printed nothing there:
  // <p title={{if .C}}{{.}}{{end}}> ends in an unquoted value either way.
  const Context na = Nudge(a);
  const Context nb = Nudge(b);
  if (!(na == a && nb == b)) return Join(na, nb);
  return std::nullopt;
}

std::string Describe(const Context& c) {
  std::string d;
  switch (c.state) {
    case State::kText:
      d = "text";
      break;
    case State::kTag:
      d = "tag";
      break;
    case State::kAttrName:
      d = "attribute name";
      break;
    case State::kAfterName:
      d = "after attribute name";
      break;
    case State::kBeforeValue:
      d = "before attribute value";
      break;
    case State::kHtmlCmt:
      d = "HTML comment";
      break;
    case State::kRcdata:
      d = "RCDATA";
      break;
    case State::kAttr:
      d = "attribute value";
      break;
    case State::kUrl:
      d = "URL";
      break;
    case State::kMetaContent:
      d = "meta content";
      break;
    case State::kMetaContentUrl:
      d = "meta content URL";
      break;
    case State::kSrcset:
      d = "srcset";
      break;
    case State::kAnimValue:
      d = "animation value";
      break;
    case State::kAnimValues:
      d = "animation values";
      break;
    case State::kJs:
      d = "JS";
      break;
    case State::kJsDqStr:
      d = "JS double-quoted string";
      break;
    case State::kJsSqStr:
      d = "JS single-quoted string";
      break;
    case State::kJsTmplLit:
      d = "JS template literal";
      break;
    case State::kJsRegexp:
      d = "JS regexp";
      break;
    case State::kJsBlockCmt:
      d = "JS block comment";
      break;
    case State::kJsLineCmt:
      d = "JS line comment";
      break;
    case State::kJsHtmlOpenCmt:
      d = "JS <!-- comment";
      break;
    case State::kJsHtmlCloseCmt:
      d = "JS --> comment";
      break;
    case State::kCss:
      d = "CSS";
      break;
    case State::kCssDqStr:
      d = "CSS double-quoted string";
      break;
    case State::kCssSqStr:
      d = "CSS single-quoted string";
      break;
    case State::kCssDqUrl:
      d = "CSS double-quoted url";
      break;
    case State::kCssSqUrl:
      d = "CSS single-quoted url";
      break;
    case State::kCssUrl:
      d = "CSS url";
      break;
    case State::kCssBlockCmt:
      d = "CSS block comment";
      break;
    case State::kCssLineCmt:
      d = "CSS line comment";
      break;
    case State::kDead:
      d = "unreachable";
      break;
  }
  if (c.element != Element::kNone) {
    d += " in <";
    d += c.element == Element::kMeta ? "meta" : endTagName(c.element);
    d += '>';
  }
  switch (c.delim) {
    case Delim::kNone:
      break;
    case Delim::kDoubleQuote:
      d += ", double-quoted";
      break;
    case Delim::kSingleQuote:
      d += ", single-quoted";
      break;
    case Delim::kSpaceOrTagEnd:
      d += ", unquoted";
      break;
  }
  switch (c.urlPart) {
    case UrlPart::kNone:
      break;
    case UrlPart::kPreQuery:
      d += ", before the query";
      break;
    case UrlPart::kQueryOrFrag:
      d += ", in the query or fragment";
      break;
    case UrlPart::kUnknown:
      d += ", in an unknown part of the URL";
      break;
  }
  if (c.tmplDepth != 0) d += ", in a template literal's ${...}";
  if (c.state == State::kJs) {
    switch (c.jsCtx) {
      case JsCtx::kRegexp:
        break;
      case JsCtx::kDivOp:
        d += ", where / divides";
        break;
      case JsCtx::kUnknown:
        d += ", where / is ambiguous";
        break;
    }
  }
  return d;
}

}  // namespace html::detail
