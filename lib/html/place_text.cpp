// Placing template text: the analysis reads it with the state machine, and writes it as the
// page gets it, with comments left out and what could let a printed value start markup escaped.

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "html/internal/context.h"
#include "html/internal/entities.h"
#include "html/internal/transition.h"
#include "template/chars.h"

namespace html::detail {
namespace {

// Whether a script literal holds "<script", "</script" or "<!--", which end or confuse the
// script element even there.
bool isSpecialScriptTag(std::string_view s) {
  return StartsWithIgnoreCase(s, "<script") || StartsWithIgnoreCase(s, "</script") ||
         s.starts_with("<!--");
}

void appendEscapingScriptTags(std::string_view s, std::string& out) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '<' && isSpecialScriptTag(s.substr(i))) {
      out += "\\x3C";
    } else {
      out += s[i];
    }
  }
}

bool containsSpecialScriptTag(std::string_view s) {
  for (std::size_t i = s.find('<'); i != std::string_view::npos; i = s.find('<', i + 1)) {
    if (isSpecialScriptTag(s.substr(i))) return true;
  }
  return false;
}

bool hasLineTerminator(std::string_view s) {
  return s.find_first_of("\n\r") != std::string_view::npos ||
         s.find("\xE2\x80\xA8") != std::string_view::npos ||
         s.find("\xE2\x80\xA9") != std::string_view::npos;
}

// Whether `s`, the end of a script or style body's text from a "<", is the start of one of
// `words` that what follows could complete.
bool mayBecomeTag(std::string_view s, std::span<const std::string_view> words) {
  return std::ranges::any_of(words, [&](std::string_view w) {
    return s.size() <= w.size() && tmpl::chars::EqualsIgnoreCase(s, w.substr(0, s.size()));
  });
}

// A "<" that ends the template's text inside a script or style body, or starts the word at its
// end ("</scr"), is followed by an action, whose value or the text after it could complete an
// end tag ("</" and "script"): it is written as an escape that the script or style reads as
// the same character.
void escapeTrailingTagOpen(const Context& c, std::string& written) {
  static constexpr std::array<std::string_view, 3> kScriptWords = {"</script", "<script", "<!--"};
  static constexpr std::array<std::string_view, 1> kStyleWords = {"</style"};
  if (c.delim != Delim::kNone) return;
  const std::size_t lt = written.rfind('<');
  if (lt == std::string::npos) return;
  const std::string_view tail = std::string_view(written).substr(lt);
  const std::span<const std::string_view> words =
      c.element == Element::kScript ? std::span<const std::string_view>(kScriptWords) : kStyleWords;
  if (!mayBecomeTag(tail, words)) return;
  std::string_view escaped;
  if (c.element == Element::kScript && IsInScriptLiteral(c.state)) {
    escaped = "\\x3C";
  } else if (c.element == Element::kStyle &&
             (c.state == State::kCss || c.state == State::kCssDqStr ||
              c.state == State::kCssSqStr)) {
    escaped = "\\3c ";
  } else if (c.element == Element::kStyle &&
             (c.state == State::kCssDqUrl || c.state == State::kCssSqUrl ||
              c.state == State::kCssUrl)) {
    escaped = "%3c";
  } else {
    return;  // script outside literals prints values as JSON, which never starts a tag name
  }
  written.replace(lt, 1, escaped);
}

// The text as a browser hands it on at `c`: an attribute value with its character references
// decoded.
std::string read(const Context& c, std::string_view s) {
  return c.delim != Delim::kNone ? DecodeEntities(s) : std::string(s);
}

}  // namespace

std::expected<Context, std::string> PlaceText(Context c, std::string_view s, std::string& written) {
  written.clear();
  if (c.glue != 0 && Glues(c.glue, read(c, s))) {
    return std::unexpected("a token of a script or style is split by an action: " + Quoted(s, 32));
  }
  c.glue = 0;
  std::size_t done = 0;  // s[..done) is in `written`, or left out of the page
  for (std::size_t i = 0; i != s.size();) {
    auto next = ContextAfterText(c, s.substr(i));
    if (!next) return std::unexpected(std::move(next.error()));
    const Context c1 = next->first;
    const std::size_t i1 = i + next->second;
    if (c.state == State::kText || c.state == State::kRcdata) {
      // Every "<" that does not start the tag or comment this step ends at is text, written
      // so that no value printed after it can complete a tag, an end tag or a comment.
      std::size_t end = i1;
      if (c1.state != c.state) {
        const std::size_t lt = s.substr(i, i1 - i).rfind('<');
        if (lt != std::string_view::npos) end = i + lt;
      }
      for (std::size_t j = i; j < end; ++j) {
        if (s[j] == '<' && !StartsWithIgnoreCase(s.substr(j), "<!doctype")) {
          written += s.substr(done, j - done);
          written += "&lt;";
          done = j + 1;
        }
      }
    } else if (IsComment(c.state) && c.delim == Delim::kNone) {
      // Comments are left out. One in script or style becomes white space, so the tokens on
      // either side stay apart; a script comment across lines still ends a statement.
      if (c.state == State::kJsBlockCmt) {
        written += hasLineTerminator(s.substr(done, i1 - done)) ? '\n' : ' ';
      } else if (c.state == State::kCssBlockCmt) {
        written += ' ';
      }
      done = i1;
    }
    if (c1.state != c.state && IsComment(c1.state) && c1.delim == Delim::kNone) {
      std::size_t opener = 2;  // "/*", "//" or "#!"
      if (c1.state == State::kHtmlCmt || c1.state == State::kJsHtmlOpenCmt) opener = 4;
      if (c1.state == State::kJsHtmlCloseCmt) opener = 3;
      written += s.substr(done, i1 - opener - done);
      done = i1;
    }
    if (IsInScriptLiteral(c.state) && containsSpecialScriptTag(s.substr(i, i1 - i))) {
      written += s.substr(done, i - done);
      appendEscapingScriptTags(s.substr(i, i1 - i), written);
      done = i1;
    }
    if (i == i1 && c.state == c1.state) {
      return std::unexpected("no progress from " + Describe(c) + " at " + Quoted(s.substr(i), 32));
    }
    c = c1;
    i = i1;
  }
  if (!IsComment(c.state) || c.delim != Delim::kNone) written += s.substr(done);
  escapeTrailingTagOpen(c, written);
  // An "&" that could start a character reference with what follows is made to read as the
  // analysis read it, whatever follows.
  if (c.delim != Delim::kNone) FinishTrailingReference(written);
  c.glue = GlueAfter(c, read(c, s));
  return c;
}

}  // namespace html::detail
