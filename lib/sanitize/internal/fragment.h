#pragma once

#include <gumbo.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "sanitize/internal/arena.h"

namespace sanitize {

// Markup parsed as an HTML5 fragment in a <body> context.
//
// The parser folds "\r\n" and a lone "\r" into "\n", but article text keeps its carriage
// returns. So input that has any is parsed with each CR replaced by a form feed, which the
// parser treats as the same white space inside tags and leaves alone in text, and each genuine
// form feed replaced by a space (both are white space to HTML). `FormFeedIsCr()` tells the
// writer to turn form feeds back into CRs.
//
// The tree lives in an arena of its own, freed with it: the parser's own free recurses once per
// level of the tree, which deep nesting would take past the end of the stack.
class Fragment {
 public:
  // `html` must outlive the fragment: the tree points into it.
  explicit Fragment(std::string_view html);
  Fragment(const Fragment&) = delete;
  Fragment& operator=(const Fragment&) = delete;

  const GumboVector& Nodes() const { return output_->root->v.element.children; }
  bool FormFeedIsCr() const { return formFeedIsCr_; }

 private:
  bool formFeedIsCr_;
  std::string standIn_;  // the input with its CRs replaced, when it has any
  Arena arena_;
  GumboOutput* output_;
};

// The depth of the tree, counting elements (the root is 1): what the parse estimate bounds.
std::size_t TreeDepth(const Fragment& fragment);

}  // namespace sanitize
