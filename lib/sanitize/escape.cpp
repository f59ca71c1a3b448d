#include "sanitize/escape.h"

#include <array>
#include <cstdint>

#include "sanitize/swar.h"

namespace sanitize {
namespace {

enum : std::uint8_t { kAlways = 1, kQuote = 2, kLineFeed = 4, kFormFeed = 8 };

constexpr std::array<std::uint8_t, 256> kClass = [] {
  std::array<std::uint8_t, 256> table{};
  table['&'] = table['<'] = table['>'] = table['\0'] = kAlways;
  table['"'] = kQuote;
  table['\n'] = kLineFeed;
  table['\f'] = kFormFeed;
  return table;
}();

std::string_view replacement(char c, const Escaping& how) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    case '\0':
      return "\xEF\xBF\xBD";
    case '\n':
      return "<br>\n";
    default:  // a form feed standing in for a carriage return
      return how.formFeedIsCr ? "\r" : "\f";
  }
}

}  // namespace

void AppendEscaped(std::string& out, std::string_view text, const Escaping& how) {
  const std::uint8_t mask = kAlways | (how.attribute ? kQuote : 0) |
                            (how.breaks && !how.attribute ? kLineFeed : 0) |
                            (how.formFeedIsCr ? kFormFeed : 0);
  const auto marked = [&how](std::uint64_t word) {
    std::uint64_t marks = swar::BytesEqual(word, '&') | swar::BytesEqual(word, '<') |
                          swar::BytesEqual(word, '>') | swar::BytesEqual(word, '\0');
    if (how.attribute) marks |= swar::BytesEqual(word, '"');
    if (how.breaks && !how.attribute) marks |= swar::BytesEqual(word, '\n');
    if (how.formFeedIsCr) marks |= swar::BytesEqual(word, '\f');
    return marks;
  };
  std::size_t runStart = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.size() - i >= 8) {
      const std::uint64_t marks = marked(swar::Load(text.data() + i));
      if (marks == 0) {
        i += 7;
        continue;
      }
      i += swar::FirstMarked(marks);
    }
    if ((kClass[static_cast<unsigned char>(text[i])] & mask) == 0) continue;
    out.append(text.data() + runStart, i - runStart);
    out.append(replacement(text[i], how));
    runStart = i + 1;
  }
  out.append(text.data() + runStart, text.size() - runStart);
}

}  // namespace sanitize
