#pragma once

#include <string>
#include <string_view>

namespace http {

// The canonical form of a decoded request path: "/" for an empty one, a leading slash added,
// runs of slashes collapsed, "." dropped, ".." removing the segment before it (never above the
// root), and a trailing slash kept only when the path had one and the result is not "/".
std::string CleanPath(std::string_view path);

}  // namespace http
