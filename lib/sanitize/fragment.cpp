/*
 * Parses HTML into a gumbo tree allocated from the fragment's own arena, and measures how deep
 * such a tree goes. Input with carriage returns is copied and altered first, and the tree then
 * points into that copy.
 */
#include "sanitize/internal/fragment.h"

#include <algorithm>
#include <utility>
#include <vector>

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

std::size_t TreeDepth(const Fragment& fragment) {
  std::size_t deepest = 1;
  // A list of pending child vectors replaces recursion, so deep nesting cannot exhaust the call
  // stack. The root is level 1, hence its children start at 2.
  std::vector<std::pair<const GumboVector*, std::size_t>> pending{{&fragment.Nodes(), 2}};
  while (!pending.empty()) {
    const auto [nodes, depth] = pending.back();
    pending.pop_back();
    for (unsigned i = 0; i < nodes->length; ++i) {
      const auto* node = static_cast<const GumboNode*>(nodes->data[i]);
      if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) continue;
      deepest = std::max(deepest, depth);
      pending.emplace_back(&node->v.element.children, depth + 1);
    }
  }
  return deepest;
}

}  // namespace sanitize
