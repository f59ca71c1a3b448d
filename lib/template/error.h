#pragma once

#include <string>

namespace tmpl {

// A failure to build a template set or to render; the text names file:line where there is one.
struct Error {
  std::string message;
};

}  // namespace tmpl
