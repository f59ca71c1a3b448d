#include "sanitize/fragment.h"

#include <algorithm>

namespace sanitize {
namespace {

void* allocate(void* arena, std::size_t size) { return static_cast<Arena*>(arena)->Allocate(size); }

void release(void*, void*) {}  // all at once, with the arena

}  // namespace

Fragment::Fragment(std::string_view html)
    : formFeedIsCr_(html.find('\r') != std::string_view::npos) {
  if (formFeedIsCr_) {
    standIn_ = html;
    std::ranges::replace(standIn_, '\f', ' ');
    std::ranges::replace(standIn_, '\r', '\f');
    html = standIn_;
  }
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = allocate;
  options.deallocator = release;
  options.userdata = &arena_;
  options.fragment_context = GUMBO_TAG_BODY;
  options.fragment_namespace = GUMBO_NAMESPACE_HTML;
  options.max_errors = 0;  // nobody reads them
  output_ = gumbo_parse_with_options(&options, html.data(), html.size());
}

}  // namespace sanitize
