#pragma once

// Character classes of the template language and of HTML, by the set each one tests. Template
// actions and HTML disagree on white space (an action's includes no form feed), so each has
// its own test.

#include <string_view>

namespace tmpl::chars {

// Space, tab, carriage return and line feed: what separates the words of an action and what
// the trim markers {{- and -}} remove.
constexpr bool IsActionSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// HTML's ASCII white space: space, tab, line feed, form feed and carriage return.
constexpr bool IsHtmlSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
constexpr bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsAsciiAlnum(char c) { return IsAsciiLetter(c) || IsAsciiDigit(c); }
constexpr char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
// The ASCII characters that may continue a JavaScript identifier.
constexpr bool IsJsIdentPart(char c) { return IsAsciiAlnum(c) || c == '_' || c == '$'; }
// The value of a hexadecimal digit, or -1.
constexpr int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
constexpr bool EqualsIgnoreCase(std::string_view a, std::string_view lowerB) {
  if (a.size() != lowerB.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != lowerB[i]) return false;
  }
  return true;
}

}  // namespace tmpl::chars
