// The escapers of markup: entities for text and attribute values, and the tag stripper that
// reduces trusted markup to its text where only text may stand.

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "html/internal/attr.h"
#include "html/internal/escape.h"
#include "html/internal/scan.h"
#include "html/internal/transition.h"
#include "template/chars.h"
#include "template/utf8.h"

namespace html {
namespace {

// Per-byte replacements, with a flag per byte so that the bytes kept cost one test each.
struct ByteTable {
  std::array<bool, 256> replaced{};
  std::array<std::string_view, 256> by{};

  constexpr void Set(unsigned char c, std::string_view r) {
    replaced[c] = true;
    by[c] = r;
  }
};

enum EntityTableFlags : unsigned {
  kKeepAmpersand = 1,  // trusted markup: its entities stay entities
  kUnquoted = 2,       // an unquoted attribute value: white space, = and ` end it
};

constexpr ByteTable makeEntities(unsigned flags) {
  ByteTable t;
  t.Set('\0', "\xEF\xBF\xBD");
  t.Set('"', "&#34;");
  if ((flags & kKeepAmpersand) == 0) t.Set('&', "&amp;");
  t.Set('\'', "&#39;");
  t.Set('+', "&#43;");
  t.Set('<', "&lt;");
  t.Set('>', "&gt;");
  if ((flags & kUnquoted) != 0) {
    t.Set('\0', "&#xfffd;");
    t.Set('\t', "&#9;");
    t.Set('\n', "&#10;");
    t.Set('\v', "&#11;");
    t.Set('\f', "&#12;");
    t.Set('\r', "&#13;");
    t.Set(' ', "&#32;");
    t.Set('=', "&#61;");
    t.Set('`', "&#96;");
  }
  return t;
}
constexpr ByteTable kTextEntities = makeEntities(0);
constexpr ByteTable kMarkupEntities = makeEntities(kKeepAmpersand);
constexpr ByteTable kUnquotedEntities = makeEntities(kUnquoted);
constexpr ByteTable kUnquotedMarkupEntities = makeEntities(kUnquoted | kKeepAmpersand);

constexpr std::size_t countReplaced(const ByteTable& table) {
  return static_cast<std::size_t>(std::ranges::count(table.replaced, true));
}

// The bytes `table` replaces, for a scan to stop at.
template <std::size_t N>
constexpr std::array<unsigned char, N> replacedBytes(const ByteTable& table) {
  std::array<unsigned char, N> bytes{};
  std::size_t n = 0;
  for (std::size_t c = 0; c < table.replaced.size(); ++c) {
    if (table.replaced[c]) bytes[n++] = static_cast<unsigned char>(c);
  }
  return bytes;
}
constexpr auto kTextStops = replacedBytes<countReplaced(kTextEntities)>(kTextEntities);
constexpr auto kMarkupStops = replacedBytes<countReplaced(kMarkupEntities)>(kMarkupEntities);

// Copies `s`, replacing the bytes Table lists (Stops, all below 0x80). Bytes >= 0x80 are
// copied as they are, valid UTF-8 or not.
template <const ByteTable& Table, const auto& Stops>
void replaceBytes(std::string_view s, std::string& out) {
  const auto stop = [](detail::Chunk c) { return detail::AnyOf<Stops>(c); };
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = detail::FindStop(s, 0, stop); i != s.size();
       i = detail::FindStop(s, i + 1, stop)) {
    out.append(s.data() + run, i - run);
    out += Table.by[static_cast<unsigned char>(s[i])];
    run = i + 1;
  }
  out.append(s.data() + run, s.size() - run);
}

void appendLowerHex(std::uint32_t v, std::string& out) {
  char buf[8];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, 16);
  out.append(buf, r.ptr);
}

// An unquoted attribute value: the ASCII table, and as character references the characters
// some browsers refuse there (noncharacters), which includes U+FFFD for each invalid byte.
void escapeUnquoted(std::string_view s, const ByteTable& table, std::string& out) {
  std::size_t run = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (table.replaced[c]) {
        out.append(s, run, i - run);
        out += table.by[c];
        run = i + 1;
      }
      ++i;
      continue;
    }
    const tmpl::utf8::Decoded d = tmpl::utf8::DecodeAt(s, i);
    if ((d.cp >= 0xFDD0 && d.cp <= 0xFDEF) || (d.cp >= 0xFFF0 && d.cp <= 0xFFFF)) {
      out.append(s, run, i - run);
      out += "&#x";
      appendLowerHex(d.cp, out);
      out += ';';
      run = i + d.len;
    }
    i += d.len;
  }
  out.append(s, run, s.size() - run);
}

// Trusted markup reduced to its text, as Go's stripTags reads it with the page state machine:
// tags (with their attribute values) and comments are left out, so are script and style bodies;
// the bodies of title and textarea are text. Markup that is text throughout comes back as it is.
std::string stripTags(std::string_view html) {
  using detail::Context;
  using detail::Delim;
  using detail::State;
  std::string text;
  Context c;
  bool allText = true;
  std::size_t i = 0;
  while (i != html.size()) {
    if (c.delim == Delim::kNone) {
      // An element's body is read as RCDATA: only its end tag ends it.
      Context reading = c;
      if (c.element != detail::Element::kNone && !detail::IsInTag(c.state)) {
        reading.state = State::kRcdata;
      }
      const detail::Step step = detail::Transition(reading, html.substr(i));
      if (!step) return text;  // markup inside a tag that is not HTML: nothing more is text
      const auto [after, read] = *step;
      if (read == 0 && after == reading) break;
      const std::size_t end = i + read;
      if (c.state == State::kText || c.state == State::kRcdata) {
        std::size_t j = end;
        if (after.state != c.state) {  // leave out the "<" that starts the tag or comment
          const std::size_t lt = html.substr(i, end - i).rfind('<');
          if (lt != std::string_view::npos) j = i + lt;
        }
        text.append(html, i, j - i);
      } else {
        allText = false;
      }
      c = after;
      i = end;
      continue;
    }
    std::size_t end = c.delim == Delim::kDoubleQuote   ? html.find('"', i)
                      : c.delim == Delim::kSingleQuote ? html.find('\'', i)
                                                       : html.find_first_of(" \t\n\f\r>", i);
    if (end == std::string_view::npos) break;
    if (c.delim != Delim::kSpaceOrTagEnd) ++end;  // the closing quote
    c = Context{.state = State::kTag, .element = c.element};
    i = end;
  }
  if (allText) return std::string(html);
  if (c.state == State::kText || c.state == State::kRcdata) text.append(html.substr(i));
  return text;
}

}  // namespace

void EscapeText(std::string_view s, std::string& out) {
  replaceBytes<kTextEntities, kTextStops>(s, out);
}

void EscapeMarkupInRcdata(std::string_view markup, std::string& out) {
  replaceBytes<kMarkupEntities, kMarkupStops>(markup, out);
}

void EscapeMarkupInAttr(std::string_view markup, std::string& out) {
  replaceBytes<kMarkupEntities, kMarkupStops>(stripTags(markup), out);
}

void EscapeUnquotedAttr(std::string_view s, bool markup, std::string& out) {
  if (s.empty()) {
    out += kFilterFailsafe;
  } else if (markup) {
    escapeUnquoted(stripTags(s), kUnquotedMarkupEntities, out);
  } else {
    escapeUnquoted(s, kUnquotedEntities, out);
  }
}

void FilterTagNamePart(std::string_view s, std::string& out) {
  const bool digits = !s.empty() && std::ranges::all_of(s, tmpl::chars::IsAsciiDigit);
  out += digits ? s : kFilterFailsafe;
}

void FilterAttrName(std::string_view s, std::string& out) { FilterAttrNameAfter({}, s, out); }

void FilterAttrNameAfter(std::string_view before, std::string_view s, std::string& out) {
  std::string name;
  for (char c : s) {
    if (!tmpl::chars::IsAsciiAlnum(c) && c != '-') {
      out += kFilterFailsafe;
      return;
    }
    name += tmpl::chars::AsciiLower(c);
  }
  std::string whole;
  for (char c : before) whole += tmpl::chars::AsciiLower(c);
  whole += name;
  out += name.empty() || detail::AttrContentOf(whole) != detail::AttrContent::kPlain
             ? kFilterFailsafe
             : std::string_view(name);
}

}  // namespace html
