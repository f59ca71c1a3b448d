#include "html/context.h"

#include <array>
#include <utility>

#include "html/chars.h"
namespace html::detail {
namespace {

using Step = std::expected<std::pair<Context, std::size_t>, std::string>;

std::string toLower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = chars::AsciiLower(c);
  return r;
}

std::size_t skipSpace(std::string_view s, std::size_t i) {
  while (i < s.size() && chars::IsHtmlSpace(s[i])) ++i;
  return i;
}

constexpr std::array<std::string_view, 5> kElementNames = {"", "script", "style", "textarea",
                                                           "title"};

Element elementNamed(std::string_view name) {
  const std::string n = toLower(name);
  for (std::size_t i = 1; i < kElementNames.size(); ++i) {
    if (n == kElementNames[i]) return static_cast<Element>(i);
  }
  return Element::kNone;
}

AttrKind attrKindOf(std::string_view rawName) {
  std::string name = toLower(rawName);
  if (name.starts_with("data-")) name.erase(0, 5);
  if (const auto colon = name.find(':'); colon != std::string::npos) {
    if (name.substr(0, colon) == "xmlns") return AttrKind::kUrl;
    name.erase(0, colon + 1);
  }
  if (name.starts_with("on")) return AttrKind::kScript;
  if (name == "style") return AttrKind::kStyle;
  if (name == "srcset") return AttrKind::kSrcset;
  // What an SVG <animate> or <set> writes into the attribute it animates, which may be a
  // link's href; these names mean nothing else in HTML.
  if (name == "values") return AttrKind::kAnimValues;
  if (name == "to" || name == "from" || name == "by") return AttrKind::kAnimValue;
  static constexpr std::array<std::string_view, 17> kUrlAttrs = {
      "action", "archive",    "background", "cite",   "classid",  "codebase",
      "data",   "formaction", "href",       "icon",   "longdesc", "manifest",
      "poster", "profile",    "src",        "usemap", "ping"};
  for (std::string_view u : kUrlAttrs) {
    if (name == u) return AttrKind::kUrl;
  }
  if (name.find("src") != std::string::npos || name.find("uri") != std::string::npos ||
      name.find("url") != std::string::npos) {
    return AttrKind::kUrl;
  }
  return AttrKind::kNone;
}

State valueState(AttrKind a) {
  switch (a) {
    case AttrKind::kNone:
      return State::kAttr;
    case AttrKind::kScript:
      return State::kJs;
    case AttrKind::kStyle:
      return State::kCss;
    case AttrKind::kUrl:
      return State::kUrl;
    case AttrKind::kSrcset:
      return State::kSrcset;
    case AttrKind::kAnimValue:
    case AttrKind::kAnimValues:
      return State::kAnimValue;
  }
  return State::kAttr;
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
    case Element::kNone:
      break;
  }
  return State::kText;
}

Context inText() { return Context{}; }

Step tText(Context c, std::string_view s) {
  std::size_t k = 0;
  while (true) {
    const std::size_t i = s.find('<', k);
    if (i == std::string_view::npos) return std::pair{c, s.size()};
    std::size_t j = i + 1;
    if (j == s.size()) return std::pair{Context{.state = State::kTagName}, s.size()};
    if (s.substr(i, 4) == "<!--") return std::pair{Context{.state = State::kHtmlCmt}, i + 4};
    const bool endTag = s[j] == '/';
    if (endTag) {
      ++j;
      if (j == s.size()) return std::pair{Context{.state = State::kTagName}, s.size()};
    }
    if (chars::IsAsciiLetter(s[j])) {
      std::size_t e = j;
      while (e < s.size() && !chars::IsHtmlSpace(s[e]) && s[e] != '>' && s[e] != '/') ++e;
      const Element el = endTag ? Element::kNone : elementNamed(s.substr(j, e - j));
      return std::pair{Context{.state = State::kTag, .element = el}, e};
    }
    k = j;
  }
}

Step tTagName(Context, std::string_view s) {
  const char c = s[0];
  if (chars::IsAsciiLetter(c) || c == '/' || c == '!' || c == '?') {
    return std::unexpected(std::string("a tag name is split by an action"));
  }
  return std::pair{inText(), std::size_t{0}};
}

Step tTag(Context c, std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (chars::IsHtmlSpace(s[i]) || s[i] == '/')) ++i;
  if (i == s.size()) return std::pair{c, s.size()};
  if (s[i] == '>') {
    return std::pair{Context{.state = contentState(c.element), .element = c.element}, i + 1};
  }
  std::size_t j = i;
  for (; j < s.size(); ++j) {
    const char ch = s[j];
    if (chars::IsHtmlSpace(ch) || ch == '=' || ch == '>' || ch == '/') break;
    if (ch == '"' || ch == '\'' || ch == '<') {
      return std::unexpected("'" + std::string(1, ch) +
                             "' in attribute name: " + std::string(s.substr(i, 32)));
    }
  }
  if (j == i) {
    return std::unexpected("expected space, attribute name or end of tag, got " +
                           std::string(s.substr(i, 32)));
  }
  const AttrKind kind = attrKindOf(s.substr(i, j - i));
  const State next = j == s.size() ? State::kAttrName : State::kAfterName;
  return std::pair{Context{.state = next, .element = c.element, .attr = kind}, j};
}

Step tAttrName(Context c, std::string_view s) {
  const char ch = s[0];
  if (!chars::IsHtmlSpace(ch) && ch != '=' && ch != '>' && ch != '/') {
    return std::unexpected(std::string("an attribute name is split by an action"));
  }
  c.state = State::kAfterName;
  return std::pair{c, std::size_t{0}};
}

Step tAfterName(Context c, std::string_view s) {
  const std::size_t i = skipSpace(s, 0);
  if (i == s.size()) return std::pair{c, s.size()};
  if (s[i] == '=') {
    c.state = State::kBeforeValue;
    return std::pair{c, i + 1};
  }
  return std::pair{Context{.state = State::kTag, .element = c.element}, i};
}

Step tBeforeValue(Context c, std::string_view s) {
  std::size_t i = skipSpace(s, 0);
  if (i == s.size()) return std::pair{c, s.size()};
  Delim d = Delim::kSpaceOrTagEnd;
  if (s[i] == '"') {
    d = Delim::kDoubleQuote;
    ++i;
  } else if (s[i] == '\'') {
    d = Delim::kSingleQuote;
    ++i;
  }
  return std::pair{
      Context{.state = valueState(c.attr), .delim = d, .element = c.element, .attr = c.attr}, i};
}

Step tHtmlCmt(Context c, std::string_view s) {
  const std::size_t i = s.find("-->");
  if (i == std::string_view::npos) return std::pair{c, s.size()};
  return std::pair{inText(), i + 3};
}

Step tPlain(Context c, std::string_view s) { return std::pair{c, s.size()}; }

Step tUrl(Context c, std::string_view s) {
  if (s.find_first_of("#?") != std::string_view::npos) {
    c.urlPart = UrlPart::kQueryOrFrag;
  } else if (skipSpace(s, 0) != s.size() && c.urlPart == UrlPart::kNone) {
    c.urlPart = UrlPart::kPreQuery;
  }
  return std::pair{c, s.size()};
}

bool isJsIdentPart(char c) {
  return chars::IsAsciiLetter(c) || chars::IsAsciiDigit(c) || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Whether a "/" after the JavaScript text `s` starts a regular expression.
JsCtx nextJsCtx(std::string_view s, JsCtx preceding) {
  while (!s.empty() && chars::IsHtmlSpace(s.back())) s.remove_suffix(1);
  if (s.empty()) return preceding;
  const char c = s.back();
  const std::size_t n = s.size();
  switch (c) {
    case '+':
    case '-': {
      std::size_t start = n - 1;
      while (start > 0 && s[start - 1] == c) --start;
      return ((n - start) & 1) == 1 ? JsCtx::kRegexp : JsCtx::kDivOp;
    }
    case '.':
      return (n != 1 && chars::IsAsciiDigit(s[n - 2])) ? JsCtx::kDivOp : JsCtx::kRegexp;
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
    case '}':
      return JsCtx::kRegexp;
    default:
      break;
  }
  std::size_t j = n;
  while (j > 0 && isJsIdentPart(s[j - 1])) --j;
  static constexpr std::array<std::string_view, 13> kRegexpPrecederKeywords = {
      "break", "case",       "continue", "delete", "do",  "else",  "finally",
      "in",    "instanceof", "return",   "throw",  "try", "typeof"};
  const std::string_view word = s.substr(j);
  for (std::string_view k : kRegexpPrecederKeywords) {
    if (word == k) return JsCtx::kRegexp;
  }
  if (word == "void") return JsCtx::kRegexp;
  return JsCtx::kDivOp;
}

Step tJs(Context c, std::string_view s) {
  const std::size_t i = s.find_first_of(c.inTmplExpr ? "\"'`/{}" : "\"'`/");
  if (i == std::string_view::npos) {
    c.jsCtx = nextJsCtx(s, c.jsCtx);
    return std::pair{c, s.size()};
  }
  c.jsCtx = nextJsCtx(s.substr(0, i), c.jsCtx);
  switch (s[i]) {
    case '"':
      c.state = State::kJsDqStr;
      break;
    case '\'':
      c.state = State::kJsSqStr;
      break;
    case '`':
      if (c.inTmplExpr) {
        return std::unexpected(
            std::string("nested JavaScript template literals are not supported"));
      }
      c.state = State::kJsTmplLit;
      break;
    case '/':
      if (i + 1 < s.size() && s[i + 1] == '/') {
        c.state = State::kJsLineCmt;
        return std::pair{c, i + 2};
      }
      if (i + 1 < s.size() && s[i + 1] == '*') {
        c.state = State::kJsBlockCmt;
        return std::pair{c, i + 2};
      }
      if (c.jsCtx == JsCtx::kRegexp) {
        c.state = State::kJsRegexp;
      } else if (c.jsCtx == JsCtx::kDivOp) {
        c.jsCtx = JsCtx::kRegexp;
      } else {
        return std::unexpected(std::string("'/' could start a division or a regular expression"));
      }
      break;
    case '{':
      if (c.braceDepth == 255) return std::unexpected(std::string("braces nested too deeply"));
      ++c.braceDepth;
      c.jsCtx = JsCtx::kRegexp;
      break;
    case '}':
      if (c.braceDepth == 0) {
        c.state = State::kJsTmplLit;
        c.inTmplExpr = false;
      } else {
        --c.braceDepth;
        c.jsCtx = JsCtx::kRegexp;
      }
      break;
    default:
      break;
  }
  return std::pair{c, i + 1};
}

// Strings, template literals and regular expressions of JavaScript.
Step tJsDelimited(Context c, std::string_view s) {
  std::string_view specials = "\\\"";
  switch (c.state) {
    case State::kJsSqStr:
      specials = "\\'";
      break;
    case State::kJsTmplLit:
      specials = "\\`$";
      break;
    case State::kJsRegexp:
      specials = "\\/[]";
      break;
    default:
      break;
  }
  bool inCharClass = false;
  std::size_t k = 0;
  while (true) {
    const std::size_t i = s.find_first_of(specials, k);
    if (i == std::string_view::npos) break;
    switch (s[i]) {
      case '\\':
        if (i + 1 == s.size()) {
          return std::unexpected(std::string("unfinished escape sequence in JavaScript"));
        }
        k = i + 2;
        continue;
      case '[':
        inCharClass = true;
        break;
      case ']':
        inCharClass = false;
        break;
      case '$':
        if (i + 1 < s.size() && s[i + 1] == '{') {
          c.state = State::kJs;
          c.jsCtx = JsCtx::kRegexp;
          c.inTmplExpr = true;
          c.braceDepth = 0;
          return std::pair{c, i + 2};
        }
        break;
      default:
        if (!inCharClass) {
          c.state = State::kJs;
          c.jsCtx = JsCtx::kDivOp;
          return std::pair{c, i + 1};
        }
        break;
    }
    k = i + 1;
  }
  if (inCharClass) {
    return std::unexpected(std::string("unfinished character class in a JavaScript regexp"));
  }
  return std::pair{c, s.size()};
}

Step tBlockCmt(Context c, std::string_view s) {
  const std::size_t i = s.find("*/");
  if (i == std::string_view::npos) return std::pair{c, s.size()};
  c.state = c.state == State::kJsBlockCmt ? State::kJs : State::kCss;
  return std::pair{c, i + 2};
}

Step tLineCmt(Context c, std::string_view s) {
  std::size_t i = s.find_first_of("\n\r");
  if (c.state == State::kJsLineCmt) {
    // U+2028 and U+2029 end JavaScript lines too.
    for (std::string_view sep : {"\xE2\x80\xA8", "\xE2\x80\xA9"}) {
      const std::size_t j = s.find(sep);
      if (j < i) i = j;
    }
  }
  if (i == std::string_view::npos) return std::pair{c, s.size()};
  c.state = c.state == State::kJsLineCmt ? State::kJs : State::kCss;
  return std::pair{c, i + 1};
}

bool endsWithCssKeyword(std::string_view s, std::string_view kw) {
  if (s.size() < kw.size()) return false;
  if (toLower(s.substr(s.size() - kw.size())) != kw) return false;
  if (s.size() == kw.size()) return true;
  const char before = s[s.size() - kw.size() - 1];
  return !(chars::IsAsciiLetter(before) || chars::IsAsciiDigit(before) || before == '-' ||
           before == '_' || static_cast<unsigned char>(before) >= 0x80);
}

Step tCss(Context c, std::string_view s) {
  std::size_t k = 0;
  while (true) {
    const std::size_t i = s.find_first_of("(\"'/", k);
    if (i == std::string_view::npos) return std::pair{c, s.size()};
    switch (s[i]) {
      case '(': {
        std::string_view before = s.substr(0, i);
        while (!before.empty() && chars::IsHtmlSpace(before.back())) before.remove_suffix(1);
        if (endsWithCssKeyword(before, "url")) {
          std::size_t j = skipSpace(s, i + 1);
          c.urlPart = UrlPart::kNone;
          if (j < s.size() && s[j] == '"') {
            c.state = State::kCssDqUrl;
            ++j;
          } else if (j < s.size() && s[j] == '\'') {
            c.state = State::kCssSqUrl;
            ++j;
          } else {
            c.state = State::kCssUrl;
          }
          return std::pair{c, j};
        }
        break;
      }
      case '/':
        if (i + 1 < s.size() && s[i + 1] == '*') {
          c.state = State::kCssBlockCmt;
          return std::pair{c, i + 2};
        }
        if (i + 1 < s.size() && s[i + 1] == '/') {
          c.state = State::kCssLineCmt;
          return std::pair{c, i + 2};
        }
        break;
      case '"':
        c.state = State::kCssDqStr;
        return std::pair{c, i + 1};
      case '\'':
        c.state = State::kCssSqStr;
        return std::pair{c, i + 1};
      default:
        break;
    }
    k = i + 1;
  }
}

// CSS strings and url(...) contents.
Step tCssDelimited(Context c, std::string_view s) {
  std::string_view ends = "\\\"";
  switch (c.state) {
    case State::kCssSqStr:
    case State::kCssSqUrl:
      ends = "\\'";
      break;
    case State::kCssUrl:
      ends = "\\\t\n\f\r )";
      break;
    default:
      break;
  }
  const bool isUrl =
      c.state == State::kCssDqUrl || c.state == State::kCssSqUrl || c.state == State::kCssUrl;
  std::size_t k = 0;
  while (true) {
    const std::size_t i = s.find_first_of(ends, k);
    if (i == std::string_view::npos) {
      if (isUrl) return tUrl(c, s);
      return std::pair{c, s.size()};
    }
    if (s[i] == '\\') {
      if (i + 1 == s.size()) {
        return std::unexpected(std::string("unfinished escape sequence in CSS"));
      }
      k = i + 2;
      continue;
    }
    c.state = State::kCss;
    c.urlPart = UrlPart::kNone;
    return std::pair{c, i + 1};
  }
}

Step stateStep(Context c, std::string_view s) {
  switch (c.state) {
    case State::kText:
      return tText(c, s);
    case State::kTagName:
      return tTagName(c, s);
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
    case State::kAttr:
    case State::kSrcset:
    case State::kAnimValue:
      return tPlain(c, s);
    case State::kUrl:
      return tUrl(c, s);
    case State::kJs:
      return tJs(c, s);
    case State::kJsDqStr:
    case State::kJsSqStr:
    case State::kJsTmplLit:
    case State::kJsRegexp:
      return tJsDelimited(c, s);
    case State::kJsBlockCmt:
    case State::kCssBlockCmt:
      return tBlockCmt(c, s);
    case State::kJsLineCmt:
    case State::kCssLineCmt:
      return tLineCmt(c, s);
    case State::kCss:
      return tCss(c, s);
    case State::kCssDqStr:
    case State::kCssSqStr:
    case State::kCssDqUrl:
    case State::kCssSqUrl:
    case State::kCssUrl:
      return tCssDelimited(c, s);
  }
  return std::unexpected(std::string("bad state"));
}

// Where "</name" ends the raw content of an element, or npos.
std::size_t findEndTag(std::string_view s, Element e) {
  const std::string_view name = kElementNames[static_cast<std::size_t>(e)];
  std::size_t k = 0;
  while (true) {
    const std::size_t i = s.find("</", k);
    if (i == std::string_view::npos) return i;
    const std::size_t after = i + 2 + name.size();
    if (after <= s.size() && toLower(s.substr(i + 2, name.size())) == name &&
        (after == s.size() || chars::IsHtmlSpace(s[after]) || s[after] == '>' || s[after] == '/')) {
      return i;
    }
    k = i + 2;
  }
}

// Template text inside attribute values is read with character references decoded, so that
// onclick="f(&quot;x&quot;)" is seen as the script the browser runs.
std::string decodeEntities(std::string_view s) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '&') {
      out += s[i++];
      continue;
    }
    const std::size_t semi = s.find(';', i);
    if (semi == std::string_view::npos || semi - i > 10) {
      out += s[i++];
      continue;
    }
    const std::string_view ref = s.substr(i + 1, semi - i - 1);
    static constexpr std::array<std::pair<std::string_view, char>, 5> kNamed = {
        {{"quot", '"'}, {"apos", '\''}, {"amp", '&'}, {"lt", '<'}, {"gt", '>'}}};
    bool decoded = false;
    for (const auto& [n, ch] : kNamed) {
      if (ref == n) {
        out += ch;
        decoded = true;
      }
    }
    if (!decoded && ref.size() >= 2 && ref[0] == '#') {
      const bool hex = ref[1] == 'x' || ref[1] == 'X';
      unsigned long v = 0;
      bool ok = ref.size() > (hex ? 2U : 1U);
      for (std::size_t k = hex ? 2 : 1; k < ref.size() && ok; ++k) {
        const char ch = chars::AsciiLower(ref[k]);
        const int digit = chars::IsAsciiDigit(ch)           ? ch - '0'
                          : (hex && ch >= 'a' && ch <= 'f') ? ch - 'a' + 10
                                                            : -1;
        ok = digit >= 0 && v < 0x110000;
        v = v * (hex ? 16 : 10) + static_cast<unsigned long>(digit);
      }
      if (ok && v > 0 && v < 0x80) {
        out += static_cast<char>(v);
        decoded = true;
      }
    }
    if (decoded) {
      i = semi + 1;
    } else {
      out += s[i++];
    }
  }
  return out;
}

Step run(Context c, std::string_view s) {
  while (!s.empty()) {
    auto step = stateStep(c, s);
    if (!step) return step;
    c = step->first;
    s.remove_prefix(step->second);
  }
  return std::pair{c, std::size_t{0}};
}

Step contextStep(Context c, std::string_view s) {
  if (c.delim == Delim::kNone) {
    if (c.element != Element::kNone && c.state != State::kTag && c.state != State::kAttrName &&
        c.state != State::kAfterName && c.state != State::kBeforeValue) {
      const std::size_t i = findEndTag(s, c.element);
      if (i == 0) return std::pair{inText(), std::size_t{0}};
      if (i != std::string_view::npos) return stateStep(c, s.substr(0, i));
    }
    return stateStep(c, s);
  }
  std::string_view ends = c.delim == Delim::kDoubleQuote   ? "\""
                          : c.delim == Delim::kSingleQuote ? "'"
                                                           : " \t\n\f\r>";
  std::size_t i = s.find_first_of(ends);
  if (i == std::string_view::npos) i = s.size();
  if (c.delim == Delim::kSpaceOrTagEnd) {
    // Browsers disagree on these in unquoted values; refuse rather than guess.
    const std::size_t bad = s.substr(0, i).find_first_of("\"'<=`");
    if (bad != std::string_view::npos) {
      return std::unexpected("'" + std::string(1, s[bad]) + "' in unquoted attribute value");
    }
  }
  if (i == s.size()) {
    auto inner = run(c, decodeEntities(s));
    if (!inner) return inner;
    return std::pair{inner->first, s.size()};
  }
  if (c.delim != Delim::kSpaceOrTagEnd) ++i;
  return std::pair{Context{.state = State::kTag, .element = c.element}, i};
}

}  // namespace

std::uint64_t Context::Key() const {
  return static_cast<std::uint64_t>(state) | static_cast<std::uint64_t>(delim) << 8 |
         static_cast<std::uint64_t>(urlPart) << 16 | static_cast<std::uint64_t>(jsCtx) << 24 |
         static_cast<std::uint64_t>(element) << 32 | static_cast<std::uint64_t>(attr) << 40 |
         static_cast<std::uint64_t>(inTmplExpr) << 48 |
         static_cast<std::uint64_t>(braceDepth) << 56;
}

std::expected<Context, std::string> AfterText(Context c, std::string_view s) {
  while (!s.empty()) {
    auto step = contextStep(c, s);
    if (!step) return std::unexpected(std::move(step.error()));
    c = step->first;
    s.remove_prefix(step->second);
  }
  return c;
}

Context Nudge(const Context& c) {
  switch (c.state) {
    case State::kTag:
    case State::kAfterName:
      return Context{.state = State::kAttrName, .element = c.element};
    case State::kBeforeValue:
      return Context{.state = valueState(c.attr),
                     .delim = Delim::kSpaceOrTagEnd,
                     .element = c.element,
                     .attr = c.attr};
    default:
      return c;
  }
}

std::optional<Context> Join(const Context& a, const Context& b) {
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
  if (const Context na = Nudge(a); !(na == a)) {
    if (auto j = Join(na, b)) return j;
  }
  if (const Context nb = Nudge(b); !(nb == b)) {
    if (auto j = Join(a, nb)) return j;
  }
  return std::nullopt;
}

std::string Describe(const Context& c) {
  static constexpr std::array<std::string_view, 27> kStates = {"text",
                                                               "RCDATA",
                                                               "tag name",
                                                               "tag",
                                                               "attribute name",
                                                               "after attribute name",
                                                               "before attribute value",
                                                               "attribute value",
                                                               "URL",
                                                               "srcset",
                                                               "animation value",
                                                               "JavaScript",
                                                               "JavaScript string",
                                                               "JavaScript string",
                                                               "JavaScript template literal",
                                                               "JavaScript regexp",
                                                               "JavaScript comment",
                                                               "JavaScript comment",
                                                               "CSS",
                                                               "CSS string",
                                                               "CSS string",
                                                               "CSS url",
                                                               "CSS url",
                                                               "CSS url",
                                                               "CSS comment",
                                                               "CSS comment",
                                                               "HTML comment"};
  std::string d(kStates[static_cast<std::size_t>(c.state)]);
  if (c.element != Element::kNone) {
    d += " in <";
    d += kElementNames[static_cast<std::size_t>(c.element)];
    d += '>';
  }
  if (c.delim != Delim::kNone) d += c.delim == Delim::kSpaceOrTagEnd ? " (unquoted)" : " (quoted)";
  return d;
}

}  // namespace html::detail
