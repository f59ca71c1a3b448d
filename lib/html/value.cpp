/*
 * Builds template values, decides their truth, finds record fields and prints values as plain
 * text. AppendPrinted chooses by kind and calls itself for the elements of lists, maps and
 * records, so a nested value is written in one pass into one string. Nothing is escaped here: text
 * and markup are appended as they stand.
 */
#include "html/value.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace html {

// The larger kinds are held through a shared pointer to const, so the contents cannot be changed
// through it once the value is built.
Value::Value(std::string s) : v_(std::make_shared<const std::string>(std::move(s))) {}
Value::Value(Markup m) : v_(std::make_shared<const Markup>(std::move(m))) {}
Value::Value(List l) : v_(std::make_shared<const List>(std::move(l))) {}
Value::Value(Map m) : v_(std::make_shared<const Map>(std::move(m))) {}
Value::Value(Record r) : v_(std::make_shared<const Record>(std::move(r))) {}

// Only emptiness and zero count, not the content: the text "0" is true, and so is a list holding a
// single null. A NaN is true as well, since it compares unequal to 0. Times and records are true
// whatever they hold.
bool Value::Truth() const {
  switch (kind()) {
    case Kind::kNull:
      return false;
    case Kind::kBool:
      return AsBool();
    case Kind::kInt:
      return AsInt() != 0;
    case Kind::kFloat:
      return AsFloat() != 0;
    case Kind::kText:
      return !AsText().empty();
    case Kind::kMarkup:
      return !AsMarkup().str().empty();
    case Kind::kList:
      return !AsList().empty();
    case Kind::kMap:
      return !AsMap().empty();
    case Kind::kTime:
    case Kind::kRecord:
      return true;
  }
  return false;
}

// Searches in field order, so the first of two equal names wins. The pointer leads into the record
// and is good only as long as the record's fields are; null means there is no such field.
const Value* Record::Find(std::string_view name) const {
  for (const auto& [key, value] : fields_) {
    if (key == name) return &value;
  }
  return nullptr;
}

namespace {

void appendFloat(double d, std::string& out) {
  if (std::isnan(d)) {
    out += "NaN";
    return;
  }
  if (std::isinf(d)) {
    out += d > 0 ? "+Inf" : "-Inf";
    return;
  }
  char buf[64];
  // Go's %v: the shortest digits that read back the same, in exponent form when the decimal
  // exponent is below -4 or at least 6 (1e+06), as %g does with shortest precision.
  auto [sciEnd, sciEc] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(sciEnd - buf));
  int exponent = 0;
  const std::string_view exponentText = sci.substr(sci.find('e') + 1);
  // from_chars accepts a minus sign but no plus, so a leading '+' is skipped.
  std::from_chars(exponentText.data() + (exponentText[0] == '+' ? 1 : 0),
                  exponentText.data() + exponentText.size(), exponent);
  // 1000000 is "1e+06" and stays in exponent form; 123456 has exponent 5 and prints in full.
  // Likewise 0.0001 is written out, but 0.00001 becomes "1e-05".
  if (exponent < -4 || exponent >= 6) {
    out += sci;
    return;
  }
  // Overwrites the buffer that `sci` points into, so that view must not be used from here on.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  out.append(buf, end);
}

void appendTime(const Time& t, std::string& out) {
  using namespace std::chrono;
  // Adding the offset to the instant gives the wall-clock reading, so the date and the hour below
  // are local: 23:30 UTC at offset 3600 prints as 00:30 of the next day.
  const auto local = floor<seconds>(t.instant) + t.offset;
  const auto day = floor<days>(local);
  const year_month_day ymd{day};
  const hh_mm_ss hms{local - day};
  const long long offsetMinutes = duration_cast<minutes>(t.offset).count();
  const long long absMinutes = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  char buf[64];
  const int n = std::snprintf(
      buf, sizeof buf, "%04d-%02u-%02u %02lld:%02lld:%02lld %c%02lld%02lld",
      static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
      static_cast<unsigned>(ymd.day()), static_cast<long long>(hms.hours().count()),
      static_cast<long long>(hms.minutes().count()), static_cast<long long>(hms.seconds().count()),
      offsetMinutes < 0 ? '-' : '+', absMinutes / 60, absMinutes % 60);
  out.append(buf, static_cast<std::size_t>(n));
}

}  // namespace

// Appends without clearing `out`, which the recursion relies on. A null adds nothing but still
// gets its separator, so the list 1, null, 2 prints as "[1  2]" with two spaces.
void AppendPrinted(const Value& v, std::string& out) {
  switch (v.kind()) {
    case Value::Kind::kNull:
      return;
    case Value::Kind::kBool:
      out += v.AsBool() ? "true" : "false";
      return;
    case Value::Kind::kInt: {
      char buf[24];
      auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v.AsInt());
      out.append(buf, end);
      return;
    }
    case Value::Kind::kFloat:
      appendFloat(v.AsFloat(), out);
      return;
    case Value::Kind::kText:
      out += v.AsText();
      return;
    case Value::Kind::kMarkup:
      out += v.AsMarkup().str();
      return;
    case Value::Kind::kTime:
      appendTime(v.AsTime(), out);
      return;
    case Value::Kind::kList: {
      out += '[';
      // A flag is needed because `out` may already hold earlier text, so its being empty cannot
      // mark the first element.
      bool first = true;
      for (const Value& e : v.AsList()) {
        if (!first) out += ' ';
        first = false;
        AppendPrinted(e, out);
      }
      out += ']';
      return;
    }
    case Value::Kind::kMap: {
      out += "map[";
      bool first = true;
      for (const auto& [key, e] : v.AsMap()) {
        if (!first) out += ' ';
        first = false;
        out += key;
        out += ':';
        AppendPrinted(e, out);
      }
      out += ']';
      return;
    }
    case Value::Kind::kRecord: {
      out += '{';
      bool first = true;
      // Only the values are printed, not the field names: fields ID 1 and Slug "x" give "{1 x}".
      for (const auto& field : v.AsRecord().fields()) {
        if (!first) out += ' ';
        first = false;
        AppendPrinted(field.second, out);
      }
      out += '}';
      return;
    }
  }
}

std::string Printed(const Value& v) {
  std::string out;
  AppendPrinted(v, out);
  return out;
}

}  // namespace html
