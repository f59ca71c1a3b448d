#include "html/escape.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "html/attr.h"
#include "html/chars.h"
#include "html/time_value.h"
#include "html/utf8.h"

namespace html {
namespace {

// Per-byte replacements, with a flag per byte so that the bytes kept cost one test each.
struct ByteTable {
  std::array<bool, 256> replaced{};
  std::array<std::string_view, 256> by{};

  constexpr void set(unsigned char c, std::string_view r) {
    replaced[c] = true;
    by[c] = r;
  }
};

enum EntityTableFlags : unsigned {
  kKeepAmpersand = 1,  // trusted markup: its entities stay entities
  kUnquoted = 2,       // an unquoted attribute value: white space, = and ` end it
};

constexpr ByteTable makeEntities(unsigned flags) {
  ByteTable t;
  t.set('\0', "\xEF\xBF\xBD");
  t.set('"', "&#34;");
  if ((flags & kKeepAmpersand) == 0) t.set('&', "&amp;");
  t.set('\'', "&#39;");
  t.set('+', "&#43;");
  t.set('<', "&lt;");
  t.set('>', "&gt;");
  if ((flags & kUnquoted) != 0) {
    t.set('\0', "&#xfffd;");
    t.set('\t', "&#9;");
    t.set('\n', "&#10;");
    t.set('\v', "&#11;");
    t.set('\f', "&#12;");
    t.set('\r', "&#13;");
    t.set(' ', "&#32;");
    t.set('=', "&#61;");
    t.set('`', "&#96;");
  }
  return t;
}
constexpr ByteTable kTextEntities = makeEntities(0);
constexpr ByteTable kMarkupEntities = makeEntities(kKeepAmpersand);
constexpr ByteTable kUnquotedEntities = makeEntities(kUnquoted);
constexpr ByteTable kUnquotedMarkupEntities = makeEntities(kUnquoted | kKeepAmpersand);

// Copies `s`, replacing the bytes `table` lists. Bytes >= 0x80 are copied as they are (the
// tables list none), valid UTF-8 or not.
void replaceBytes(std::string_view s, const ByteTable& table, std::string& out) {
  const char* run = s.data();  // start of the bytes not yet copied
  const char* const end = s.data() + s.size();
  for (const char* p = run; p != end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (!table.replaced[c]) continue;
    out.append(run, p);
    out += table.by[c];
    run = p + 1;
  }
  out.append(run, end);
}

constexpr char kLowerHex[] = "0123456789abcdef";

void appendLowerHex(std::uint32_t v, std::string& out) {
  char buf[8];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, 16);
  out.append(buf, r.ptr);
}

// An unquoted attribute value: the ASCII table, and as character references the characters
// some browsers refuse there (noncharacters), which includes U+FFFD for each invalid byte.
void escapeUnquoted(std::string_view s, const ByteTable& table, std::string& out) {
  std::size_t run = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (table.replaced[c]) {
        out.append(s, run, i - run);
        out += table.by[c];
        run = i + 1;
      }
      ++i;
      continue;
    }
    const utf8::Decoded d = utf8::DecodeAt(s, i);
    if ((d.cp >= 0xFDD0 && d.cp <= 0xFDEF) || (d.cp >= 0xFFF0 && d.cp <= 0xFFFF)) {
      out.append(s, run, i - run);
      out += "&#x";
      appendLowerHex(d.cp, out);
      out += ';';
      run = i + d.len;
    }
    i += d.len;
  }
  out.append(s, run, s.size() - run);
}

// Trusted markup reduced to its text, as Go's stripTags reads it: tags (with their quoted or
// unquoted attribute values) and comments are left out, so are script and style bodies; the
// bodies of title and textarea are text. Markup that is text throughout comes back unchanged.
class TagStripper {
 public:
  explicit TagStripper(std::string_view html) : s_(html) {}

  std::string Run() {
    std::string text;
    bool allText = true;
    std::size_t i = 0;
    while (i != s_.size()) {
      if (delim_ == Delim::kNone) {
        const State before = state_;
        const std::size_t end = i + step(s_.substr(i));
        if (before == State::kText || before == State::kRcdata) {
          std::size_t j = end;
          if (state_ != before) {  // leave out the "<" that starts the tag or comment
            const std::size_t lt = s_.substr(i, end - i).rfind('<');
            if (lt != std::string_view::npos) j = i + lt;
          }
          text.append(s_, i, j - i);
        } else {
          allText = false;
        }
        i = end;
        continue;
      }
      std::size_t end = delim_ == Delim::kDoubleQuote   ? s_.find('"', i)
                        : delim_ == Delim::kSingleQuote ? s_.find('\'', i)
                                                        : s_.find_first_of(" \t\n\f\r>", i);
      if (end == std::string_view::npos) break;
      if (delim_ != Delim::kSpaceOrTagEnd) ++end;  // the closing quote
      state_ = State::kTag;
      delim_ = Delim::kNone;
      i = end;
    }
    if (allText) return std::string(s_);
    return text;
  }

 private:
  enum class State : std::uint8_t {
    kText,
    kRcdata,       // the body of a title or textarea: text
    kRawBody,      // the body of a script or style: left out
    kTag,          // inside a tag, between attributes
    kAttrName,     // inside an attribute name
    kAfterName,    // after an attribute name
    kBeforeValue,  // after "="
    kValue,        // inside an attribute value
    kComment,
    kError,  // markup that is not HTML: nothing more is text
  };
  enum class Delim : std::uint8_t { kNone, kDoubleQuote, kSingleQuote, kSpaceOrTagEnd };
  enum class Element : std::uint8_t { kNone, kScript, kStyle, kTextarea, kTitle, kMeta };

  static std::size_t skipSpace(std::string_view s, std::size_t i) {
    while (i < s.size() && chars::IsHtmlSpace(s[i])) ++i;
    return i;
  }

  static Element elementNamed(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, Element>, 5> kNames = {{
        {"script", Element::kScript},
        {"style", Element::kStyle},
        {"textarea", Element::kTextarea},
        {"title", Element::kTitle},
        {"meta", Element::kMeta},
    }};
    for (const auto& [n, e] : kNames) {
      if (chars::EqualsIgnoreCase(name, n)) return e;
    }
    return Element::kNone;
  }

  // The end of the tag name starting at s[i] (i itself when none starts there): letters and
  // digits, with single "-" or ":" between them.
  static std::size_t tagNameEnd(std::string_view s, std::size_t i) {
    if (i == s.size() || !chars::IsAsciiLetter(s[i])) return i;
    std::size_t j = i + 1;
    while (j < s.size()) {
      if (chars::IsAsciiAlnum(s[j])) {
        ++j;
      } else if ((s[j] == ':' || s[j] == '-') && j + 1 < s.size() &&
                 chars::IsAsciiAlnum(s[j + 1])) {
        j += 2;
      } else {
        break;
      }
    }
    return j;
  }

  // The end of the attribute name starting at s[i], or npos for a quote or "<" inside it.
  static std::size_t attrNameEnd(std::string_view s, std::size_t i) {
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
        case '"':
        case '\'':
        case '<':
          return std::string_view::npos;
        default:
          break;
      }
    }
    return s.size();
  }

  // Moves the state over the start of `s` and returns how many bytes it read.
  std::size_t step(std::string_view s) {
    switch (state_) {
      case State::kText:
        return text(s);
      case State::kRcdata:
      case State::kRawBody:
        return body(s);
      case State::kTag:
        return tag(s);
      case State::kAttrName: {
        const std::size_t i = attrNameEnd(s, 0);
        if (i == std::string_view::npos) return fail(s);
        if (i != s.size()) state_ = State::kAfterName;
        return i;
      }
      case State::kAfterName: {
        const std::size_t i = skipSpace(s, 0);
        if (i == s.size()) return i;
        if (s[i] != '=') {  // an attribute without a value
          state_ = State::kTag;
          return i;
        }
        state_ = State::kBeforeValue;
        return i + 1;
      }
      case State::kBeforeValue: {
        std::size_t i = skipSpace(s, 0);
        if (i == s.size()) return i;
        state_ = State::kValue;
        delim_ = Delim::kSpaceOrTagEnd;
        if (s[i] == '"' || s[i] == '\'') {
          delim_ = s[i] == '"' ? Delim::kDoubleQuote : Delim::kSingleQuote;
          ++i;
        }
        return i;
      }
      case State::kComment: {
        const std::size_t end = s.find("-->");
        if (end == std::string_view::npos) return s.size();
        state_ = State::kText;
        return end + 3;
      }
      case State::kValue:
      case State::kError:
        break;
    }
    return s.size();
  }

  std::size_t text(std::string_view s) {
    std::size_t k = 0;
    while (true) {
      std::size_t i = s.find('<', k);
      if (i == std::string_view::npos || i + 1 == s.size()) return s.size();
      if (s.substr(i, 4) == "<!--") {
        state_ = State::kComment;
        return i + 4;
      }
      ++i;
      const bool endTag = s[i] == '/';
      if (endTag) {
        if (i + 1 == s.size()) return s.size();
        ++i;
      }
      const std::size_t j = tagNameEnd(s, i);
      if (j != i) {
        state_ = State::kTag;
        element_ = endTag ? Element::kNone : elementNamed(s.substr(i, j - i));
        return j;
      }
      k = j;
    }
  }

  std::size_t tag(std::string_view s) {
    const std::size_t i = skipSpace(s, 0);
    if (i == s.size()) return i;
    if (s[i] == '>') {
      switch (element_) {
        case Element::kScript:
        case Element::kStyle:
          state_ = State::kRawBody;
          break;
        case Element::kTextarea:
        case Element::kTitle:
          state_ = State::kRcdata;
          break;
        case Element::kMeta:
        case Element::kNone:
          state_ = State::kText;
          element_ = Element::kNone;
          break;
      }
      return i + 1;
    }
    const std::size_t j = attrNameEnd(s, i);
    if (j == std::string_view::npos || j == i) return fail(s);
    state_ = j == s.size() ? State::kAttrName : State::kAfterName;
    return j;
  }

  // A body that only its end tag ends: "</name" followed by a separator, in any case.
  std::size_t body(std::string_view s) {
    static constexpr std::array<std::string_view, 6> kNames = {"",         "script", "style",
                                                               "textarea", "title",  ""};
    const std::string_view name = kNames[static_cast<std::size_t>(element_)];
    std::size_t from = 0;
    while (true) {
      const std::size_t i = s.find("</", from);
      if (i == std::string_view::npos) return s.size();
      const std::size_t after = i + 2 + name.size();
      if (after < s.size() && chars::EqualsIgnoreCase(s.substr(i + 2, name.size()), name) &&
          std::string_view("> \t\n\f/").find(s[after]) != std::string_view::npos) {
        state_ = State::kText;
        element_ = Element::kNone;
        return i;
      }
      from = i + 2;
    }
  }

  std::size_t fail(std::string_view s) {
    state_ = State::kError;
    return s.size();
  }

  std::string_view s_;
  State state_ = State::kText;
  Delim delim_ = Delim::kNone;
  Element element_ = Element::kNone;
};

// The unreserved characters of RFC 3986, which no URL escaper encodes.
bool isUnreserved(unsigned char c) {
  return chars::IsAsciiAlnum(static_cast<char>(c)) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool isReserved(unsigned char c) {
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '&':
    case '*':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '=':
    case '?':
    case '@':
    case '[':
    case ']':
      return true;
    default:
      return false;
  }
}

// As Go's processURLOnto: percent-encodes (lower-case hex) all but unreserved characters, and
// when normalising also keeps reserved ones and a % that starts an escape.
void processUrl(std::string_view s, bool normalize, std::string& out) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (isUnreserved(c)) continue;
    if (normalize) {
      if (isReserved(c)) continue;
      if (c == '%' && i + 2 < s.size() && chars::HexValue(s[i + 1]) >= 0 &&
          chars::HexValue(s[i + 2]) >= 0) {
        continue;
      }
    }
    out.append(s, run, i - run);
    out += '%';
    out += kLowerHex[c >> 4];
    out += kLowerHex[c & 15];
    run = i + 1;
  }
  out.append(s, run, s.size() - run);
}

std::string_view trimHtmlSpace(std::string_view s) {
  while (!s.empty() && chars::IsHtmlSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && chars::IsHtmlSpace(s.back())) s.remove_suffix(1);
  return s;
}

// One srcset candidate, its surrounding white space kept.
void escapeSrcsetCandidate(std::string_view candidate, std::string& out) {
  std::size_t start = 0;
  while (start < candidate.size() && chars::IsHtmlSpace(candidate[start])) ++start;
  std::size_t end = start;
  while (end < candidate.size() && !chars::IsHtmlSpace(candidate[end])) ++end;
  const std::string_view url = candidate.substr(start, end - start);
  const std::string_view descriptor = candidate.substr(end);
  const bool descriptorOk = std::all_of(descriptor.begin(), descriptor.end(), [](char c) {
    return chars::IsHtmlSpace(c) || chars::IsAsciiAlnum(c);
  });
  if (!descriptorOk || !IsSafeUrl(url)) {
    out += kUnsafeUrl;
    return;
  }
  out += candidate.substr(0, start);
  processUrl(url, true, out);
  out += descriptor;
}

// JavaScript string content: the controls, quotes, HTML specials and what ends or continues
// the literal, as \-escapes; an empty entry copies the byte.
using JsTable = std::array<std::string_view, 128>;

enum class JsLiteral : std::uint8_t { kString, kTemplate, kRegexp };

constexpr JsTable makeJsTable(JsLiteral literal) {
  constexpr std::array<std::string_view, 32> kControls = {
      "\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004", "\\u0005", "\\u0006", "\\u0007",
      "\\u0008", "\\t",     "\\n",     "\\u000b", "\\f",     "\\r",     "\\u000e", "\\u000f",
      "\\u0010", "\\u0011", "\\u0012", "\\u0013", "\\u0014", "\\u0015", "\\u0016", "\\u0017",
      "\\u0018", "\\u0019", "\\u001a", "\\u001b", "\\u001c", "\\u001d", "\\u001e", "\\u001f"};
  JsTable t{};
  for (std::size_t c = 0; c < kControls.size(); ++c) t[c] = kControls[c];
  t['"'] = "\\u0022";
  t['&'] = "\\u0026";
  t['\''] = "\\u0027";
  t['+'] = "\\u002b";
  t['/'] = "\\/";
  t['<'] = "\\u003c";
  t['>'] = "\\u003e";
  t['\\'] = "\\\\";
  if (literal != JsLiteral::kRegexp) t['`'] = "\\u0060";
  if (literal == JsLiteral::kTemplate) {  // "${" opens an expression, "}" closes one
    t['$'] = "\\u0024";
    t['{'] = "\\u007b";
    t['}'] = "\\u007d";
  }
  if (literal == JsLiteral::kRegexp) {
    t['$'] = "\\$";
    t['('] = "\\(";
    t[')'] = "\\)";
    t['*'] = "\\*";
    t['-'] = "\\-";
    t['.'] = "\\.";
    t['?'] = "\\?";
    t['['] = "\\[";
    t[']'] = "\\]";
    t['^'] = "\\^";
    t['{'] = "\\{";
    t['|'] = "\\|";
    t['}'] = "\\}";
  }
  return t;
}
constexpr JsTable kJsString = makeJsTable(JsLiteral::kString);
constexpr JsTable kJsTemplate = makeJsTable(JsLiteral::kTemplate);
constexpr JsTable kJsRegexp = makeJsTable(JsLiteral::kRegexp);

// U+2028 and U+2029 end a line in JavaScript: the three bytes E2 80 A8/A9 start at `i`.
bool isJsLineSeparator(std::string_view s, std::size_t i) {
  return static_cast<unsigned char>(s[i]) == 0xE2 && i + 2 < s.size() &&
         static_cast<unsigned char>(s[i + 1]) == 0x80 &&
         (static_cast<unsigned char>(s[i + 2]) | 1) == 0xA9;
}

// Copies `s` with the table's escapes and the line separators escaped. Other bytes >= 0x80,
// valid UTF-8 or not, are copied: an E2 byte is never inside another character.
void escapeJs(std::string_view s, const JsTable& table, std::string& out) {
  std::size_t run = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80 && !table[c].empty()) {
      out.append(s, run, i - run);
      out += table[c];
      run = ++i;
    } else if (isJsLineSeparator(s, i)) {
      out.append(s, run, i - run);
      out += s[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      run = i += 3;
    } else {
      ++i;
    }
  }
  out.append(s, run, s.size() - run);
}

// JSON string content as Go's encoding/json writes it, HTML specials escaped.
constexpr JsTable makeJsonTable() {
  JsTable t = makeJsTable(JsLiteral::kString);
  for (std::size_t c = 0x20; c < t.size(); ++c) t[c] = {};
  t['"'] = "\\\"";
  t['\\'] = "\\\\";
  t['<'] = "\\u003c";
  t['>'] = "\\u003e";
  t['&'] = "\\u0026";
  t['\f'] = "\\u000c";
  return t;
}
constexpr JsTable kJsonString = makeJsonTable();

void appendJsonString(std::string_view s, std::string& out) {
  out += '"';
  std::size_t run = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (!kJsonString[c].empty()) {
        out.append(s, run, i - run);
        out += kJsonString[c];
        run = i + 1;
      }
      ++i;
      continue;
    }
    const utf8::Decoded d = utf8::DecodeAt(s, i);
    if (d.len == 1 || d.cp == 0x2028 || d.cp == 0x2029) {  // an invalid byte or a separator
      out.append(s, run, i - run);
      out += d.cp == 0x2028 ? "\\u2028" : d.cp == 0x2029 ? "\\u2029" : "\\ufffd";
      run = i + d.len;
    }
    i += d.len;
  }
  out.append(s, run, s.size() - run);
  out += '"';
}

// A JSON number as Go's encoding/json writes a float64 (as JavaScript would print it): the
// shortest digits that read back, in exponent form below 1e-6 and from 1e21, the exponent
// without leading zeros.
void appendJsonFloat(double d, std::string& out) {
  if (d == 0) {
    out += '0';
    return;
  }
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  const std::size_t e = sci.find('e');
  const double a = std::fabs(d);
  if (a < 1e-6 || a >= 1e21) {
    out += sci.substr(0, e + 2);  // mantissa, "e" and sign
    std::string_view exponent = sci.substr(e + 2);
    if (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
    out += exponent;
    return;
  }
  // Fixed form of the same digits.
  int exponent = 0;
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+'), sci.data() + sci.size(), exponent);
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (chars::IsAsciiDigit(c)) digits += c;
  }
  if (d < 0) out += '-';
  if (exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
    return;
  }
  const auto whole = static_cast<std::size_t>(exponent) + 1;
  if (digits.size() <= whole) {
    out += digits;
    out.append(whole - digits.size(), '0');
  } else {
    out.append(digits, 0, whole);
    out += '.';
    out.append(digits, whole);
  }
}

void appendInt(std::int64_t v, std::string& out) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Appends the JSON of `v` as Go's json.Marshal writes it, or sets `error` to the reason it
// cannot (and then what was appended is to be dropped).
bool appendJson(const Value& v, std::string& out, std::string& error) {
  switch (v.kind()) {
    case Value::Kind::kNull:
      out += "null";
      return true;
    case Value::Kind::kBool:
      out += v.AsBool() ? "true" : "false";
      return true;
    case Value::Kind::kInt:
      appendInt(v.AsInt(), out);
      return true;
    case Value::Kind::kFloat: {
      const double d = v.AsFloat();
      if (std::isfinite(d)) {
        appendJsonFloat(d, out);
        return true;
      }
      error = "json: unsupported value: ";
      error += std::isnan(d) ? "NaN" : d > 0 ? "+Inf" : "-Inf";
      return false;
    }
    case Value::Kind::kText:
      appendJsonString(v.AsText(), out);
      return true;
    case Value::Kind::kMarkup:
      appendJsonString(v.AsMarkup().str(), out);
      return true;
    case Value::Kind::kTime: {
      std::string text;
      detail::AppendTimeRfc3339(v.AsTime(), text);
      appendJsonString(text, out);
      return true;
    }
    case Value::Kind::kMonth:  // a number, as json.Marshal writes a time.Month
      appendInt(v.AsMonth().number, out);
      return true;
    case Value::Kind::kWeekday:
      appendInt(v.AsWeekday().number, out);
      return true;
    case Value::Kind::kList: {
      out += '[';
      bool first = true;
      for (const Value& e : v.AsList()) {
        if (!first) out += ',';
        first = false;
        if (!appendJson(e, out, error)) return false;
      }
      out += ']';
      return true;
    }
    case Value::Kind::kMap:
    case Value::Kind::kRecord: {
      out += '{';
      bool first = true;
      const auto member = [&](std::string_view key, const Value& e) {
        if (!first) out += ',';
        first = false;
        appendJsonString(key, out);
        out += ':';
        return appendJson(e, out, error);
      };
      if (v.kind() == Value::Kind::kMap) {
        for (const auto& [key, e] : v.AsMap()) {
          if (!member(key, e)) return false;
        }
      } else {
        for (const auto& [key, e] : v.AsRecord().fields()) {
          if (!member(key, e)) return false;
        }
      }
      out += '}';
      return true;
    }
  }
  return true;
}

// A character that can be part of an identifier or a number, which a neighbouring keyword or
// number would fuse with.
bool isJsIdentPart(char c) { return chars::IsAsciiAlnum(c) || c == '_' || c == '$'; }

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

constexpr bool isCssSpace(char c) { return chars::IsHtmlSpace(c); }

// `s` with its CSS escapes decoded, as Go's decodeCSS does: "\" and one to six hex digits (and
// one white space after them) is that code point, "\" and another character that character; a
// "\" at the very end is dropped.
std::string decodeCss(std::string_view s) {
  std::string b;
  while (!s.empty()) {
    const std::size_t i = std::min(s.find('\\'), s.size());
    b += s.substr(0, i);
    s.remove_prefix(i);
    if (s.size() < 2) break;
    if (chars::HexValue(s[1]) < 0) {
      const std::size_t n = static_cast<unsigned char>(s[1]) < 0x80 ? 1 : utf8::DecodeAt(s, 1).len;
      b += s.substr(1, n);
      s.remove_prefix(1 + n);
      continue;
    }
    std::size_t j = 2;
    while (j < s.size() && j < 7 && chars::HexValue(s[j]) >= 0) ++j;
    char32_t cp = 0;
    for (char c : s.substr(1, j - 1)) cp = cp * 16 + static_cast<char32_t>(chars::HexValue(c));
    if (cp > 0x10FFFF) {  // the last digit is not part of the escape
      cp /= 16;
      --j;
    }
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = utf8::kReplacement;
    utf8::Append(cp, b);
    s.remove_prefix(j);
    if (s.starts_with("\r\n")) {
      s.remove_prefix(2);
    } else if (!s.empty() && isCssSpace(s[0])) {
      s.remove_prefix(1);
    }
  }
  return b;
}

}  // namespace

void EscapeText(std::string_view s, std::string& out) { replaceBytes(s, kTextEntities, out); }

void EscapeMarkupInRcdata(std::string_view markup, std::string& out) {
  replaceBytes(markup, kMarkupEntities, out);
}

void EscapeMarkupInAttr(std::string_view markup, std::string& out) {
  replaceBytes(TagStripper(markup).Run(), kMarkupEntities, out);
}

void EscapeUnquotedAttr(std::string_view s, bool markup, std::string& out) {
  if (s.empty()) {
    out += kFilterFailsafe;
  } else if (markup) {
    escapeUnquoted(TagStripper(s).Run(), kUnquotedMarkupEntities, out);
  } else {
    escapeUnquoted(s, kUnquotedEntities, out);
  }
}

void FilterAttrName(std::string_view s, std::string& out) {
  std::string name;
  for (char c : s) {
    if (!chars::IsAsciiAlnum(c) && c != '-') {
      out += kFilterFailsafe;
      return;
    }
    name += chars::AsciiLower(c);
  }
  out += name.empty() || detail::AttrContentOf(name) != detail::AttrContent::kPlain
             ? kFilterFailsafe
             : std::string_view(name);
}

bool IsSafeUrl(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return true;
  const std::string_view scheme = url.substr(0, colon);
  if (scheme.find('/') != std::string_view::npos) return true;  // a ":" in a relative path
  return chars::EqualsIgnoreCase(scheme, "http") || chars::EqualsIgnoreCase(scheme, "https") ||
         chars::EqualsIgnoreCase(scheme, "mailto") || chars::EqualsIgnoreCase(scheme, "tel");
}

void FilterUrl(std::string_view url, std::string& out) { out += IsSafeUrl(url) ? url : kUnsafeUrl; }

void EscapeUrl(std::string_view s, std::string& out) { processUrl(s, true, out); }

void EscapeUrlComponent(std::string_view s, std::string& out) { processUrl(s, false, out); }

void EscapeSrcset(std::string_view s, std::string& out) {
  while (true) {
    const std::size_t comma = s.find(',');
    escapeSrcsetCandidate(s.substr(0, comma), out);
    if (comma == std::string_view::npos) return;
    out += ',';
    s.remove_prefix(comma + 1);
  }
}

void EscapeAnimationValue(std::string_view s, std::string& out) {
  out += IsSafeUrl(trimHtmlSpace(s)) ? s : kUnsafeUrl;
}

void EscapeAnimationValues(std::string_view s, std::string& out) {
  while (true) {
    const std::size_t semi = s.find(';');
    EscapeAnimationValue(s.substr(0, semi), out);
    if (semi == std::string_view::npos) return;
    out += ';';
    s.remove_prefix(semi + 1);
  }
}

void AppendJsValue(const Value& v, std::string& out) {
  std::string json;
  std::string error;
  // A month or weekday printed on its own is its name, as Go's escaper takes a fmt.Stringer's
  // String; inside lists and records json.Marshal writes it as a number.
  if (v.kind() == Value::Kind::kMonth) {
    appendJsonString(detail::MonthName(v.AsMonth()), json);
  } else if (v.kind() == Value::Kind::kWeekday) {
    appendJsonString(detail::WeekdayName(v.AsWeekday()), json);
  } else if (!appendJson(v, json, error)) {
    // The space keeps a "/" before the value from making the comment a line comment.
    out += " /* ";
    out += error;
    out += " */null ";
    return;
  }
  const bool pad = isJsIdentPart(json.front()) || isJsIdentPart(json.back());
  if (pad) out += ' ';
  out += json;
  if (pad) out += ' ';
}

void EscapeJsString(std::string_view s, std::string& out, bool templateLiteral) {
  escapeJs(s, templateLiteral ? kJsTemplate : kJsString, out);
}

void EscapeJsRegexp(std::string_view s, std::string& out) {
  if (s.empty()) {
    out += "(?:)";  // an empty pattern would read as a line comment
    return;
  }
  escapeJs(s, kJsRegexp, out);
}

void FilterCssValue(std::string_view s, std::string& out) {
  std::string decodedStore;
  std::string_view decoded = s;
  if (s.find('\\') != std::string_view::npos) decoded = decodedStore = decodeCss(s);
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
        if (chars::IsAsciiAlnum(c) || c == '_') name += chars::AsciiLower(c);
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
    if (c != '\\' && (run == s.size() || chars::HexValue(s[run]) >= 0 || isCssSpace(s[run]))) {
      out += ' ';
    }
  }
  out.append(s, run, s.size() - run);
}

}  // namespace html
