/*
 * Replaces the backslash escapes in CSS text with the characters they stand for and copies other
 * bytes unchanged, except that a lone backslash at the end is dropped.
 */
#include "html/internal/css_decode.h"

#include <algorithm>

#include "template/chars.h"
#include "template/utf8.h"

namespace html::detail {

std::string DecodeCss(std::string_view s) {
  std::string b;
  while (!s.empty()) {
    const std::size_t i = std::min(s.find('\\'), s.size());
    b += s.substr(0, i);
    s.remove_prefix(i);
    if (s.size() < 2) break;
    if (tmpl::chars::HexValue(s[1]) < 0) {
      const std::size_t n =
          static_cast<unsigned char>(s[1]) < 0x80 ? 1 : tmpl::utf8::DecodeAt(s, 1).len;
      b += s.substr(1, n);
      s.remove_prefix(1 + n);
      continue;
    }
    std::size_t j = 2;
    while (j < s.size() && j < 7 && tmpl::chars::HexValue(s[j]) >= 0) ++j;
    char32_t cp = 0;
    for (char c : s.substr(1, j - 1))
      cp = cp * 16 + static_cast<char32_t>(tmpl::chars::HexValue(c));
    if (cp > 0x10FFFF) {  // the last digit is not part of the escape
      // "\110000" reads as 0x110000, which is too large, so it becomes 0x11000 and the final "0"
      // stays as text.
      cp /= 16;
      --j;
    }
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = tmpl::utf8::kReplacement;
    tmpl::utf8::Append(cp, b);
    s.remove_prefix(j);
    // One white space after the digits belongs to the escape: "\41 b" gives "Ab".
    if (s.starts_with("\r\n")) {
      s.remove_prefix(2);
    } else if (!s.empty() && tmpl::chars::IsHtmlSpace(s[0])) {
      s.remove_prefix(1);
    }
  }
  return b;
}

}  // namespace html::detail
