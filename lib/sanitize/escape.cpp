/*
 * Copies text to the output in unchanged runs, with a replacement between them for each byte that
 * needs one. Eight bytes are tested at a time, so long stretches without such bytes pass quickly.
 */
#include "sanitize/internal/escape.h"

#include <cstdint>

#include "sanitize/internal/swar.h"

namespace sanitize {
namespace {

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
  // Marks the bytes of a word that need escaping; for a single byte, only the lowest mark counts.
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
        // The loop's own increment adds the eighth byte.
        i += 7;
        continue;
      }
      i += swar::FirstMarked(marks);
    }
    // Confirms the byte found above, and is the only test for the last seven bytes. The widened
    // byte has zeros above it, which match NUL, so only the lowest mark (0x80) is looked at.
    if ((marked(static_cast<unsigned char>(text[i])) & 0x80) == 0) continue;
    out.append(text.data() + runStart, i - runStart);
    out.append(replacement(text[i], how));
    runStart = i + 1;
  }
  out.append(text.data() + runStart, text.size() - runStart);
}

}  // namespace sanitize
