/*
 * Keeps results by content within a byte budget; a pointer from Find() must not be used after a
 * later Store(), which may clear everything.
 */
#include "sanitize/internal/memo.h"

#include <utility>

namespace sanitize {

const std::string* Memo::Find(std::string_view content) const {
  const auto found = results_.find(content);
  return found == results_.end() ? nullptr : &found->second;
}

void Memo::Store(std::string_view content, std::string result) {
  const std::size_t bytes = content.size() + result.size();
  if (bytes > capacityBytes_) return;
  if (storedBytes_ + bytes > capacityBytes_) {
    results_.clear();
    storedBytes_ = 0;
  }
  // Content already present keeps its first result and is not counted twice.
  if (results_.try_emplace(std::string(content), std::move(result)).second) storedBytes_ += bytes;
}

}  // namespace sanitize
