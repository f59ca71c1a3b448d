#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace sanitize {

// The last results, by content. Pages print the same articles over and over, and finding a
// result again costs less than even the no-parse path (a parse costs some 250 times more). Bounded:
// when the stored text would pass `capacityBytes`, everything is forgotten. Not thread-safe: one
// per thread.
class Memo {
 public:
  explicit Memo(std::size_t capacityBytes) : capacityBytes_(capacityBytes) {}

  const std::string* Find(std::string_view content) const;
  void Store(std::string_view content, std::string result);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  std::size_t capacityBytes_;
  std::size_t storedBytes_ = 0;
  std::unordered_map<std::string, std::string, Hash, std::equal_to<>> results_;
};

}  // namespace sanitize
