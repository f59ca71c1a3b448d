#pragma once

// Quoting, as Go's strconv.Quote, QuoteToASCII, QuoteRune and CanBackquote, and the rune tests
// it rests on, which the printer shares.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "template/utf8.h"

namespace tmpl::detail {

inline constexpr char32_t kMaxRune = 0x10FFFF;

constexpr bool IsValidRune(std::uint64_t r) {
  return r <= kMaxRune && !(r >= 0xD800 && r <= 0xDFFF);
}

// One rune of `s` at `i`: invalid UTF-8 is U+FFFD covering one byte.
inline utf8::Decoded RuneAt(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  return c < 0x80 ? utf8::Decoded{c, 1} : utf8::DecodeAt(s, i);
}

// Letters, marks, numbers, punctuation, symbols and the ASCII space, as Go's strconv.IsPrint.
bool IsPrint(char32_t r);

// `s` in double quotes, as strconv.Quote (or, with asciiOnly, QuoteToASCII) writes it.
void AppendQuoted(std::string_view s, bool asciiOnly, std::string& out);
// The rune `c` in single quotes, as strconv.QuoteRune (QuoteRuneToASCII) writes it; a value
// that is no rune is U+FFFD.
void AppendQuotedRune(std::uint64_t c, bool asciiOnly, std::string& out);
// Whether `s` can be written in backquotes unchanged: no control character but tab, no
// backquote, no invalid UTF-8 and no byte order mark.
bool CanBackquote(std::string_view s);

}  // namespace tmpl::detail
