/*
 * Merges the definitions of the given files, in order, into one map by name, stopping at the first
 * parse error.
 */
#include "template/set.h"

#include <utility>

#include "template/internal/parse.h"

namespace tmpl::detail {

std::expected<Definitions, Error> ParseSet(std::span<const SourceFile> files) {
  if (files.empty()) return std::unexpected(Error{"no template files to parse"});
  Definitions definitions;
  for (const SourceFile& file : files) {
    auto defs = ParseFile(file.path, file.text);
    if (!defs) return std::unexpected(std::move(defs.error()));
    for (auto& def : *defs) {
      // Copies the pointer, so def is still usable below.
      auto [it, added] = definitions.try_emplace(def->name, def);
      if (!added && !def->blank) it->second = std::move(def);
    }
  }
  return definitions;
}

}  // namespace tmpl::detail
