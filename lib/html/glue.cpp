// Template text that an action printing nothing splits ("ret{{$x := 1}}urn"): the analysis reads
// the two texts apart, a browser reads them as one. Where a token of a script or style the first
// text ends in could go on into the second, so that the browser would read it otherwise than the
// analysis (a keyword, a comment, an end tag, a template literal's ${, a style's url(), the
// second text is refused.

#include <cstdint>
#include <string_view>

#include "html/internal/transition.h"
#include "template/chars.h"

namespace html::detail {
namespace {

// What the first text ended in, by what the second may not start with.
enum Glue : std::uint16_t {
  kJsWord = 1 << 0,   // a word a keyword's end would go on with: "ret" "urn", "a." "return"
  kCssWord = 1 << 1,  // "u" "rl(" and "url" "(": a URL
  kParen = 1 << 2,
  kSlash = 1 << 3,  // "/" "/" and "/" "*": comments; "*" "/": a comment's end; "<" "/": an end tag
  kStar = 1 << 4,
  kMinus = 1 << 5,  // "-" "-" and "<!-" "-"; "--" ">": a comment
  kGt = 1 << 6,
  kPlus = 1 << 7,   // "+" "+"
  kBang = 1 << 8,   // "<" "!--" and "#" "!": comments
  kBrace = 1 << 9,  // "$" "{": a template literal's ${
  kDot = 1 << 10,   // "1" "./": a number, which a "/" divides
};

bool isWordChar(char c) {
  return tmpl::chars::IsJsIdentPart(c) || static_cast<unsigned char>(c) >= 0x80;
}

bool isCssWordChar(char c) { return isWordChar(c) || c == '-'; }

std::uint16_t jsGlue(std::string_view s) {
  const char last = s.back();
  if (tmpl::chars::IsAsciiDigit(last)) return kJsWord | kDot;
  if (isWordChar(last) || last == '.') return kJsWord;
  switch (last) {
    case '/':
      return kSlash | kStar;
    case '<':
      return kSlash | kBang;
    case '!':
      return s.ends_with("<!") ? kMinus : 0;
    case '-':
      return kMinus | kGt;
    case '+':
      return kPlus;
    case '#':
      return kBang;
    default:
      return 0;
  }
}

std::uint16_t cssGlue(std::string_view s) {
  if (s.back() == '/') return kSlash | kStar;
  std::size_t word = s.size();
  while (word > 0 && isCssWordChar(s[word - 1])) --word;
  const std::string_view w = s.substr(word);
  // Of a style's words only "url", right before "(", changes how what follows is read.
  constexpr std::string_view kUrl = "url";
  return !w.empty() && w.size() <= kUrl.size() &&
                 tmpl::chars::EqualsIgnoreCase(w, kUrl.substr(0, w.size()))
             ? kCssWord | kParen
             : 0;
}

}  // namespace

std::uint16_t GlueAfter(const Context& c, std::string_view s) {
  if (s.empty()) return 0;
  switch (c.state) {
    case State::kJs:
      return jsGlue(s);
    case State::kJsRegexp:
      return s.back() == '/' ? kSlash | kStar : 0;
    case State::kJsTmplLit:
      return s.back() == '$' ? kBrace : 0;
    case State::kJsBlockCmt:
    case State::kCssBlockCmt:
      return s.back() == '*' ? kSlash : 0;
    case State::kCss:
      return cssGlue(s);
    default:
      return 0;
  }
}

bool Glues(std::uint16_t glue, std::string_view next) {
  if (glue == 0 || next.empty()) return false;
  std::size_t word = 0;
  while (word < next.size() && tmpl::chars::IsJsIdentPart(next[word])) ++word;
  // Only a keyword's end can make the analysis misjudge what a "/" after the word starts.
  if ((glue & kJsWord) != 0 && word != 0 && IsRegexpPrecederKeywordEnd(next.substr(0, word))) {
    return true;
  }
  if ((glue & kCssWord) != 0 && isCssWordChar(next[0])) return true;
  std::uint16_t first = 0;
  switch (next[0]) {
    case '(':
      first = kParen;
      break;
    case '/':
      first = kSlash;
      break;
    case '*':
      first = kStar;
      break;
    case '-':
      first = kMinus;
      break;
    case '>':
      first = kGt;
      break;
    case '+':
      first = kPlus;
      break;
    case '!':
      first = kBang;
      break;
    case '{':
      first = kBrace;
      break;
    case '.':
      first = kDot;
      break;
    default:
      break;
  }
  return (glue & first) != 0;
}

}  // namespace html::detail
