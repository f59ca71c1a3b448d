#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "metrics/histograms.h"

namespace metrics {

struct Label {
  std::string_view name;
  std::string_view value;
};

// Writes metric families in Prometheus's text exposition format (version 0.0.4): each family's
// HELP and TYPE lines, then its samples.
class Exposition {
 public:
  // The Content-Type of the text.
  static constexpr std::string_view kContentType = "text/plain; version=0.0.4; charset=utf-8";

  // Starts a family; `type` is counter, gauge or histogram.
  void Family(std::string_view name, std::string_view type, std::string_view help);
  void Sample(std::string_view name, std::initializer_list<Label> labels, double value);
  // The family's _bucket samples (with "le"), _sum and _count.
  void Histogram(std::string_view name, std::initializer_list<Label> labels,
                 const LatencyHistograms::Reading& reading);

  std::string Take() && { return std::move(text_); }

 private:
  void Labels(std::initializer_list<Label> labels, std::string_view le = {});
  void Value(double value);

  std::string text_;
};

}  // namespace metrics
