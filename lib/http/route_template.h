#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http/message.h"

namespace re2 {
class RE2;
}

namespace http {

// A path template such as "/{id:[0-9]+}/{slug}": literal text, `{name}` for one path segment
// (`[^/]+`) and `{name:pattern}` for a segment of the given RE2 pattern, compiled once into one
// expression anchored at both ends of the decoded path.
class RouteTemplate {
 public:
  static std::expected<RouteTemplate, Error> Compile(std::string_view pathTemplate);

  // On a match of the whole path, replaces `vars` with the captured variables.
  bool Match(std::string_view path, Fields& vars) const;

 private:
  struct Variable {
    std::string name;
    int group;  // capturing group of the variable in the expression
  };

  RouteTemplate(std::string literal, std::shared_ptr<const re2::RE2> expression,
                std::vector<Variable> variables);

  std::string literal_;                         // the whole template, when it has no variables
  std::shared_ptr<const re2::RE2> expression_;  // otherwise; RE2 matches from many threads at once
  std::vector<Variable> variables_;
};

}  // namespace http
