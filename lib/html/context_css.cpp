// The style states of the HTML state machine: strings, url(...) and comments' starts, with the
// CSS escapes in strings and URLs decoded.

#include <string>
#include <string_view>

#include "html/internal/css_decode.h"
#include "html/internal/transition.h"
#include "template/chars.h"
#include "template/utf8.h"

namespace html::detail {
namespace {

// Whether a code point may appear anywhere in a CSS identifier.
bool isCssNameChar(char32_t r) {
  return (r < 0x80 && (tmpl::chars::IsAsciiAlnum(static_cast<char>(r)) || r == '-' || r == '_')) ||
         (r >= 0x80 && r <= 0xD7FF) || (r >= 0xE000 && r <= 0xFFFD) ||
         (r >= 0x10000 && r <= 0x10FFFF);
}

char32_t lastCodePoint(std::string_view s) {
  const auto b = static_cast<unsigned char>(s.back());
  if (b < 0x80) return b;
  for (std::size_t len = 2; len <= 4 && len <= s.size(); ++len) {
    const tmpl::utf8::Decoded d = tmpl::utf8::DecodeAt(s, s.size() - len);
    if (d.len == len) return d.cp;
  }
  return tmpl::utf8::kReplacement;
}

// Whether `s` ends with the identifier `lowerKeyword`, in any case.
bool endsWithCssKeyword(std::string_view s, std::string_view lowerKeyword) {
  if (s.size() < lowerKeyword.size()) return false;
  const std::size_t i = s.size() - lowerKeyword.size();
  if (i != 0 && isCssNameChar(lastCodePoint(s.substr(0, i)))) return false;
  return tmpl::chars::EqualsIgnoreCase(s.substr(i), lowerKeyword);
}

}  // namespace

Step TransitionCss(Context c, std::string_view s) {
  // Every string is read as if it could be a URL (background: "/a.png"): font names and
  // selectors hold no ":" at their start, so the filter leaves them alone.
  for (std::size_t k = 0;;) {
    const std::size_t i = s.find_first_of("(\"'/", k);
    if (i == std::string_view::npos) return MakeStep(c, s.size());
    switch (s[i]) {
      case '(': {
        std::string_view before = s.substr(0, i);
        while (!before.empty() && tmpl::chars::IsHtmlSpace(before.back())) before.remove_suffix(1);
        if (endsWithCssKeyword(before, "url")) {
          std::size_t j = EatWhiteSpace(s, i + 1);
          if (j < s.size() && s[j] == '"') {
            c.state = State::kCssDqUrl;
            ++j;
          } else if (j < s.size() && s[j] == '\'') {
            c.state = State::kCssSqUrl;
            ++j;
          } else {
            c.state = State::kCssUrl;
          }
          return MakeStep(c, j);
        }
        break;
      }
      case '/':
        if (i + 1 < s.size() && s[i + 1] == '/') {
          c.state = State::kCssLineCmt;
          return MakeStep(c, i + 2);
        }
        if (i + 1 < s.size() && s[i + 1] == '*') {
          c.state = State::kCssBlockCmt;
          return MakeStep(c, i + 2);
        }
        break;
      case '"':
        c.state = State::kCssDqStr;
        return MakeStep(c, i + 1);
      default:
        c.state = State::kCssSqStr;
        return MakeStep(c, i + 1);
    }
    k = i + 1;
  }
}

// CSS strings and url(...) contents, read as URLs with their escapes decoded.
Step TransitionCssStr(Context c, std::string_view s) {
  std::string_view endAndEscape = "\\\"";
  if (c.state == State::kCssSqStr || c.state == State::kCssSqUrl) endAndEscape = "\\'";
  if (c.state == State::kCssUrl) endAndEscape = "\\\t\n\f\r )";
  for (std::size_t k = 0;;) {
    std::size_t i = s.find_first_of(endAndEscape, k);
    if (i == std::string_view::npos) {
      c = TransitionUrl(c, DecodeCss(s.substr(k)))->first;
      return MakeStep(c, s.size());
    }
    if (s[i] != '\\') {
      // Each string or url(...) starts at the start of a URL, so the next one is filtered too.
      c.state = State::kCss;
      c.urlPart = UrlPart::kNone;
      return MakeStep(c, i + 1);
    }
    ++i;
    if (i == s.size()) {
      return std::unexpected("unfinished escape sequence in CSS string: " + Quoted(s));
    }
    c = TransitionUrl(c, DecodeCss(s.substr(0, i + 1)))->first;
    k = i + 1;
  }
}

}  // namespace html::detail
