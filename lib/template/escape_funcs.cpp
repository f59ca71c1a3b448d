// The language's html, js and urlquery functions, spelled as Go's text/template spells them
// (HTMLEscapeString, JSEscapeString, url.QueryEscape). Unlike the page's escapers they work on
// bytes and copy invalid UTF-8 as it is; the page's escaper, which follows when the result is
// printed, replaces it.
#include "template/escape_funcs.h"

#include "template/chars.h"
#include "template/print/quote.h"
#include "template/utf8.h"

namespace tmpl {
namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";

}  // namespace

// One pass over the input, so the & of an entity written here is not escaped again. Bytes of 0x80
// and up match no case and are copied, which keeps multi-byte characters whole.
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
      // A valid character at or above 0x80 takes at least two bytes, so a length of 1 here means
      // an invalid byte, copied as it is.
      if (d.len == 1 || detail::IsPrint(d.cp)) {
        out.append(s, i, d.len);
      } else {
        out += "\\u";
        // The first shift sets the digit count, four at least: U+00AD starts at 12 and gives 00AD,
        // U+E0001 at 16 gives E0001, U+100000 at 20 gives 100000.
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

// Works byte by byte, so é becomes %C3%A9. A literal + becomes %2B, which keeps it distinct from
// an escaped space.
void EscapeUrlqueryFunc(std::string_view s, std::string& out) {
  for (const char c : s) {
    if (chars::IsAsciiAlnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      // Unsigned, because a negative char shifted right would index before the start of kUpperHex.
      const auto b = static_cast<unsigned char>(c);
      out += '%';
      out += kUpperHex[b >> 4];
      out += kUpperHex[b & 0xF];
    }
  }
}

}  // namespace tmpl
