#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "model/model.h"

namespace model {
namespace {

// Elements inside a line of text: they join the words around them; every other element parts
// them, as a line break or a new block does for a reader.
constexpr std::array<std::string_view, 14> kInlineElements = {
    "b", "i", "u", "s", "em", "strong", "sub", "sup", "small", "mark", "q", "cite", "code", "a"};

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// Whether the tag that starts at `markup[at]` ('<') parts words; `end` is set past its '>'.
bool tagPartsWords(std::string_view markup, std::size_t at, std::size_t& end) {
  end = markup.find('>', at);
  end = end == std::string_view::npos ? markup.size() : end + 1;
  std::size_t name = at + 1;
  if (name < end && markup[name] == '/') ++name;
  std::size_t nameEnd = name;
  while (nameEnd < end && markup[nameEnd] != '>' && markup[nameEnd] != '/' &&
         !isSpace(markup[nameEnd])) {
    ++nameEnd;
  }
  const std::string_view tag = markup.substr(name, nameEnd - name);
  for (std::string_view element : kInlineElements) {
    if (tag == element) return false;
  }
  return true;
}

// The character a reference at `markup[at]` ('&') stands for, and `end` past it; the sanitizer
// writes only these.
std::string_view referenced(std::string_view markup, std::size_t at, std::size_t& end) {
  constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kKnown = {{
      {"&amp;", "&"},
      {"&lt;", "<"},
      {"&gt;", ">"},
      {"&quot;", "\""},
      {"&#34;", "\""},
      {"&#39;", "'"},
  }};
  for (const auto& [name, character] : kKnown) {
    if (markup.substr(at).starts_with(name)) {
      end = at + name.size();
      return character;
    }
  }
  end = at + 1;
  return "&";
}

}  // namespace

std::string Description(std::string_view markup, std::size_t limit) {
  std::string text;
  // Never longer than the markup, nor than the limit, a space, a character and the ellipsis.
  text.reserve(std::min(markup.size(), limit) + 4);
  std::size_t cut = 0;  // the length of `text` at the last word's end within the limit
  bool gap = false;     // words are parted here
  for (std::size_t at = 0; at < markup.size() && text.size() <= limit;) {
    const char c = markup[at];
    if (isSpace(c)) {
      gap = true;
      ++at;
      continue;
    }
    std::size_t end = at + 1;
    if (c == '<') {
      gap |= tagPartsWords(markup, at, end);
      at = end;
      continue;
    }
    if (gap && !text.empty()) {
      cut = text.size();
      text += ' ';
    }
    gap = false;
    if (c == '&') {
      text += referenced(markup, at, end);
    } else {
      // The plain characters that follow at once, as far as the limit lets them in.
      while (end < markup.size() && !isSpace(markup[end]) && markup[end] != '<' &&
             markup[end] != '&' && text.size() + (end - at) <= limit) {
        ++end;
      }
      text.append(markup, at, end - at);
    }
    at = end;
  }
  if (text.size() <= limit) return text;
  if (cut == 0) return {};
  text.resize(cut);
  text += "…";
  return text;
}

tmpl::Text DeferredDescription(tmpl::Markup content) {
  return tmpl::Text::Deferred(
      [content = std::move(content)] { return Description(content.Str()); });
}

}  // namespace model
