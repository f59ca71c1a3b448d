/*
 * Writes strings and single runes as quoted literals, appended to the caller's buffer, and tells
 * whether a string could stand in backquotes instead. Both quoting calls send decoded runes
 * through one escaper, which is told the quote in use, so a double quote stays bare inside single
 * quotes; the string path alone handles bytes that fail to decode.
 */
#include "template/print/quote.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "template/utf8.h"

namespace tmpl::detail {
namespace {

constexpr std::string_view kLowerHex = "0123456789abcdef";

void appendHex(std::uint32_t v, int digits, std::string& out) {
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    out += kLowerHex[(v >> shift) & 0xF];
  }
}

void appendEscapedRune(char32_t r, char quote, bool asciiOnly, std::string& out) {
  if (r == static_cast<unsigned char>(quote) || r == '\\') {
    out += '\\';
    out += static_cast<char>(r);
    return;
  }
  if (asciiOnly ? r < 0x80 && IsPrint(r) : IsPrint(r)) {
    utf8::Append(r, out);
    return;
  }
  // The C escapes: each letter after the character it stands for.
  static constexpr std::string_view kCEscapes = "\aa\bb\ff\nn\rr\tt\vv";
  for (std::size_t k = 0; k < kCEscapes.size(); k += 2) {
    if (r == static_cast<unsigned char>(kCEscapes[k])) {
      out += '\\';
      out += kCEscapes[k + 1];
      return;
    }
  }
  // Hex digits are zero-padded to the escape's fixed width: U+0001 gives \x01.
  if (r < ' ' || r == 0x7F) {
    out += "\\x";
    appendHex(r, 2, out);
  } else if (r < 0x10000) {
    out += "\\u";
    appendHex(r, 4, out);
  } else {
    out += "\\U";
    appendHex(r, 8, out);
  }
}

}  // namespace

void AppendQuoted(std::string_view s, bool asciiOnly, std::string& out) {
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    const utf8::Decoded d = RuneAt(s, i);
    // The length matters: a real U+FFFD in the text takes three bytes and is not a bad byte.
    if (d.len == 1 && d.cp == utf8::kReplacement) {  // a byte that is not UTF-8
      out += "\\x";
      appendHex(static_cast<unsigned char>(s[i]), 2, out);
    } else {
      appendEscapedRune(d.cp, '"', asciiOnly, out);
    }
    i += d.len;
  }
  out += '"';
}

void AppendQuotedRune(std::uint64_t c, bool asciiOnly, std::string& out) {
  out += '\'';
  appendEscapedRune(IsValidRune(c) ? static_cast<char32_t>(c) : utf8::kReplacement, '\'', asciiOnly,
                    out);
  out += '\'';
}

bool CanBackquote(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const utf8::Decoded d = RuneAt(s, i);
    i += d.len;
    if (d.len > 1) {
      if (d.cp == 0xFEFF) return false;  // invisible
      continue;
    }
    // Only one-byte results get here, so U+FFFD must mean an undecodable byte.
    if (d.cp == utf8::kReplacement || (d.cp < ' ' && d.cp != '\t') || d.cp == '`' || d.cp == 0x7F) {
      return false;
    }
  }
  return true;
}

}  // namespace tmpl::detail
