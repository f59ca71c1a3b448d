// The script states of the HTML state machine: literals, comments' starts, template literals'
// ${...}, and the guess whether a "/" starts a regular expression or divides.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "html/internal/transition.h"
#include "template/chars.h"

namespace html::detail {
namespace {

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
    if (tmpl::chars::IsHtmlSpace(head.back()) || head.back() == '\v') {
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

constexpr std::array<std::string_view, 15> kRegexpPrecederKeywords = {
    "break",      "case",   "continue", "delete", "do",     "else", "finally", "in",
    "instanceof", "return", "throw",    "try",    "typeof", "void", "yield"};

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
      return n != 1 && tmpl::chars::IsAsciiDigit(s[n - 2]) ? JsCtx::kDivOp : JsCtx::kRegexp;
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
  while (j > 0 && tmpl::chars::IsJsIdentPart(s[j - 1])) --j;
  const std::string_view word = s.substr(j);
  // After a "." a keyword is a property name: "a.return / 2".
  const std::string_view before = s.substr(0, trimJsSpace(s.substr(0, j)));
  if (std::ranges::find(kRegexpPrecederKeywords, word) != kRegexpPrecederKeywords.end() &&
      !before.ends_with('.')) {
    return JsCtx::kRegexp;
  }
  return JsCtx::kDivOp;
}

std::unexpected<std::string> unfinishedEscape(std::string_view s) {
  return std::unexpected("unfinished escape sequence in JS string: " + Quoted(s));
}

}  // namespace

bool IsRegexpPrecederKeywordEnd(std::string_view word) {
  return std::ranges::any_of(kRegexpPrecederKeywords,
                             [&](std::string_view k) { return k.ends_with(word); });
}

Step TransitionJs(Context c, std::string_view s) {
  std::size_t i = 0;
  for (std::size_t k = 0;; k = i + 1) {
    i = s.find_first_of("\"'`/{}<-#", k);
    if (i == std::string_view::npos) {
      c.jsCtx = nextJsCtx(s, c.jsCtx);
      return MakeStep(c, s.size());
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
        return MakeStep(c, i + 2);
      }
      if (i + 1 < s.size() && s[i + 1] == '*') {
        c.state = State::kJsBlockCmt;
        return MakeStep(c, i + 2);
      }
      if (c.jsCtx == JsCtx::kRegexp) {
        c.state = State::kJsRegexp;
      } else if (c.jsCtx == JsCtx::kDivOp) {
        c.jsCtx = JsCtx::kRegexp;
      } else {
        return std::unexpected("'/' could start a division or regexp: " + Quoted(s.substr(i), 32));
      }
      break;
    // Scripts read "<!--" and "-->" as starting a line comment.
    case '<':
      c.state = State::kJsHtmlOpenCmt;
      return MakeStep(c, i + 4);
    case '-':
      c.state = State::kJsHtmlCloseCmt;
      return MakeStep(c, i + 3);
    case '#':
      c.state = State::kJsLineCmt;  // "#!", as at the start of a script file
      return MakeStep(c, i + 2);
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
  return MakeStep(c, i + 1);
}

namespace {

// A literal that ends before `end`: script again, where a "/" divides.
Step literalEnd(Context c, std::size_t end) {
  c.state = State::kJs;
  c.jsCtx = JsCtx::kDivOp;
  return MakeStep(c, end);
}

}  // namespace

Step TransitionJsTmpl(Context c, std::string_view s) {
  for (std::size_t k = 0;;) {
    std::size_t i = s.find_first_of("`\\$", k);
    if (i == std::string_view::npos) return MakeStep(c, s.size());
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
          return MakeStep(c, i + 2);
        }
        break;
      default:
        return literalEnd(c, i + 1);
    }
    k = i + 1;
  }
}

// Strings and regular expression literals.
Step TransitionJsDelimited(Context c, std::string_view s) {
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
        if (i > 0 && StartsWithIgnoreCase(s.substr(i - 1), "</script")) {
          ++i;
        } else if (!inCharClass) {
          return literalEnd(c, i + 1);
        }
        break;
      default:
        return literalEnd(c, i + 1);
    }
    k = i + 1;
  }
  if (inCharClass) return std::unexpected("unfinished JS regexp charset: " + Quoted(s));
  return MakeStep(c, s.size());
}

}  // namespace html::detail
