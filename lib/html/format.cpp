#include "html/format.h"

#include <charconv>
#include <cmath>

#include "html/time_value.h"

namespace html {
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
  std::from_chars(exponentText.data() + (exponentText[0] == '+' ? 1 : 0),
                  exponentText.data() + exponentText.size(), exponent);
  if (exponent < -4 || exponent >= 6) {
    out += sci;
    return;
  }
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  out.append(buf, end);
}

}  // namespace

void AppendPrinted(const Value& v, std::string& out) {
  switch (v.kind()) {
    case Value::Kind::kNull:
      out += "<nil>";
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
      detail::AppendTimeString(v.AsTime(), out);
      return;
    case Value::Kind::kMonth:
      out += detail::MonthName(v.AsMonth());
      return;
    case Value::Kind::kWeekday:
      out += detail::WeekdayName(v.AsWeekday());
      return;
    case Value::Kind::kList: {
      out += '[';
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

namespace detail {

void AppendSprint(std::span<const Value> args, std::string& out) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0 && args[i - 1].kind() != Value::Kind::kText && args[i].kind() != Value::Kind::kText) {
      out += ' ';
    }
    AppendPrinted(args[i], out);
  }
}

void AppendSprintln(std::span<const Value> args, std::string& out) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ' ';
    AppendPrinted(args[i], out);
  }
  out += '\n';
}

void AppendSprintf(std::string_view format, std::span<const Value> args, std::string& out) {
  out += format;
  AppendSprint(args, out);
}

}  // namespace detail
}  // namespace html
