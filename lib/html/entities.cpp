/*
 * Turns character references in text into the characters they stand for, and closes a reference
 * left open at the end of a string. Decoding runs from one "&" to the next: a helper appends the
 * decoded text of a single reference and returns how many bytes it took, with 0 meaning that the
 * "&" is plain text. Names are found by binary search in a sorted table, numbers are computed. The
 * closing step uses the same helper, but only for the length it reports.
 */
#include "html/internal/entities.h"

#include <algorithm>
#include <array>

#include "template/chars.h"
#include "template/utf8.h"

namespace html::detail {
namespace {

// Named character references whose text holds ASCII or JavaScript white space: the ones that
// can change how script, style or a URL in an attribute value is read. Others stay as written.
struct NamedRef {
  std::string_view name;  // with its ";" when the reference needs one
  std::string_view text;
};
// The count must match the rows: a spare element would have an empty name after "vert;" and fail
// the sort check below.
constexpr std::array<NamedRef, 72> kNamedRefs = {{
    {"AMP", "&"},
    {"AMP;", "&"},
    {"DiacriticalGrave;", "`"},
    {"GT", ">"},
    {"GT;", ">"},
    {"Hat;", "^"},
    {"LT", "<"},
    {"LT;", "<"},
    {"MediumSpace;", "\xE2\x81\x9F"},
    {"NewLine;", "\x0A"},
    {"NonBreakingSpace;", "\xC2\xA0"},
    {"QUOT", "\""},
    {"QUOT;", "\""},
    {"Tab;", "\x09"},
    {"ThickSpace;", "\xE2\x81\x9F\xE2\x80\x8A"},
    {"ThinSpace;", "\xE2\x80\x89"},
    {"UnderBar;", "_"},
    {"VerticalLine;", "|"},
    {"VeryThinSpace;", "\xE2\x80\x8A"},
    {"amp", "&"},
    {"amp;", "&"},
    {"apos;", "'"},
    {"ast;", "*"},
    {"bne;", "=\xE2\x83\xA5"},
    {"bsol;", "\\"},
    {"colon;", ":"},
    {"comma;", ","},
    {"commat;", "@"},
    {"dollar;", "$"},
    {"emsp13;", "\xE2\x80\x84"},
    {"emsp14;", "\xE2\x80\x85"},
    {"emsp;", "\xE2\x80\x83"},
    {"ensp;", "\xE2\x80\x82"},
    {"equals;", "="},
    {"excl;", "!"},
    {"fjlig;", "fj"},
    {"grave;", "`"},
    {"gt", ">"},
    {"gt;", ">"},
    {"hairsp;", "\xE2\x80\x8A"},
    {"lbrace;", "{"},
    {"lbrack;", "["},
    {"lcub;", "{"},
    {"lowbar;", "_"},
    {"lpar;", "("},
    {"lsqb;", "["},
    {"lt", "<"},
    {"lt;", "<"},
    {"midast;", "*"},
    {"nbsp", "\xC2\xA0"},
    {"nbsp;", "\xC2\xA0"},
    {"num;", "#"},
    {"numsp;", "\xE2\x80\x87"},
    {"nvgt;", ">\xE2\x83\x92"},
    {"nvlt;", "<\xE2\x83\x92"},
    {"percnt;", "%"},
    {"period;", "."},
    {"plus;", "+"},
    {"puncsp;", "\xE2\x80\x88"},
    {"quest;", "?"},
    {"quot", "\""},
    {"quot;", "\""},
    {"rbrace;", "}"},
    {"rbrack;", "]"},
    {"rcub;", "}"},
    {"rpar;", ")"},
    {"rsqb;", "]"},
    {"semi;", ";"},
    {"sol;", "/"},
    {"thinsp;", "\xE2\x80\x89"},
    {"verbar;", "|"},
    {"vert;", "|"},
}};

// The binary search in namedRef needs byte order: capitals come before small letters, and "amp"
// before "amp;".
static_assert(std::ranges::is_sorted(kNamedRefs, {}, &NamedRef::name));

const NamedRef* namedRef(std::string_view name) {
  const auto* it = std::ranges::lower_bound(kNamedRefs, name, {}, &NamedRef::name);
  return it != kNamedRefs.end() && it->name == name ? it : nullptr;
}

// The character reference at s[0] ("&..."): appends what it stands for and returns its length,
// or 0 when it is none. As Go's html.UnescapeString reads references.
std::size_t decodeReference(std::string_view s, std::string& out) {
  if (s.size() > 1 && s[1] == '#') {
    if (s.size() <= 3) return 0;
    std::size_t i = 2;
    const bool hex = s[i] == 'x' || s[i] == 'X';
    if (hex) ++i;
    char32_t x = 0;
    for (; i < s.size(); ++i) {
      const int v =
          hex ? tmpl::chars::HexValue(s[i]) : (tmpl::chars::IsAsciiDigit(s[i]) ? s[i] - '0' : -1);
      if (v < 0) break;
      // Capping at 0x110000 keeps long digit runs from wrapping round to a valid character, as the
      // capped value is still above 0x10FFFF.
      x = std::min<char32_t>(x * (hex ? 16 : 10) + static_cast<char32_t>(v), 0x110000);
    }
    if (i < s.size() && s[i] == ';') ++i;
    if (i <= 3) return 0;
    if (x == 0 || (x >= 0xD800 && x <= 0xDFFF) || x > 0x10FFFF || (x >= 0x80 && x <= 0x9F)) {
      // Invalid, or a Windows-1252 character: nothing special either way.
      x = tmpl::utf8::kReplacement;
    }
    tmpl::utf8::Append(x, out);
    return i;
  }
  std::size_t i = 1;
  while (i < s.size() && tmpl::chars::IsAsciiAlnum(s[i])) ++i;
  if (i < s.size() && s[i] == ';') ++i;
  // The name keeps its ";" because the table lists "amp" and "amp;" as separate entries.
  const std::string_view name = s.substr(1, i - 1);
  if (name.empty()) return 0;
  if (const NamedRef* r = namedRef(name)) {
    out += r->text;
    return i;
  }
  // The longest reference without ";" that the name starts with: "&ampx" is "&x".
  for (std::size_t j = std::min<std::size_t>(name.size() - 1, 6); j > 1; --j) {
    // The whole name has already failed, so only shorter prefixes are tried, down to two letters
    // as in "lt". The length returned adds one for the "&".
    if (const NamedRef* r = namedRef(name.substr(0, j))) {
      out += r->text;
      return j + 1;
    }
  }
  return 0;
}

}  // namespace

// Decodes in a single pass, without reading its own output again: "&amp;lt;" becomes "&lt;", not
// "<".
std::string DecodeEntities(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t amp = s.find('&', i);
    // With no "&" left, the oversized count is cut at the end of the text, so this copies the
    // remainder.
    out += s.substr(i, amp - i);
    if (amp == std::string_view::npos) break;
    const std::size_t n = decodeReference(s.substr(amp), out);
    if (n == 0) out += '&';
    // Moves at least one byte, so an "&" that starts no reference cannot stall the loop.
    i = amp + std::max<std::size_t>(n, 1);
  }
  return out;
}

// Changes `s` in place so that text appended later cannot become part of its last reference:
// "&amp" becomes "&amp;", and a bare "&" at the end becomes "&amp;".
void FinishTrailingReference(std::string& s) {
  const std::size_t amp = s.rfind('&');
  if (amp == std::string::npos) return;
  std::string_view name = std::string_view(s).substr(amp + 1);
  if (name.starts_with('#')) name.remove_prefix(1);
  // Any other character after the "&", such as ";" or a space, has already ended the reference, so
  // `s` stays as it is. An empty name passes this test.
  if (!std::ranges::all_of(name, tmpl::chars::IsAsciiAlnum)) return;
  std::string decoded;
  if (const std::size_t n = decodeReference(std::string_view(s).substr(amp), decoded); n != 0) {
    // The ";" goes right after the matched part, which may be before the end: "&ampx" becomes
    // "&amp;x".
    s.insert(amp + n, 1, ';');
  } else {
    s.replace(amp, 1, "&amp;");
  }
}

}  // namespace html::detail
