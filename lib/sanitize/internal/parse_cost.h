#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sanitize {

// What parsing markup as a <body> fragment costs the parser (gumbo), beyond its time per byte
// and per tag. Its tree builder walks the stack of open elements (and the list of active
// formatting elements) on nearly every tag, so deep nesting makes the parse quadratic; some
// shapes also make it build far more elements than there are tags, or compare every attribute
// of a tag with every other.
struct ParseCost {
  std::size_t depth = 0;    // of the tree, in elements: never less than the parser's
  std::uint64_t steps = 0;  // entries the tree builder looks at in its walks, and the like
  bool followed = true;     // false for constructs the estimate does not follow (tree_model.h)
  bool aborts = false;      // the parser fails one of its assertions, which ends the process
};

// Follows how the parser's tree builder would nest the elements of `html`, in one pass that
// builds nothing. Stops once the depth or the steps pass `limit` (which then shows in the result).
ParseCost EstimateParseCost(std::string_view html, const ParseCost& limit);

// Whether `html` can be parsed in bounded time and stack, and without the parser aborting: an
// estimate that followed it within the limits below, or short content without foreign
// elements, which is where the parser's failing assertions lie.
bool IsCheapToParse(std::string_view html);

// The limits for content of `bytes` bytes. 512 levels are some fifty times what articles nest,
// where some browsers' parsers stop nesting too, and a sixteenth of what the parser's own
// recursive free gets through in 256 KiB of stack (the sanitizer frees its trees without it).
// A step costs the parser 1 to 5 ns here: the walks may add some 20 ms to a parse, plus about a
// fifth of its own time per byte (60 to 100 ns).
ParseCost ParseCostLimit(std::size_t bytes);
inline constexpr std::size_t kMaxDepth = 512;
inline constexpr std::uint64_t kBaseSteps = 4'000'000;
inline constexpr std::uint64_t kStepsPerByte = 4;

// Content this short is parsed where the estimate gave up: at its worst (one tag with a thousand
// attributes) it takes the parser a few ms.
inline constexpr std::size_t kSmallContent = 2048;

}  // namespace sanitize
