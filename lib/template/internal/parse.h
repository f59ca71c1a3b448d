#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "template/error.h"
#include "template/tree.h"

namespace tmpl::detail {

// Parses one template file: its define and block bodies in the order they appear, then its own
// text under the file's base name (left out when it is blank and the file defines that name).
std::expected<std::vector<std::shared_ptr<Definition>>, Error> ParseFile(const std::string& path,
                                                                         std::string_view text);

}  // namespace tmpl::detail
