#pragma once

// The set of named definitions that template files make.

#include <expected>
#include <map>
#include <memory>
#include <span>
#include <string>

#include "template/error.h"
#include "template/tree.h"

namespace tmpl {

struct SourceFile {
  std::string path;
  std::string text;
};

namespace detail {

using Definitions = std::map<std::string, std::shared_ptr<const Definition>, std::less<>>;

// Files in order: each file's define and block bodies become named definitions and its own
// text the definition named by its base name. A later definition of a name replaces an
// earlier one, unless its body is only white space and comments.
std::expected<Definitions, Error> ParseSet(std::span<const SourceFile> files);

}  // namespace detail
}  // namespace tmpl
