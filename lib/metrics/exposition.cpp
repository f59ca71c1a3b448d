/*
 * Builds the exposition text by appending to one string, text_, so the output order is the call
 * order and a caller must call Family before that family's samples. Sample and Histogram write
 * each line in three steps: the name, then Labels, then Value, which also ends the line.
 */
#include "metrics/exposition.h"

#include <fmt/format.h>

#include <cmath>

namespace metrics {
namespace {

// HELP text escapes backslash and line feed; label values also the double quote.
void appendEscaped(std::string& out, std::string_view text, bool quotes) {
  for (const char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '"' && quotes) {
      out += "\\\"";
    } else {
      out += c;
    }
  }
}

}  // namespace

void Exposition::Family(std::string_view name, std::string_view type, std::string_view help) {
  text_.append("# HELP ").append(name).append(" ");
  appendEscaped(text_, help, false);
  text_.append("\n# TYPE ").append(name).append(" ").append(type).append("\n");
}

void Exposition::Sample(std::string_view name, std::initializer_list<Label> labels, double value) {
  text_.append(name);
  Labels(labels);
  Value(value);
}

void Exposition::Histogram(std::string_view name, std::initializer_list<Label> labels,
                           const LatencyHistograms::Reading& reading) {
  for (std::size_t bucket = 0; bucket < reading.cumulative.size(); ++bucket) {
    text_.append(name).append("_bucket");
    // cumulative has one entry more than kLatencyBounds, so the last index has no bound to look up
    // and becomes "+Inf".
    const bool last = bucket == kLatencyBounds.size();
    Labels(labels,
           last ? "+Inf"
                : fmt::format("{}", std::chrono::duration<double>(kLatencyBounds[bucket]).count()));
    Value(static_cast<double>(reading.cumulative[bucket]));
  }
  text_.append(name).append("_sum");
  Labels(labels);
  Value(reading.sum);
  text_.append(name).append("_count");
  Labels(labels);
  // Taken from the same reading as the "+Inf" bucket, so the two always agree.
  Value(static_cast<double>(reading.cumulative.back()));
}

void Exposition::Labels(std::initializer_list<Label> labels, std::string_view le) {
  // Without labels the braces are left out too, as in "up 1".
  if (labels.size() == 0 && le.empty()) return;
  // The first label written turns this into a comma, so "le" follows correctly with or without
  // other labels.
  char separator = '{';
  const auto label = [&](std::string_view name, std::string_view value) {
    text_ += separator;
    separator = ',';
    text_.append(name).append("=\"");
    appendEscaped(text_, value, true);
    text_ += '"';
  };
  for (const Label& each : labels) label(each.name, each.value);
  if (!le.empty()) label("le", le);
  text_ += '}';
}

void Exposition::Value(double value) {
  // fmt would write "nan" and "inf", which are not the format's spellings.
  if (std::isnan(value)) {
    text_.append(" NaN\n");
  } else if (std::isinf(value)) {
    text_.append(value > 0 ? " +Inf\n" : " -Inf\n");
  } else {
    fmt::format_to(std::back_inserter(text_), " {}\n", value);
  }
}

}  // namespace metrics
