#include "http/internal/path.h"

namespace http {

std::string CleanPath(std::string_view path) {
  std::string clean = "/";
  clean.reserve(path.size() + 1);
  std::size_t pos = 0;
  while (pos < path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(pos, end - pos);
    pos = end + 1;
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      // Back to the slash before the last segment; at the root there is nothing to remove.
      if (clean.size() > 1) clean.resize(clean.rfind('/', clean.size() - 2) + 1);
      continue;
    }
    clean.append(segment);
    clean += '/';
  }
  bool trailingSlash = !path.empty() && path.back() == '/';
  if (clean.size() > 1 && !trailingSlash) clean.pop_back();
  return clean;
}

}  // namespace http
