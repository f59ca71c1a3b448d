#include "html/internal/context.h"

#include <algorithm>
#include <string>
#include <utility>

#include "html/internal/attr.h"
#include "html/internal/entities.h"
#include "html/internal/transition.h"
#include "template/chars.h"
#include "template/utf8.h"

namespace html::detail {

std::string Quoted(std::string_view s, std::size_t maxChars) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string q = "\"";
  std::size_t chars = 0;
  for (std::size_t i = 0; i < s.size() && chars < maxChars; ++chars) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b >= 0x80) {
      const tmpl::utf8::Decoded d = tmpl::utf8::DecodeAt(s, i);
      if (d.cp == tmpl::utf8::kReplacement && d.len == 1) {
        q += "\\x";
        q += kHex[b >> 4];
        q += kHex[b & 15];
      } else {
        q += s.substr(i, d.len);
      }
      i += d.len;
      continue;
    }
    ++i;
    switch (b) {
      case '"':
        q += "\\\"";
        continue;
      case '\\':
        q += "\\\\";
        continue;
      case '\n':
        q += "\\n";
        continue;
      case '\r':
        q += "\\r";
        continue;
      case '\t':
        q += "\\t";
        continue;
      default:
        break;
    }
    if (b < 0x20 || b == 0x7F) {
      q += "\\x";
      q += kHex[b >> 4];
      q += kHex[b & 15];
    } else {
      q += static_cast<char>(b);
    }
  }
  return q + "\"";
}

namespace {

std::string toLower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = tmpl::chars::AsciiLower(c);
  return r;
}

// The name that ends the special content of an element, lower case.
std::string_view endTagName(Element e) {
  switch (e) {
    case Element::kScript:
      return "script";
    case Element::kStyle:
      return "style";
    case Element::kTextarea:
      return "textarea";
    case Element::kTitle:
      return "title";
    case Element::kMeta:
    case Element::kNone:
      break;
  }
  return "";
}

Element elementNamed(std::string_view name) {
  const std::string lower = toLower(name);
  for (Element e : {Element::kScript, Element::kStyle, Element::kTextarea, Element::kTitle}) {
    if (lower == endTagName(e)) return e;
  }
  return lower == "meta" ? Element::kMeta : Element::kNone;
}

State contentState(Element e) {
  switch (e) {
    case Element::kScript:
      return State::kJs;
    case Element::kStyle:
      return State::kCss;
    case Element::kTextarea:
    case Element::kTitle:
      return State::kRcdata;
    case Element::kMeta:
    case Element::kNone:
      break;
  }
  return State::kText;
}

State valueState(Attr a) {
  switch (a) {
    case Attr::kScript:
      return State::kJs;
    case Attr::kStyle:
      return State::kCss;
    case Attr::kUrl:
      return State::kUrl;
    case Attr::kSrcset:
      return State::kSrcset;
    case Attr::kMetaContent:
      return State::kMetaContent;
    case Attr::kAnimValue:
      return State::kAnimValue;
    case Attr::kAnimValues:
      return State::kAnimValues;
    case Attr::kNone:
    case Attr::kScriptType:
    case Attr::kSrcdoc:
      break;
  }
  return State::kAttr;
}

// Where the tag name starting at s[i] ends (i when none starts there), and its element. A name
// is a letter, then letters and digits, with single "-" or ":" between them.
std::pair<std::size_t, Element> eatTagName(std::string_view s, std::size_t i) {
  if (i == s.size() || !tmpl::chars::IsAsciiLetter(s[i])) return {i, Element::kNone};
  std::size_t j = i + 1;
  while (j < s.size()) {
    if (tmpl::chars::IsAsciiAlnum(s[j])) {
      ++j;
    } else if ((s[j] == ':' || s[j] == '-') && j + 1 < s.size() &&
               tmpl::chars::IsAsciiAlnum(s[j + 1])) {
      j += 2;
    } else {
      break;
    }
  }
  return {j, elementNamed(s.substr(i, j - i))};
}

// Where the attribute name starting at s[i] ends. Quotes and "<" in a name mean the template's
// markup is broken.
std::expected<std::size_t, std::string> eatAttrName(std::string_view s, std::size_t i) {
  for (std::size_t j = i; j < s.size(); ++j) {
    switch (s[j]) {
      case ' ':
      case '\t':
      case '\n':
      case '\f':
      case '\r':
      case '/':  // as in a browser: it ends the name, and the tag when ">" follows
      case '=':
      case '>':
        return j;
      case '\'':
      case '"':
      case '<':
        return std::unexpected(Quoted(s.substr(j, 1)) + " in attribute name: " + Quoted(s, 32));
      default:
        break;
    }
  }
  return s.size();
}

Step tText(Context c, std::string_view s) {
  std::size_t k = 0;
  while (true) {
    std::size_t i = s.find('<', k);
    if (i == std::string_view::npos || i + 1 == s.size()) return MakeStep(c, s.size());
    if (s.substr(i, 4) == "<!--") return MakeStep(Context{.state = State::kHtmlCmt}, i + 4);
    if (StartsWithIgnoreCase(s.substr(i), "<!doctype")) {
      // Written as it is; a browser reads it up to its ">", so no value may stand inside.
      const std::size_t end = s.find('>', i);
      if (end == std::string_view::npos) {
        return std::unexpected("a doctype is split by an action: " + Quoted(s.substr(i), 32));
      }
      k = end + 1;
      continue;
    }
    ++i;
    bool endTag = false;
    if (s[i] == '/') {
      if (i + 1 == s.size()) return MakeStep(c, s.size());
      endTag = true;
      ++i;
    }
    const auto [j, e] = eatTagName(s, i);
    if (j != i) {
      // A browser reads on into the name up to white space, "/" or ">": a name that goes on
      // with anything else is not one the analysis can know.
      if (j < s.size() && !tmpl::chars::IsHtmlSpace(s[j]) && s[j] != '/' && s[j] != '>') {
        return std::unexpected("expected space, attr name, or end of tag, but got " +
                               Quoted(s.substr(j), 32));
      }
      // A name that runs to the end of the text may go on in what follows.
      const State state = j == s.size() ? State::kTagName : State::kTag;
      return MakeStep(Context{.state = state, .element = endTag ? Element::kNone : e}, j);
    }
    k = j;
  }
}

// After a tag name split by an action: a browser reads on into the name up to white space, "/"
// or ">", so template text that goes on with anything else would make a name the analysis
// cannot know (and an element, "<scr{{if .}}{{end}}ipt>", it cannot see).
Step tTagName(Context c, std::string_view s) {
  if (!tmpl::chars::IsHtmlSpace(s[0]) && s[0] != '/' && s[0] != '>') {
    return std::unexpected("a tag name is split by an action: " + Quoted(s, 32));
  }
  return MakeStep(Context{.state = State::kTag, .element = c.element}, 0);
}

Attr attrOf(Element e, std::string_view lowerName) {
  if (e == Element::kScript && lowerName == "type") return Attr::kScriptType;
  if (e == Element::kMeta && lowerName == "content") return Attr::kMetaContent;
  switch (AttrContentOf(lowerName)) {
    case AttrContent::kUrl:
      return Attr::kUrl;
    case AttrContent::kCss:
      return Attr::kStyle;
    case AttrContent::kJs:
      return Attr::kScript;
    case AttrContent::kSrcset:
      return Attr::kSrcset;
    case AttrContent::kAnimValue:
      return Attr::kAnimValue;
    case AttrContent::kAnimValues:
      return Attr::kAnimValues;
    case AttrContent::kHtml:
      return Attr::kSrcdoc;
    case AttrContent::kPlain:
    case AttrContent::kUnsafe:
      break;
  }
  return Attr::kNone;
}

Step tTag(Context c, std::string_view s) {
  // A browser reads a "/" between attributes as white space ("/>" ends the tag all the same).
  std::size_t i = 0;
  while (i < s.size() && (tmpl::chars::IsHtmlSpace(s[i]) || s[i] == '/')) ++i;
  if (i == s.size()) return MakeStep(c, s.size());
  if (s[i] == '>') {
    // A meta element has no content and no end tag.
    if (c.element == Element::kMeta) return MakeStep(Context{}, i + 1);
    return MakeStep(Context{.state = contentState(c.element), .element = c.element}, i + 1);
  }
  auto j = eatAttrName(s, i);
  if (!j) return std::unexpected(j.error());
  if (*j == i) {
    return std::unexpected("expected space, attr name, or end of tag, but got " +
                           Quoted(s.substr(i)));
  }
  std::string name = toLower(s.substr(i, *j - i));
  Context next{.attr = attrOf(c.element, name), .element = c.element};
  if (*j == s.size()) {
    // The name may go on in the text after an action.
    next.state = State::kAttrName;
    next.attrName = std::move(name);
  } else {
    next.state = State::kAfterName;
  }
  return MakeStep(next, *j);
}

// Text right after an action in an attribute name: what goes on with the name makes it the name
// the browser reads, and the attribute is judged by that whole name.
Step tAttrName(Context c, std::string_view s) {
  auto i = eatAttrName(s, 0);
  if (!i) return std::unexpected(i.error());
  if (*i != 0) {
    if (c.attrName.empty()) {
      return std::unexpected(
          "an attribute name goes on after an action that may print part of it: " + Quoted(s, 32));
    }
    c.attrName += toLower(s.substr(0, *i));
    c.attr = attrOf(c.element, c.attrName);
  }
  if (*i != s.size()) {
    c.state = State::kAfterName;
    c.attrName.clear();
  }
  return MakeStep(c, *i);
}

Step tAfterName(Context c, std::string_view s) {
  const std::size_t i = EatWhiteSpace(s, 0);
  if (i == s.size()) return MakeStep(c, s.size());
  if (s[i] != '=') {
    // The tag ends, or another attribute starts after a valueless one.
    c.state = State::kTag;
    return MakeStep(c, i);
  }
  c.state = State::kBeforeValue;
  return MakeStep(c, i + 1);
}

Step tBeforeValue(Context c, std::string_view s) {
  std::size_t i = EatWhiteSpace(s, 0);
  if (i == s.size()) return MakeStep(c, s.size());
  c.delim = Delim::kSpaceOrTagEnd;
  if (s[i] == '"') {
    c.delim = Delim::kDoubleQuote;
    ++i;
  } else if (s[i] == '\'') {
    c.delim = Delim::kSingleQuote;
    ++i;
  }
  c.state = valueState(c.attr);
  return MakeStep(c, i);
}

Step tHtmlCmt(Context c, std::string_view s) {
  const std::size_t i = s.find("-->");
  if (i == std::string_view::npos) return MakeStep(c, s.size());
  return MakeStep(Context{}, i + 3);
}

// Where "</name" followed by a separator starts in `s` (case-insensitive), or npos.
std::size_t indexTagEnd(std::string_view s, std::string_view name) {
  std::size_t k = 0;
  while (true) {
    const std::size_t i = s.find("</", k);
    if (i == std::string_view::npos) return i;
    const std::size_t after = i + 2 + name.size();
    if (after < s.size() && tmpl::chars::EqualsIgnoreCase(s.substr(i + 2, name.size()), name) &&
        std::string_view("> \t\n\f/").find(s[after]) != std::string_view::npos) {
      return i;
    }
    k = i + 2;
  }
}

// The end of the special content of script, style, title and textarea. Inside a script's
// literals and comments an end tag is not one: the literal is escaped so that the page does
// not end the script there either.
Step tSpecialTagEnd(Context c, std::string_view s) {
  if (c.element != Element::kNone) {
    if (c.element == Element::kScript && (IsInScriptLiteral(c.state) || IsComment(c.state))) {
      return MakeStep(c, s.size());
    }
    if (const std::size_t i = indexTagEnd(s, endTagName(c.element)); i != std::string_view::npos) {
      return MakeStep(Context{}, i);
    }
  }
  return MakeStep(c, s.size());
}

// In <meta content="5; url=/x">, what follows "url=" is a URL up to the next ";".
Step tMetaContent(Context c, std::string_view s) {
  for (std::size_t i = 0; i + 3 < s.size(); ++i) {
    if (!tmpl::chars::EqualsIgnoreCase(s.substr(i, 3), "url")) continue;
    const std::size_t j = EatWhiteSpace(s, i + 3);
    if (j < s.size() && s[j] == '=') {
      c.state = State::kMetaContentUrl;
      return MakeStep(c, j + 1);
    }
  }
  return MakeStep(c, s.size());
}

Step tMetaContentUrl(Context c, std::string_view s) {
  const std::size_t i = s.find(';');
  if (i == std::string_view::npos) return MakeStep(c, s.size());
  c.state = State::kMetaContent;
  return MakeStep(c, i + 1);
}

// Comments of script and style, which end alike but for what ends a line.
Step tBlockCmt(Context c, std::string_view s) {
  const std::size_t i = s.find("*/");
  if (i == std::string_view::npos) return MakeStep(c, s.size());
  c.state = c.state == State::kJsBlockCmt ? State::kJs : State::kCss;
  return MakeStep(c, i + 2);
}

// Line comments end before the line terminator, which stays in the code.
Step tLineCmt(Context c, std::string_view s) {
  const bool css = c.state == State::kCssLineCmt;
  std::size_t i = s.find_first_of(css ? "\n\f\r" : "\n\r");
  if (!css) {
    for (std::string_view separator : {"\xE2\x80\xA8", "\xE2\x80\xA9"}) {
      i = std::min(i, s.find(separator));
    }
  }
  if (i == std::string_view::npos) return MakeStep(c, s.size());
  c.state = css ? State::kCss : State::kJs;
  return MakeStep(c, i);
}

}  // namespace

Step Transition(Context c, std::string_view s) {
  switch (c.state) {
    case State::kText:
      return tText(c, s);
    case State::kTagName:
      return tTagName(c, s);
    case State::kTag:
      return tTag(c, s);
    case State::kAttrName:
      return tAttrName(c, s);
    case State::kAfterName:
      return tAfterName(c, s);
    case State::kBeforeValue:
      return tBeforeValue(c, s);
    case State::kHtmlCmt:
      return tHtmlCmt(c, s);
    case State::kRcdata:
      return tSpecialTagEnd(c, s);
    case State::kAttr:
      // Where the template writes markup into a frame's document, the place of a value in that
      // document is not one this analysis follows.
      if (c.attr == Attr::kSrcdoc && s.find('<') != std::string_view::npos) {
        c.state = State::kSrcdocMarkup;
      }
      return MakeStep(c, s.size());
    case State::kSrcdocMarkup:
    case State::kAnimValue:
    case State::kAnimValues:
    case State::kDead:
      return MakeStep(c, s.size());
    case State::kUrl:
    case State::kSrcset:
      return TransitionUrl(c, s);
    case State::kMetaContent:
      return tMetaContent(c, s);
    case State::kMetaContentUrl:
      return tMetaContentUrl(c, s);
    case State::kJs:
      return TransitionJs(c, s);
    case State::kJsDqStr:
    case State::kJsSqStr:
    case State::kJsRegexp:
      return TransitionJsDelimited(c, s);
    case State::kJsTmplLit:
      return TransitionJsTmpl(c, s);
    case State::kJsBlockCmt:
    case State::kCssBlockCmt:
      return tBlockCmt(c, s);
    case State::kJsLineCmt:
    case State::kJsHtmlOpenCmt:
    case State::kJsHtmlCloseCmt:
    case State::kCssLineCmt:
      return tLineCmt(c, s);
    case State::kCss:
      return TransitionCss(c, s);
    case State::kCssDqStr:
    case State::kCssSqStr:
    case State::kCssDqUrl:
    case State::kCssSqUrl:
    case State::kCssUrl:
      return TransitionCssStr(c, s);
  }
  return MakeStep(c, s.size());
}

Step TransitionUrl(Context c, std::string_view s) {
  if (s.find_first_of("#?") != std::string_view::npos) {
    c.urlPart = UrlPart::kQueryOrFrag;
  } else if (EatWhiteSpace(s, 0) != s.size() && c.urlPart == UrlPart::kNone) {
    // A URL attribute may be surrounded by white space.
    c.urlPart = UrlPart::kPreQuery;
  }
  return MakeStep(c, s.size());
}

Step ContextAfterText(Context c, std::string_view s) {
  if (c.delim == Delim::kNone) {
    auto end = tSpecialTagEnd(c, s);
    if (end->second == 0) return end;  // at "</script" and the like
    return Transition(c, s.substr(0, end->second));
  }
  std::string_view ends = "\"";
  if (c.delim == Delim::kSingleQuote) ends = "'";
  // What ends an unquoted value, as browsers agree.
  if (c.delim == Delim::kSpaceOrTagEnd) ends = " \t\n\f\r>";
  const std::size_t i = std::min(s.find_first_of(ends), s.size());
  if (c.delim == Delim::kSpaceOrTagEnd) {
    // Parsers disagree on whether these end or continue an unquoted value (<a id= onclick=f(),
    // a backquote as a quote); refuse rather than guess.
    if (const std::size_t bad = s.substr(0, i).find_first_of("\"'<=`");
        bad != std::string_view::npos) {
      return std::unexpected(Quoted(s.substr(bad, 1)) +
                             " in unquoted attr: " + Quoted(s.substr(0, i)));
    }
  }
  if (i == s.size()) {
    const std::string decoded = DecodeEntities(s);
    for (std::string_view u = decoded; !u.empty();) {
      auto next = Transition(c, u);
      if (!next) return next;
      c = next->first;
      u.remove_prefix(next->second);
    }
    return MakeStep(c, s.size());
  }
  Element element = c.element;
  // A script of a type that is not JavaScript holds text.
  if (c.state == State::kAttr && element == Element::kScript && c.attr == Attr::kScriptType &&
      !IsJsMimeType(s.substr(0, i))) {
    element = Element::kNone;
  }
  // Leaving the value, only the element is kept.
  return MakeStep(Context{.state = State::kTag, .element = element},
                  c.delim == Delim::kSpaceOrTagEnd ? i : i + 1);
}

bool IsComment(State s) {
  switch (s) {
    case State::kHtmlCmt:
    case State::kJsBlockCmt:
    case State::kJsLineCmt:
    case State::kJsHtmlOpenCmt:
    case State::kJsHtmlCloseCmt:
    case State::kCssBlockCmt:
    case State::kCssLineCmt:
      return true;
    default:
      return false;
  }
}

bool IsInTag(State s) {
  switch (s) {
    case State::kTagName:
    case State::kTag:
    case State::kAttrName:
    case State::kAfterName:
    case State::kBeforeValue:
    case State::kAttr:
    case State::kSrcdocMarkup:
      return true;
    default:
      return false;
  }
}

Context Nudge(Context c) {
  switch (c.state) {
    case State::kTagName:
      // A branch that ends right after a tag name joins one that went on into the tag.
      c.state = State::kTag;
      break;
    case State::kTag:
      // In "<input {{.}}>" the value is an attribute name.
      c.state = State::kAttrName;
      break;
    case State::kBeforeValue:
      // In "<a title={{.}}>" the value is an unquoted attribute value.
      c.state = valueState(c.attr);
      c.delim = Delim::kSpaceOrTagEnd;
      // A frame's document stays one: its values are escaped twice.
      if (c.attr != Attr::kSrcdoc) c.attr = Attr::kNone;
      break;
    case State::kAfterName:
      // In "<input checked {{.}}>" the value is the next attribute's name.
      c.state = State::kAttrName;
      c.attr = Attr::kNone;
      break;
    default:
      break;
  }
  return c;
}

namespace {

// Join for contexts without glue.
std::optional<Context> joinUnglued(const Context& a, const Context& b) {
  if (a == b) return a;
  Context c = a;
  c.urlPart = b.urlPart;
  if (c == b) {
    c.urlPart = UrlPart::kUnknown;
    return c;
  }
  c = a;
  c.jsCtx = b.jsCtx;
  if (c == b) {
    c.jsCtx = JsCtx::kUnknown;
    return c;
  }
  // <input {{if .C}}checked{{end}}>: a name either way, but text going on with it would make
  // a name the analysis does not know.
  c = a;
  c.attrName = b.attrName;
  if (c.state == State::kAttrName && c == b) {
    c.attrName.clear();
    return c;
  }
  // A branch that printed a value right after "=" joins one that printed nothing there:
  // <p title={{if .C}}{{.}}{{end}}> ends in an unquoted value either way.
  const Context na = Nudge(a);
  const Context nb = Nudge(b);
  if (!(na == a && nb == b)) return joinUnglued(na, nb);
  return std::nullopt;
}

}  // namespace

std::optional<Context> Join(const Context& a, const Context& b) {
  if (a.state == State::kDead) return b;
  if (b.state == State::kDead) return a;
  Context ua = a;
  Context ub = b;
  ua.glue = ub.glue = 0;
  std::optional<Context> c = joinUnglued(ua, ub);
  if (c) c->glue = a.glue | b.glue;
  return c;
}

std::string Describe(const Context& c) {
  std::string d;
  switch (c.state) {
    case State::kText:
      d = "text";
      break;
    case State::kTagName:
      d = "tag name";
      break;
    case State::kSrcdocMarkup:
      d = "frame document after markup";
      break;
    case State::kTag:
      d = "tag";
      break;
    case State::kAttrName:
      d = "attribute name";
      if (!c.attrName.empty()) d += " " + Quoted(c.attrName);
      break;
    case State::kAfterName:
      d = "after attribute name";
      break;
    case State::kBeforeValue:
      d = "before attribute value";
      break;
    case State::kHtmlCmt:
      d = "HTML comment";
      break;
    case State::kRcdata:
      d = "RCDATA";
      break;
    case State::kAttr:
      d = "attribute value";
      break;
    case State::kUrl:
      d = "URL";
      break;
    case State::kMetaContent:
      d = "meta content";
      break;
    case State::kMetaContentUrl:
      d = "meta content URL";
      break;
    case State::kSrcset:
      d = "srcset";
      break;
    case State::kAnimValue:
      d = "animation value";
      break;
    case State::kAnimValues:
      d = "animation values";
      break;
    case State::kJs:
      d = "JS";
      break;
    case State::kJsDqStr:
      d = "JS double-quoted string";
      break;
    case State::kJsSqStr:
      d = "JS single-quoted string";
      break;
    case State::kJsTmplLit:
      d = "JS template literal";
      break;
    case State::kJsRegexp:
      d = "JS regexp";
      break;
    case State::kJsBlockCmt:
      d = "JS block comment";
      break;
    case State::kJsLineCmt:
      d = "JS line comment";
      break;
    case State::kJsHtmlOpenCmt:
      d = "JS <!-- comment";
      break;
    case State::kJsHtmlCloseCmt:
      d = "JS --> comment";
      break;
    case State::kCss:
      d = "CSS";
      break;
    case State::kCssDqStr:
      d = "CSS double-quoted string";
      break;
    case State::kCssSqStr:
      d = "CSS single-quoted string";
      break;
    case State::kCssDqUrl:
      d = "CSS double-quoted url";
      break;
    case State::kCssSqUrl:
      d = "CSS single-quoted url";
      break;
    case State::kCssUrl:
      d = "CSS url";
      break;
    case State::kCssBlockCmt:
      d = "CSS block comment";
      break;
    case State::kCssLineCmt:
      d = "CSS line comment";
      break;
    case State::kDead:
      d = "unreachable";
      break;
  }
  if (c.element != Element::kNone) {
    d += " in <";
    d += c.element == Element::kMeta ? "meta" : endTagName(c.element);
    d += '>';
  }
  switch (c.delim) {
    case Delim::kNone:
      break;
    case Delim::kDoubleQuote:
      d += ", double-quoted";
      break;
    case Delim::kSingleQuote:
      d += ", single-quoted";
      break;
    case Delim::kSpaceOrTagEnd:
      d += ", unquoted";
      break;
  }
  switch (c.urlPart) {
    case UrlPart::kNone:
      break;
    case UrlPart::kPreQuery:
      d += ", before the query";
      break;
    case UrlPart::kQueryOrFrag:
      d += ", in the query or fragment";
      break;
    case UrlPart::kUnknown:
      d += ", in an unknown part of the URL";
      break;
  }
  if (c.tmplDepth != 0) d += ", in a template literal's ${...}";
  if (c.state == State::kJs) {
    switch (c.jsCtx) {
      case JsCtx::kRegexp:
        break;
      case JsCtx::kDivOp:
        d += ", where / divides";
        break;
      case JsCtx::kUnknown:
        d += ", where / is ambiguous";
        break;
    }
  }
  return d;
}

}  // namespace html::detail
