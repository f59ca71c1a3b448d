// The escapers of CSS: the filter of values outside strings, and the contents of strings.

#include <array>
#include <string>
#include <string_view>

#include "html/internal/css_decode.h"
#include "html/internal/escape.h"
#include "template/chars.h"
#include "template/utf8.h"

namespace html {
namespace {

// CSS: the special characters a CSS string escapes; an empty entry copies the byte.
constexpr std::array<std::string_view, 128> makeCssTable() {
  std::array<std::string_view, 128> t{};
  t['\0'] = "\\0";
  t['\t'] = "\\9";
  t['\n'] = "\\a";
  t['\f'] = "\\c";
  t['\r'] = "\\d";
  t['"'] = "\\22";
  t['&'] = "\\26";
  t['\''] = "\\27";
  t['('] = "\\28";
  t[')'] = "\\29";
  t['+'] = "\\2b";
  t['/'] = "\\2f";
  t[':'] = "\\3a";
  t[';'] = "\\3b";
  t['<'] = "\\3c";
  t['>'] = "\\3e";
  t['\\'] = "\\\\";
  t['{'] = "\\7b";
  t['}'] = "\\7d";
  return t;
}
constexpr std::array<std::string_view, 128> kCssString = makeCssTable();

constexpr bool isCssSpace(char c) { return tmpl::chars::IsHtmlSpace(c); }

}  // namespace

void FilterCssValue(std::string_view s, std::string& out) {
  std::string decodedStore;
  std::string_view decoded = s;
  if (s.find('\\') != std::string_view::npos) decoded = decodedStore = detail::DecodeCss(s);
  std::string name;  // the letters, digits and _ of the value, lower-cased
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    const char c = decoded[i];
    switch (c) {
      case '\0':
      case '"':
      case '\'':
      case '(':
      case ')':
      case '/':
      case ';':
      case '@':
      case '[':
      case '\\':
      case ']':
      case '`':
      case '{':
      case '}':
      case '<':
      case '>':
        out += kFilterFailsafe;
        return;
      case '-':
        if (i != 0 && decoded[i - 1] == '-') {  // as in <!-- and -->
          out += kFilterFailsafe;
          return;
        }
        break;
      default:
        if (tmpl::chars::IsAsciiAlnum(c) || c == '_') name += tmpl::chars::AsciiLower(c);
        break;
    }
  }
  if (name.find("expression") != std::string::npos ||
      name.find("mozbinding") != std::string::npos) {
    out += kFilterFailsafe;
    return;
  }
  out += decoded;
}

void EscapeCssString(std::string_view s, std::string& out) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80 || kCssString[c].empty()) continue;
    out.append(s, run, i - run);
    out += kCssString[c];
    run = i + 1;
    // A hex escape runs on into hex digits and eats one white space: a space ends it.
    if (c != '\\' &&
        (run == s.size() || tmpl::chars::HexValue(s[run]) >= 0 || isCssSpace(s[run]))) {
      out += ' ';
    }
  }
  out.append(s, run, s.size() - run);
}

}  // namespace html
