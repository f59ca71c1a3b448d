// The language's html, js and urlquery functions, spelled as Go's text/template spells them
// (HTMLEscapeString, JSEscapeString, url.QueryEscape). Unlike the page's escapers they work on
// bytes and copy invalid UTF-8 as it is; the page's escaper, which follows when the result is
// printed, replaces it.
#include "html/chars.h"
#include "html/escape.h"
#include "html/utf8.h"

namespace html {
namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";

// Go's unicode.IsPrint for a code point of U+0080 or above, without Unicode's tables: the C1
// controls, the spaces other than U+0020, the line and paragraph separators, the format
// characters, private use, noncharacters and the planes with nothing assigned are not
// printable; everything else is, so unassigned code points among assigned ones count as
// printable.
bool isPrintable(char32_t r) {
  struct Range {
    char32_t first;
    char32_t last;
  };
  static constexpr Range kNotPrintable[] = {
      {0x80, 0xA0},       {0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},
      {0x6DD, 0x6DD},     {0x70F, 0x70F},     {0x8E2, 0x8E2},     {0x1680, 0x1680},
      {0x180E, 0x180E},   {0x2000, 0x200F},   {0x2028, 0x202F},   {0x205F, 0x206F},
      {0x3000, 0x3000},   {0xD800, 0xF8FF},   {0xFDD0, 0xFDEF},   {0xFEFF, 0xFEFF},
      {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F},
      {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0x323B0, 0xE00FF}, {0xE01F0, 0x10FFFF},
  };
  if ((r & 0xFFFE) == 0xFFFE) return false;  // the last two code points of every plane
  for (const Range& range : kNotPrintable) {
    if (r >= range.first && r <= range.last) return false;
  }
  return true;
}

}  // namespace

// Looks at each input byte once and never rescans what it wrote, so input that already holds an
// entity is escaped again: "&lt;" becomes "&amp;lt;". `s` must not view `out`, whose buffer may
// move as it grows.
void EscapeHtmlFunc(std::string_view s, std::string& out) {
  for (const char c : s) {
    switch (c) {
      case '\0':
        out += "\xEF\xBF\xBD";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
}

void EscapeJsFunc(std::string_view s, std::string& out) {
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      const utf8::Decoded d = utf8::DecodeAt(s, i);
      if (d.len == 1 || isPrintable(d.cp)) {
        out.append(s, i, d.len);
      } else {
        out += "\\u";
        for (int shift = d.cp > 0xFFFFF ? 20 : d.cp > 0xFFFF ? 16 : 12; shift >= 0; shift -= 4) {
          out += kUpperHex[(d.cp >> shift) & 0xF];
        }
      }
      i += d.len;
      continue;
    }
    ++i;
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\'':
        out += "\\'";
        break;
      case '"':
        out += "\\\"";
        break;
      case '<':
        out += "\\u003C";
        break;
      case '>':
        out += "\\u003E";
        break;
      case '&':
        out += "\\u0026";
        break;
      case '=':
        out += "\\u003D";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out += kUpperHex[static_cast<unsigned char>(c) >> 4];
          out += kUpperHex[c & 0xF];
        } else {
          out += c;
        }
    }
  }
}

// Encodes byte by byte, so a two-byte character such as C3 A9 becomes %C3%A9. A space becomes +
// and a literal + becomes %2B, which keeps the two distinct.
void EscapeUrlqueryFunc(std::string_view s, std::string& out) {
  for (const char c : s) {
    if (chars::IsAsciiAlnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      // Where char is signed, bytes from 0x80 up are negative, and shifting one unconverted would
      // give a negative index.
      const auto b = static_cast<unsigned char>(c);
      out += '%';
      out += kUpperHex[b >> 4];
      out += kUpperHex[b & 0xF];
    }
  }
}

}  // namespace html
