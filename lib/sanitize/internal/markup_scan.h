#pragma once

#include <gumbo.h>

#include <cstddef>
#include <string_view>

namespace sanitize {

// One token as the parser's tokenizer would split it, with only what its tree builder looks at.
// Comments, doctypes and bogus comments are skipped and counted with the text around them.
struct ScannedToken {
  enum class Kind { kText, kStartTag, kEndTag, kEnd };

  Kind kind = Kind::kEnd;
  std::size_t bytes = 0;  // the bytes the token spans

  // Text: which kinds of character it holds. A character reference counts as a non-space.
  bool hasNul = false;
  bool hasNonSpace = false;  // anything but white space and NUL
  bool hasSpace = false;
  bool cdata = false;  // a CDATA section, read as text in foreign content

  // Tags.
  GumboTag tag = GUMBO_TAG_UNKNOWN;
  std::string_view name;        // as written
  std::string_view written;     // end tags: all between "</" and ">", by which this parser
                                // matches them with foreign elements
  std::string_view attributes;  // as written, trimmed; equal text means equal attributes
  std::size_t attributeCount = 0;
  bool selfClosing = false;
  bool hiddenType = false;  // type=hidden, as written
};

// How the tokenizer reads the content of an element it was told to, until that element's end
// tag.
enum class RawText { kRcdata, kRawtext, kScript, kPlaintext };

class MarkupScanner {
 public:
  explicit MarkupScanner(std::string_view html) : html_(html) {}

  // `foreign`: the current node is not an HTML element, so <![CDATA[ starts a CDATA section.
  ScannedToken Next(bool foreign);

  // Skips the content of an element that was just opened with `name`, through its end tag, which
  // it returns (kEnd when the input ends first) with `bytes` the length of the content.
  ScannedToken SkipRawText(RawText kind, std::string_view name);

 private:
  bool AtEnd() const { return at_ >= html_.size(); }
  char Peek(std::size_t ahead = 0) const {
    return at_ + ahead < html_.size() ? html_[at_ + ahead] : '\0';
  }
  bool StartsWith(std::string_view prefix) const {
    return html_.substr(at_, prefix.size()) == prefix;
  }
  void SkipPast(std::string_view terminator);
  void SkipComment();
  bool Tag(ScannedToken& token, bool end);
  bool Attributes(ScannedToken& token);
  void Text(ScannedToken& token);
  bool ClosesRawText(std::string_view name) const;
  bool SkipScript(std::string_view name);
  bool EndTag(ScannedToken& token, std::string_view name);

  std::string_view html_;
  std::size_t at_ = 0;
};

}  // namespace sanitize
