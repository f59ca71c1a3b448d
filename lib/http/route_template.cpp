#include "http/route_template.h"

#include <fmt/format.h>
#include <re2/re2.h>

namespace http {
namespace {

// The end of the variable opened at `open`: braces inside a pattern nest, as in `{n:[0-9]{2}}`.
std::size_t closingBrace(std::string_view text, std::size_t open) {
  // For `{n:[0-9]{2}}` the depth runs 1, 2, 1, 0, so the last brace is the one returned. Braces
  // are counted even where the pattern escapes them.
  int depth = 0;
  for (std::size_t i = open; i < text.size(); ++i) {
    if (text[i] == '{') ++depth;
    if (text[i] == '}' && --depth == 0) return i;
  }
  return std::string_view::npos;
}

// Captures live on the stack while matching, so a template has a bounded number of groups.
constexpr int kMaxGroups = 16;

}  // namespace

RouteTemplate::RouteTemplate(std::string literal, std::shared_ptr<const re2::RE2> expression,
                             std::vector<Variable> variables)
    : literal_(std::move(literal)),
      expression_(std::move(expression)),
      variables_(std::move(variables)) {}

std::expected<RouteTemplate, Error> RouteTemplate::Compile(std::string_view pathTemplate) {
  std::string pattern;
  std::vector<std::string> names;
  std::size_t pos = 0;
  while (pos < pathTemplate.size()) {
    std::size_t open = pathTemplate.find('{', pos);
    std::string_view literal = pathTemplate.substr(pos, open - pos);
    if (literal.find('}') != std::string_view::npos) {
      return std::unexpected(Error{fmt::format("route {:?}: unbalanced braces", pathTemplate)});
    }
    pattern += re2::RE2::QuoteMeta(literal);
    if (open == std::string_view::npos) break;
    std::size_t close = closingBrace(pathTemplate, open);
    if (close == std::string_view::npos) {
      return std::unexpected(Error{fmt::format("route {:?}: unbalanced braces", pathTemplate)});
    }
    std::string_view variable = pathTemplate.substr(open + 1, close - open - 1);
    std::size_t colon = variable.find(':');
    std::string_view name = variable.substr(0, colon);
    std::string_view variablePattern =
        colon == std::string_view::npos ? "[^/]+" : variable.substr(colon + 1);
    if (name.empty() || variablePattern.empty()) {
      return std::unexpected(
          Error{fmt::format("route {:?}: empty variable name or pattern", pathTemplate)});
    }
    // A named group keeps the variable's index right even if its pattern has groups of its own.
    pattern += fmt::format("(?P<v{}>{})", names.size(), variablePattern);
    names.emplace_back(name);
    pos = close + 1;
  }
  // Every request tries the routes in turn: one without variables is compared, not matched.
  if (names.empty()) return RouteTemplate(std::string(pathTemplate), nullptr, {});

  // Latin-1 makes every byte one character, so any decoded path can match `[^/]+`.
  re2::RE2::Options options;
  options.set_encoding(re2::RE2::Options::EncodingLatin1);
  options.set_log_errors(false);
  auto expression = std::make_shared<const re2::RE2>(pattern, options);
  if (!expression->ok()) {
    return std::unexpected(Error{fmt::format("route {:?}: {}", pathTemplate, expression->error())});
  }
  if (expression->NumberOfCapturingGroups() >= kMaxGroups) {
    return std::unexpected(Error{fmt::format("route {:?}: too many groups", pathTemplate)});
  }
  const auto& groups = expression->NamedCapturingGroups();
  std::vector<Variable> variables;
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto group = groups.find(fmt::format("v{}", i));
    if (group == groups.end()) {
      return std::unexpected(Error{fmt::format("route {:?}: bad pattern", pathTemplate)});
    }
    variables.push_back({std::move(names[i]), group->second});
  }
  return RouteTemplate({}, std::move(expression), std::move(variables));
}

bool RouteTemplate::Match(std::string_view path, Fields& vars) const {
  if (!expression_) {
    if (path != literal_) return false;
    vars.clear();
    return true;
  }
  int groups = expression_->NumberOfCapturingGroups() + 1;
  re2::StringPiece captures[kMaxGroups];
  if (!expression_->Match(re2::StringPiece(path.data(), path.size()), 0, path.size(),
                          re2::RE2::ANCHOR_BOTH, captures, groups)) {
    return false;
  }
  vars.resize(variables_.size());
  for (std::size_t i = 0; i < variables_.size(); ++i) {
    const re2::StringPiece& capture = captures[variables_[i].group];
    vars[i].first = variables_[i].name;
    vars[i].second.assign(capture.data(), capture.size());
  }
  return true;
}

}  // namespace http
