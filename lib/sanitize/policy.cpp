#include "sanitize/internal/policy.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace sanitize {
namespace {

constexpr std::array kKept = {
    GUMBO_TAG_P,          GUMBO_TAG_BR,     GUMBO_TAG_EM,         GUMBO_TAG_STRONG,
    GUMBO_TAG_B,          GUMBO_TAG_I,      GUMBO_TAG_U,          GUMBO_TAG_S,
    GUMBO_TAG_SUB,        GUMBO_TAG_SUP,    GUMBO_TAG_SMALL,      GUMBO_TAG_MARK,
    GUMBO_TAG_H2,         GUMBO_TAG_H3,     GUMBO_TAG_H4,         GUMBO_TAG_H5,
    GUMBO_TAG_H6,         GUMBO_TAG_UL,     GUMBO_TAG_OL,         GUMBO_TAG_LI,
    GUMBO_TAG_BLOCKQUOTE, GUMBO_TAG_Q,      GUMBO_TAG_CITE,       GUMBO_TAG_PRE,
    GUMBO_TAG_CODE,       GUMBO_TAG_TABLE,  GUMBO_TAG_THEAD,      GUMBO_TAG_TBODY,
    GUMBO_TAG_TFOOT,      GUMBO_TAG_TR,     GUMBO_TAG_TH,         GUMBO_TAG_TD,
    GUMBO_TAG_CAPTION,    GUMBO_TAG_FIGURE, GUMBO_TAG_FIGCAPTION, GUMBO_TAG_HR,
    GUMBO_TAG_A,          GUMBO_TAG_IMG,
};

// Active content, embedded documents, forms and the document head: their content is not
// article text either.
constexpr std::array kDropped = {
    GUMBO_TAG_SCRIPT,   GUMBO_TAG_STYLE,    GUMBO_TAG_IFRAME,   GUMBO_TAG_FRAME,
    GUMBO_TAG_FRAMESET, GUMBO_TAG_OBJECT,   GUMBO_TAG_EMBED,    GUMBO_TAG_APPLET,
    GUMBO_TAG_PARAM,    GUMBO_TAG_NOSCRIPT, GUMBO_TAG_NOEMBED,  GUMBO_TAG_NOFRAMES,
    GUMBO_TAG_TEMPLATE, GUMBO_TAG_FORM,     GUMBO_TAG_ISINDEX,  GUMBO_TAG_INPUT,
    GUMBO_TAG_BUTTON,   GUMBO_TAG_SELECT,   GUMBO_TAG_DATALIST, GUMBO_TAG_OPTGROUP,
    GUMBO_TAG_OPTION,   GUMBO_TAG_TEXTAREA, GUMBO_TAG_KEYGEN,   GUMBO_TAG_SVG,
    GUMBO_TAG_MATH,     GUMBO_TAG_HEAD,     GUMBO_TAG_TITLE,    GUMBO_TAG_META,
    GUMBO_TAG_LINK,     GUMBO_TAG_BASE,     GUMBO_TAG_BGSOUND,
};

// Indexed by GumboTag. A tag in neither list, such as div, span or h1, is unwrapped, and so is an
// unknown one. Since kDropped is applied last, a tag put in both lists would be dropped.
constexpr std::array<Treatment, GUMBO_TAG_LAST + 1> kTreatment = [] {
  std::array<Treatment, GUMBO_TAG_LAST + 1> table{};
  table.fill(Treatment::kUnwrap);
  for (GumboTag tag : kKept) table[tag] = Treatment::kKeep;
  for (GumboTag tag : kDropped) table[tag] = Treatment::kDrop;
  return table;
}();

bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// The scheme as written, or empty when the URL has none (is relative).
std::string_view schemeOf(std::string_view url) {
  // A scheme starts with a letter and ends at the first ':'. Another character before it makes the
  // URL relative, so "a/b:c" has no scheme.
  if (url.empty() || !isAsciiAlpha(url[0])) return {};
  for (std::size_t i = 1; i < url.size(); ++i) {
    const char c = url[i];
    if (c == ':') return url.substr(0, i);
    if (!isAsciiAlpha(c) && !isAsciiDigit(c) && c != '+' && c != '-' && c != '.') return {};
  }
  return {};
}

// A relative URL has an empty scheme, which equals none of the names, so it is refused.
bool hasSchemeAmong(std::string_view url, std::initializer_list<std::string_view> schemes) {
  const std::string_view scheme = schemeOf(url);
  return std::ranges::any_of(schemes, [scheme](std::string_view allowed) {
    return std::ranges::equal(scheme, allowed, [](char a, char b) {
      // Only the URL's side is lowered, so "HTTPS:" matches "https" but the allowed names must be
      // written in lower case.
      return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b;
    });
  });
}

}  // namespace

Treatment TreatmentOf(const GumboElement& element) {
  // The namespace is tested first because foreign elements can share tag values with HTML: an "a"
  // inside an svg would otherwise be kept.
  if (element.tag_namespace != GUMBO_NAMESPACE_HTML) return Treatment::kDrop;
  return kTreatment[element.tag];
}

std::string CleanUrl(std::string_view value) {
  // The cast matters where char is signed: bytes from 0x80 up would be negative and be trimmed as
  // if they were controls.
  const auto isEdge = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!value.empty() && isEdge(value.front())) value.remove_prefix(1);
  while (!value.empty() && isEdge(value.back())) value.remove_suffix(1);
  std::string url;
  url.reserve(value.size());
  for (char c : value) {
    // URL parsers ignore these characters anywhere, so "ht\ttp:" has to be seen as "http:" before
    // its scheme is judged.
    if (c != '\t' && c != '\n' && c != '\r') url.push_back(c);
  }
  return url;
}

bool IsLinkUrl(std::string_view url) { return hasSchemeAmong(url, {"http", "https", "mailto"}); }

bool IsImageUrl(std::string_view url) { return hasSchemeAmong(url, {"http", "https"}); }

// Digits only, so "50%", "-1" and "1.5" fail. The empty string needs its own test because all_of()
// is true for it. The size of the number is not limited.
bool IsDimension(std::string_view value) {
  return !value.empty() && std::ranges::all_of(value, isAsciiDigit);
}

}  // namespace sanitize
