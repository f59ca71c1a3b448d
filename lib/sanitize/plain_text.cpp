/*
 * Tells whether content is well-formed UTF-8 without '<', '&', noncharacters or control characters
 * other than tab, line feed and carriage return. Runs of ordinary ASCII are passed eight bytes at
 * a time, and whatever stops such a run is judged by the byte table or decoded; the first unfit
 * character ends the scan. Empty content passes.
 */
#include "sanitize/internal/plain_text.h"

#include <array>
#include <cstdint>

#include "sanitize/internal/swar.h"

namespace sanitize {
namespace {

constexpr std::array<bool, 128> kAsciiText = [] {
  std::array<bool, 128> table{};
  for (int c = ' '; c < 0x7F; ++c) table[c] = true;
  table['<'] = table['&'] = false;
  table['\t'] = table['\n'] = table['\r'] = true;
  return table;
}();

// The mask catches the last two code points of every plane: 0x1FFFF & 0xFFFE is 0xFFFE.
bool isNoncharacter(char32_t c) { return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE; }

}  // namespace

bool IsPlainText(std::string_view content) {
  const auto* p = reinterpret_cast<const unsigned char*>(content.data());
  const auto* end = p + content.size();
  while (p < end) {
    if (end - p >= 8) {
      const std::uint64_t word = swar::Load(p);
      // Tab, line feed and carriage return are marked too, being below the space; the table lets
      // them through afterwards.
      const std::uint64_t marks = (word & swar::kHighBits) | swar::BytesBelow(word, ' ') |
                                  swar::BytesEqual(word, '<') | swar::BytesEqual(word, '&') |
                                  swar::BytesEqual(word, 0x7F);
      if (marks == 0) {
        p += 8;
        continue;
      }
      p += swar::FirstMarked(marks);
    }
    const unsigned char lead = *p;
    if (lead < 0x80) {
      if (!kAsciiText[lead]) return false;
      ++p;
      continue;
    }
    // Well-formed sequences only: no overlong forms, surrogates or values past U+10FFFF.
    int tail;
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t c;
    if (lead >= 0xC2 && lead <= 0xDF) {
      tail = 1;
      c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      tail = 2;
      c = lead & 0x0F;
      if (lead == 0xE0) lo = 0xA0;
      if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      tail = 3;
      c = lead & 0x07;
      if (lead == 0xF0) lo = 0x90;
      if (lead == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    // The sequence needs tail + 1 bytes, so one cut off by the end is refused before p[i] is read.
    if (end - p <= tail) return false;
    for (int i = 1; i <= tail; ++i) {
      const unsigned char next = p[i];
      if (next < lo || next > hi) return false;
      // The narrowed range applies to the first continuation byte only. E2 82 AC decodes as 0x2,
      // then 0x82, then 0x20AC.
      lo = 0x80;
      hi = 0xBF;
      c = (c << 6) | (next & 0x3F);
    }
    if (c <= 0x9F || isNoncharacter(c)) return false;  // C1 controls
    p += tail + 1;
  }
  return true;
}

}  // namespace sanitize
