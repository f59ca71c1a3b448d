// The escapers of URLs: the scheme filter, percent-encoding before and after the query, srcset
// lists and SVG animation values.

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "html/internal/escape.h"
#include "html/internal/scan.h"
#include "template/chars.h"

namespace html {
namespace {

constexpr char kLowerHex[] = "0123456789abcdef";

// The ASCII characters that are neither reserved nor unreserved in RFC 3986 (a "%" may start
// an escape).
constexpr std::array<unsigned char, 13> kNotInUrls = {'"', '%', '\'', '(', ')', '<', '>',
                                                      '\\', '^', '`', '{', '|', '}'};
constexpr std::array<unsigned char, 4> kUnreservedMarks = {'-', '.', '_', '~'};

// As Go's processURLOnto: percent-encodes (lower-case hex) all but the unreserved characters of
// RFC 3986, and when normalising also keeps reserved ones and a % that starts an escape.
template <bool Normalize>
void processUrl(std::string_view s, std::string& out) {
  // The two modes test opposite sets: normalising marks the bytes to encode, while the other mode
  // marks the bytes to keep and inverts the result. Both mark every byte from 0x7F up, so UTF-8
  // text is encoded byte by byte.
  const auto encoded = [](detail::Chunk c) -> detail::Marks {
    if constexpr (Normalize) {
      return (c <= 0x20) | (c >= 0x7F) | detail::AnyOf<kNotInUrls>(c);
    } else {
      return ~(((c >= '0') & (c <= '9')) | ((c >= 'A') & (c <= 'Z')) | ((c >= 'a') & (c <= 'z')) |
               detail::AnyOf<kUnreservedMarks>(c));
    }
  };
  // Start of the pending stretch of bytes that need no change; it is copied in one append when an
  // encoded byte or the end of the input is reached.
  std::size_t run = 0;
  for (std::size_t i = detail::FindStop(s, 0, encoded); i != s.size();
       i = detail::FindStop(s, i + 1, encoded)) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The length test comes first so that a "%" among the last two bytes is encoded without
    // reading past the end. Skipping leaves run alone, so a kept escape goes out with its
    // neighbours: "a%2Fb c" becomes "a%2Fb%20c" here, but "a%252Fb%20c" when not normalising.
    if (Normalize && c == '%' && i + 2 < s.size() && tmpl::chars::HexValue(s[i + 1]) >= 0 &&
        tmpl::chars::HexValue(s[i + 2]) >= 0) {
      continue;
    }
    out.append(s.data() + run, i - run);
    out += '%';
    out += kLowerHex[c >> 4];
    out += kLowerHex[c & 15];
    run = i + 1;
  }
  out.append(s.data() + run, s.size() - run);
}

std::string_view trimHtmlSpace(std::string_view s) {
  while (!s.empty() && tmpl::chars::IsHtmlSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && tmpl::chars::IsHtmlSpace(s.back())) s.remove_suffix(1);
  return s;
}

// One srcset candidate, its surrounding white space kept.
void escapeSrcsetCandidate(std::string_view candidate, std::string& out) {
  // Splits the candidate into leading space, URL and the rest. An empty or all-space candidate
  // gives an empty URL, which passes the checks, and is copied as it stands.
  std::size_t start = 0;
  while (start < candidate.size() && tmpl::chars::IsHtmlSpace(candidate[start])) ++start;
  std::size_t end = start;
  while (end < candidate.size() && !tmpl::chars::IsHtmlSpace(candidate[end])) ++end;
  const std::string_view url = candidate.substr(start, end - start);
  const std::string_view descriptor = candidate.substr(end);
  const bool descriptorOk = std::all_of(descriptor.begin(), descriptor.end(), [](char c) {
    return tmpl::chars::IsHtmlSpace(c) || tmpl::chars::IsAsciiAlnum(c);
  });
  // One bad part replaces the whole candidate, white space included. The descriptor is copied
  // without encoding, so it may hold only spaces, letters and digits.
  if (!descriptorOk || !IsSafeUrl(url)) {
    out += kUnsafeUrl;
    return;
  }
  out += candidate.substr(0, start);
  processUrl<true>(url, out);
  out += descriptor;
}

}  // namespace

// Without a colon there is no scheme to check. The scheme is compared untrimmed, so " http:" with
// a leading space is refused.
bool IsSafeUrl(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return true;
  const std::string_view scheme = url.substr(0, colon);
  if (scheme.find('/') != std::string_view::npos) return true;  // a ":" in a relative path
  return tmpl::chars::EqualsIgnoreCase(scheme, "http") ||
         tmpl::chars::EqualsIgnoreCase(scheme, "https") ||
         tmpl::chars::EqualsIgnoreCase(scheme, "mailto") ||
         tmpl::chars::EqualsIgnoreCase(scheme, "tel");
}

void FilterUrl(std::string_view url, std::string& out) { out += IsSafeUrl(url) ? url : kUnsafeUrl; }

// Does not check the scheme. Running it on its own output changes nothing, since existing escapes
// are kept.
void EscapeUrl(std::string_view s, std::string& out) { processUrl<true>(s, out); }

void EscapeUrlComponent(std::string_view s, std::string& out) { processUrl<false>(s, out); }

void EscapeSrcset(std::string_view s, std::string& out) {
  while (true) {
    const std::size_t comma = s.find(',');
    // With no comma left, substr takes the whole rest and the loop ends after it.
    escapeSrcsetCandidate(s.substr(0, comma), out);
    if (comma == std::string_view::npos) return;
    out += ',';
    s.remove_prefix(comma + 1);
  }
}

void EscapeAnimationValue(std::string_view s, std::string& out) {
  // Trimming serves the check only; an accepted value is written with its spaces.
  out += IsSafeUrl(trimHtmlSpace(s)) ? s : kUnsafeUrl;
}

void EscapeAnimationValues(std::string_view s, std::string& out) {
  while (true) {
    const std::size_t semi = s.find(';');
    // Each value is judged alone, so a refused one leaves its neighbours and the ";" separators in
    // place.
    EscapeAnimationValue(s.substr(0, semi), out);
    if (semi == std::string_view::npos) return;
    out += ';';
    s.remove_prefix(semi + 1);
  }
}

}  // namespace html
