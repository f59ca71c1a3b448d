#pragma once

#include <array>
#include <chrono>
#include <string>
#include <utility>

namespace html {

// Markup the engine inserts unescaped in text context (and escapes everywhere else). Only code
// that vouches for the markup makes one.
class Markup {
 public:
  Markup() = default;
  explicit Markup(std::string html) : html_(std::move(html)) {}
  const std::string& str() const { return html_; }
  bool operator==(const Markup&) const = default;

 private:
  std::string html_;
};

// A point in time together with the UTC offset its wall-clock reading is shown in. A time with a
// `zone` abbreviation (NUL-padded, as Local gives it: "CET") is in the process's zone, so date
// arithmetic on it follows that zone's rules and layouts name it; a time without one is at a fixed
// offset, named "UTC" at offset 0 and by the offset itself otherwise.
struct Time {
  std::chrono::sys_time<std::chrono::nanoseconds> instant{};
  std::chrono::seconds offset{0};
  std::array<char, 8> zone{};
  bool operator==(const Time&) const = default;
};

// A month of the year, 1 (January) to 12: prints as its English name, compares and formats as
// its number.
struct Month {
  int number = 1;
  bool operator==(const Month&) const = default;
};

// A day of the week, 0 (Sunday) to 6: prints as its English name, compares and formats as its
// number.
struct Weekday {
  int number = 0;
  bool operator==(const Weekday&) const = default;
};

}  // namespace html
