// The escapers of JavaScript: values as JSON, and the contents of strings, template literals and
// regular expressions.

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "html/internal/escape.h"
#include "html/internal/scan.h"
#include "template/chars.h"
#include "template/time/time_value.h"
#include "template/utf8.h"

namespace html {

using tmpl::Value;

namespace {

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

// The bytes from 0x20 to 0x7F that `table` escapes, for a scan to stop at with the controls.
constexpr std::size_t countEscaped(const JsTable& table) {
  std::size_t n = 0;
  for (std::size_t c = 0x20; c < table.size(); ++c) n += table[c].empty() ? 0 : 1;
  return n;
}
template <std::size_t N>
constexpr std::array<unsigned char, N> escapedBytes(const JsTable& table) {
  std::array<unsigned char, N> bytes{};
  std::size_t n = 0;
  for (std::size_t c = 0x20; c < table.size(); ++c) {
    if (!table[c].empty()) bytes[n++] = static_cast<unsigned char>(c);
  }
  return bytes;
}

constexpr auto kJsStringStops = escapedBytes<countEscaped(kJsString)>(kJsString);
constexpr auto kJsTemplateStops = escapedBytes<countEscaped(kJsTemplate)>(kJsTemplate);
constexpr auto kJsRegexpStops = escapedBytes<countEscaped(kJsRegexp)>(kJsRegexp);

// Copies `s` with the table's escapes and the line separators escaped. Other bytes >= 0x80,
// valid UTF-8 or not, are copied: an E2 byte is never inside another character.
template <const JsTable& Table, const auto& Stops>
void escapeJs(std::string_view s, std::string& out) {
  const auto stop = [](detail::Chunk c) {
    return (c < 0x20) | (c == 0xE2) | detail::AnyOf<Stops>(c);
  };
  std::size_t run = 0;
  for (std::size_t i = detail::FindStop(s, 0, stop); i != s.size();
       i = detail::FindStop(s, i, stop)) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.append(s.data() + run, i - run);
      out += Table[c];
      run = ++i;
    } else if (isJsLineSeparator(s, i)) {
      out.append(s.data() + run, i - run);
      out += s[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      run = i += 3;
    } else {
      ++i;
    }
  }
  out.append(s.data() + run, s.size() - run);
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

constexpr auto kJsonStops = escapedBytes<countEscaped(kJsonString)>(kJsonString);

void appendJsonString(std::string_view s, std::string& out) {
  out += '"';
  // Every byte from 0x80 is looked at: an invalid one is written as U+FFFD.
  const auto stop = [](detail::Chunk c) {
    return (c < 0x20) | (c >= 0x80) | detail::AnyOf<kJsonStops>(c);
  };
  std::size_t run = 0;
  for (std::size_t i = detail::FindStop(s, 0, stop); i != s.size();
       i = detail::FindStop(s, i, stop)) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.append(s.data() + run, i - run);
      out += kJsonString[c];
      run = ++i;
      continue;
    }
    const tmpl::utf8::Decoded d = tmpl::utf8::DecodeAt(s, i);
    if (d.len == 1 || d.cp == 0x2028 || d.cp == 0x2029) {  // an invalid byte or a separator
      out.append(s.data() + run, i - run);
      out += d.cp == 0x2028 ? "\\u2028" : d.cp == 0x2029 ? "\\u2029" : "\\ufffd";
      run = i + d.len;
    }
    i += d.len;
  }
  out.append(s.data() + run, s.size() - run);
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
    if (tmpl::chars::IsAsciiDigit(c)) digits += c;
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
  switch (v.GetKind()) {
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
      appendJsonString(v.AsMarkup().Str(), out);
      return true;
    case Value::Kind::kTime: {
      std::string text;
      tmpl::detail::AppendTimeRfc3339(v.AsTime(), text);
      appendJsonString(text, out);
      return true;
    }
    case Value::Kind::kMonth:  // a number, as json.Marshal writes a time.Month
      appendInt(v.AsMonth().number, out);
      return true;
    case Value::Kind::kWeekday:
      appendInt(v.AsWeekday().number, out);
      return true;
    case Value::Kind::kDuration:
      appendInt(v.AsDuration().nanoseconds, out);
      return true;
    case Value::Kind::kLocation:  // a struct without exported fields
      out += "{}";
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
      if (v.GetKind() == Value::Kind::kMap) {
        for (const auto& [key, e] : v.AsMap()) {
          if (!member(key, e)) return false;
        }
      } else {
        for (const auto& [key, e] : v.AsRecord().Fields()) {
          if (!member(key, e)) return false;
        }
      }
      out += '}';
      return true;
    }
  }
  return true;
}

}  // namespace

void AppendJsValue(const Value& v, std::string& out) {
  // The JSON is written in place; a space goes before it afterwards when it needs one.
  const std::size_t start = out.size();
  std::string error;
  // A month, weekday, duration or location printed on its own is its String, as Go's escaper
  // takes a fmt.Stringer's; inside lists and records json.Marshal writes a number (or {}).
  if (v.GetKind() == Value::Kind::kMonth) {
    appendJsonString(tmpl::detail::MonthName(v.AsMonth()), out);
  } else if (v.GetKind() == Value::Kind::kWeekday) {
    appendJsonString(tmpl::detail::WeekdayName(v.AsWeekday()), out);
  } else if (v.GetKind() == Value::Kind::kDuration) {
    std::string text;
    tmpl::detail::AppendDurationString(v.AsDuration(), text);
    appendJsonString(text, out);
  } else if (v.GetKind() == Value::Kind::kLocation) {
    appendJsonString(tmpl::detail::LocationName(v.AsLocation()), out);
  } else if (!appendJson(v, out, error)) {
    out.resize(start);
    // The space keeps a "/" before the value from making the comment a line comment.
    out += " /* ";
    out += error;
    out += " */null ";
    return;
  }
  if (tmpl::chars::IsJsIdentPart(out[start]) || tmpl::chars::IsJsIdentPart(out.back())) {
    out.insert(start, 1, ' ');
    out += ' ';
  }
}

void EscapeJsString(std::string_view s, std::string& out, bool templateLiteral) {
  if (templateLiteral) {
    escapeJs<kJsTemplate, kJsTemplateStops>(s, out);
  } else {
    escapeJs<kJsString, kJsStringStops>(s, out);
  }
}

void EscapeJsRegexp(std::string_view s, std::string& out) {
  if (s.empty()) {
    out += "(?:)";  // an empty pattern would read as a line comment
    return;
  }
  escapeJs<kJsRegexp, kJsRegexpStops>(s, out);
}

}  // namespace html
