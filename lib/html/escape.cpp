#include "html/escape.h"

#include <array>
#include <cmath>
#include <cstdint>

#include "html/chars.h"
#include "html/time_value.h"
#include "html/utf8.h"

namespace html {
namespace {

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// Per-byte replacement tables for the entity escapers; an empty entry copies the byte. Bytes
// >= 0x80 are validated as UTF-8 separately.
using EntityTable = std::array<std::string_view, 128>;

constexpr EntityTable makeEntities(bool unquoted) {
  EntityTable t{};
  t['&'] = "&amp;";
  t['<'] = "&lt;";
  t['>'] = "&gt;";
  t['"'] = "&#34;";
  t['\''] = "&#39;";
  t['\0'] = kReplacementUtf8;
  if (unquoted) {
    t[' '] = "&#32;";
    t['\t'] = "&#9;";
    t['\n'] = "&#10;";
    t['\f'] = "&#12;";
    t['\r'] = "&#13;";
    t['='] = "&#61;";
    t['`'] = "&#96;";
  }
  return t;
}
constexpr EntityTable kTextEntities = makeEntities(false);
constexpr EntityTable kUnquotedEntities = makeEntities(true);

void escapeEntities(std::string_view s, std::string& out, const EntityTable& table) {
  std::size_t run = 0;  // start of the bytes not yet copied
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (table[c].empty()) {
        ++i;
        continue;
      }
      out.append(s, run, i - run);
      out += table[c];
      run = ++i;
      continue;
    }
    const utf8::Decoded d = utf8::DecodeAt(s, i);
    if (d.cp == utf8::kReplacement && d.len == 1) {
      out.append(s, run, i - run);
      out += kReplacementUtf8;
      run = i + 1;
    }
    i += d.len;
  }
  out.append(s, run, s.size() - run);
}

constexpr char kHex[] = "0123456789ABCDEF";
constexpr char kLowerHex[] = "0123456789abcdef";

void percentEncode(unsigned char c, std::string& out) {
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

bool isUnreserved(unsigned char c) {
  return chars::IsAsciiAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool isKeptInUrl(unsigned char c) {
  if (isUnreserved(c)) return true;
  switch (c) {
    case ':':
    case '/':
    case '?':
    case '#':
    case '[':
    case ']':
    case '@':  // gen-delims
    case '!':
    case '$':
    case '&':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case '%':
      return true;
    default:
      return false;
  }
}

std::string_view trimHtmlSpace(std::string_view s) {
  while (!s.empty() && chars::IsHtmlSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && chars::IsHtmlSpace(s.back())) s.remove_suffix(1);
  return s;
}

// A srcset descriptor: digits with an optional fraction, then w or x.
bool isSrcsetDescriptor(std::string_view d) {
  if (d.size() < 2 || (d.back() != 'w' && d.back() != 'x')) return false;
  d.remove_suffix(1);
  bool digits = false;
  bool dot = false;
  for (char c : d) {
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '.' && !dot) {
      dot = true;
    } else {
      return false;
    }
  }
  return digits;
}

void appendUnicodeEscape(char32_t cp, std::string& out) {
  out += "\\u";
  out += kLowerHex[(cp >> 12) & 15];
  out += kLowerHex[(cp >> 8) & 15];
  out += kLowerHex[(cp >> 4) & 15];
  out += kLowerHex[cp & 15];
}

void appendJsCodePoint(char32_t cp, std::string& out) {
  if (cp < 0x10000) {
    appendUnicodeEscape(cp, out);
    return;
  }
  cp -= 0x10000;
  appendUnicodeEscape(0xD800 + (cp >> 10), out);
  appendUnicodeEscape(0xDC00 + (cp & 0x3FF), out);
}

enum class JsMode { kJson, kString, kTemplate, kRegexp };

bool jsNeedsEscape(unsigned char c, JsMode mode) {
  if (c < 0x20 || c == 0x7F) return true;
  switch (c) {
    case '<':
    case '>':
    case '&':
    case '\'':
    case '"':
    case '\\':
      return true;
    case '`':
    case '$':
      return mode == JsMode::kTemplate || mode == JsMode::kRegexp;
    case '/':
    case '.':
    case '*':
    case '+':
    case '?':
    case '^':
    case '(':
    case ')':
    case '[':
    case ']':
    case '{':
    case '}':
    case '|':
    case '-':
      return mode == JsMode::kRegexp;
    default:
      return false;
  }
}

void escapeJs(std::string_view s, std::string& out, JsMode mode) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (!jsNeedsEscape(c, mode)) {
        out += static_cast<char>(c);
      } else if (mode == JsMode::kJson && c == '"') {
        out += "\\\"";
      } else if (mode == JsMode::kJson && c == '\\') {
        out += "\\\\";
      } else {
        appendUnicodeEscape(c, out);
      }
      ++i;
      continue;
    }
    const utf8::Decoded d = utf8::DecodeAt(s, i);
    if (d.cp == 0x2028 || d.cp == 0x2029 || (d.cp == utf8::kReplacement && d.len == 1)) {
      appendJsCodePoint(d.cp, out);
    } else {
      out.append(s, i, d.len);
    }
    i += d.len;
  }
}

void appendJsonString(std::string_view s, std::string& out) {
  out += '"';
  escapeJs(s, out, JsMode::kJson);
  out += '"';
}

bool isCssSafe(unsigned char c) {
  return chars::IsAsciiAlnum(c) || c == ' ' || c == '_' || c == '.' || c == ',' || c == '-';
}

}  // namespace

void EscapeText(std::string_view s, std::string& out) { escapeEntities(s, out, kTextEntities); }

void EscapeUnquotedAttr(std::string_view s, std::string& out) {
  escapeEntities(s, out, kUnquotedEntities);
}

bool IsSafeUrl(std::string_view url) {
  const std::size_t end = url.find_first_of(":/?#");
  if (end == std::string_view::npos || url[end] != ':') return true;  // relative
  const std::string_view scheme = url.substr(0, end);
  return chars::EqualsIgnoreCase(scheme, "http") || chars::EqualsIgnoreCase(scheme, "https") ||
         chars::EqualsIgnoreCase(scheme, "mailto") || chars::EqualsIgnoreCase(scheme, "tel");
}

void EscapeSafeUrl(std::string_view url, std::string& out) {
  if (!IsSafeUrl(url)) {
    out += kUnsafeUrl;
    return;
  }
  EscapeUrl(url, out);
}

// Copies the bytes `kept` accepts and percent-encodes the others.
template <class Kept>
void percentEncodeAllBut(std::string_view s, Kept kept, std::string& out) {
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (kept(c)) {
      out += ch;
    } else {
      percentEncode(c, out);
    }
  }
}

void EscapeUrl(std::string_view s, std::string& out) { percentEncodeAllBut(s, isKeptInUrl, out); }

void EscapeUrlComponent(std::string_view s, std::string& out) {
  percentEncodeAllBut(s, isUnreserved, out);
}

void EscapeSrcset(std::string_view s, std::string& out) {
  bool first = true;
  while (true) {
    const std::size_t comma = s.find(',');
    const std::string_view candidate = trimHtmlSpace(s.substr(0, comma));
    if (!first) out += ", ";
    first = false;
    std::size_t space = 0;
    while (space < candidate.size() && !chars::IsHtmlSpace(candidate[space])) ++space;
    const std::string_view url = candidate.substr(0, space);
    const std::string_view descriptor = trimHtmlSpace(candidate.substr(space));
    if (!descriptor.empty() && !isSrcsetDescriptor(descriptor)) {
      out += kUnsafeUrl;
    } else {
      EscapeSafeUrl(url, out);
      if (!descriptor.empty()) {
        out += ' ';
        out += descriptor;
      }
    }
    if (comma == std::string_view::npos) break;
    s.remove_prefix(comma + 1);
  }
}

void EscapeAnimationValue(std::string_view s, std::string& out) {
  if (IsSafeUrl(trimHtmlSpace(s))) {
    out += s;
  } else {
    out += kUnsafeUrl;
  }
}

void EscapeAnimationValues(std::string_view s, std::string& out) {
  while (true) {
    const std::size_t semi = s.find(';');
    EscapeAnimationValue(s.substr(0, semi), out);
    if (semi == std::string_view::npos) break;
    out += ';';
    s.remove_prefix(semi + 1);
  }
}

void AppendJsValue(const Value& v, std::string& out) {
  switch (v.kind()) {
    case Value::Kind::kNull:
      out += " null ";
      return;
    case Value::Kind::kBool:
    case Value::Kind::kInt:
      out += ' ';
      AppendPrinted(v, out);
      out += ' ';
      return;
    case Value::Kind::kFloat: {
      const double d = v.AsFloat();
      out += ' ';
      if (!std::isfinite(d)) {  // NaN and infinities have no JSON form
        out += "null";
      } else {
        AppendPrinted(v, out);
      }
      out += ' ';
      return;
    }
    case Value::Kind::kText:
      appendJsonString(v.AsText(), out);
      return;
    case Value::Kind::kMarkup:
      appendJsonString(v.AsMarkup().str(), out);
      return;
    case Value::Kind::kTime: {
      std::string text;
      detail::AppendTimeRfc3339(v.AsTime(), text);
      appendJsonString(text, out);
      return;
    }
    case Value::Kind::kMonth:
      out += ' ';
      out += std::to_string(v.AsMonth().number);
      out += ' ';
      return;
    case Value::Kind::kWeekday:
      out += ' ';
      out += std::to_string(v.AsWeekday().number);
      out += ' ';
      return;
    case Value::Kind::kList: {
      out += '[';
      bool first = true;
      for (const Value& e : v.AsList()) {
        if (!first) out += ',';
        first = false;
        AppendJsValue(e, out);
      }
      out += ']';
      return;
    }
    case Value::Kind::kMap: {
      out += '{';
      bool first = true;
      for (const auto& [key, e] : v.AsMap()) {
        if (!first) out += ',';
        first = false;
        appendJsonString(key, out);
        out += ':';
        AppendJsValue(e, out);
      }
      out += '}';
      return;
    }
    case Value::Kind::kRecord: {
      out += '{';
      bool first = true;
      for (const auto& [key, e] : v.AsRecord().fields()) {
        if (!first) out += ',';
        first = false;
        appendJsonString(key, out);
        out += ':';
        AppendJsValue(e, out);
      }
      out += '}';
      return;
    }
  }
}

void EscapeJsString(std::string_view s, std::string& out, bool templateLiteral) {
  escapeJs(s, out, templateLiteral ? JsMode::kTemplate : JsMode::kString);
}

void EscapeJsRegexp(std::string_view s, std::string& out) {
  if (s.empty()) {
    out += "(?:)";  // an empty pattern would read as a line comment
    return;
  }
  escapeJs(s, out, JsMode::kRegexp);
}

void EscapeCssValue(std::string_view s, std::string& out) {
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (!isCssSafe(c) && c != '#' && c != '%' && c != '+') {
      out += "unsafe";
      return;
    }
  }
  out += s;
}

void EscapeCssString(std::string_view s, std::string& out) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (isCssSafe(c)) {
        out += static_cast<char>(c);
      } else {
        out += '\\';
        if (c == 0) {
          out += "fffd";
        } else {
          if (c >= 16) out += kLowerHex[c >> 4];
          out += kLowerHex[c & 15];
        }
        out += ' ';
      }
      ++i;
      continue;
    }
    const utf8::Decoded d = utf8::DecodeAt(s, i);
    if (d.cp == utf8::kReplacement && d.len == 1) {
      out += "\\fffd ";
    } else {
      out.append(s, i, d.len);
    }
    i += d.len;
  }
}

}  // namespace html
