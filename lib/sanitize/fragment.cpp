#include "sanitize/fragment.h"

#include <algorithm>

namespace sanitize {
namespace {

GumboOptions fragmentOptions() {
  GumboOptions options = kGumboDefaultOptions;
  options.fragment_context = GUMBO_TAG_BODY;
  options.fragment_namespace = GUMBO_NAMESPACE_HTML;
  options.max_errors = 0;  // nobody reads them
  return options;
}

const GumboOptions kOptions = fragmentOptions();

}  // namespace

Fragment::Fragment(std::string_view html)
    : formFeedIsCr_(html.find('\r') != std::string_view::npos) {
  if (formFeedIsCr_) {
    standIn_ = html;
    std::ranges::replace(standIn_, '\f', ' ');
    std::ranges::replace(standIn_, '\r', '\f');
    html = standIn_;
  }
  output_ = gumbo_parse_with_options(&kOptions, html.data(), html.size());
}

Fragment::~Fragment() { gumbo_destroy_output(&kOptions, output_); }

}  // namespace sanitize
