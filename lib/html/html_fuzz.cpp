// Parses, analyses and renders the input as a template file with hostile data. It must never
// crash or hang, a "<" from a value must never reach the page unescaped, and the page must have
// the same markup as with harmless data: values change a page's text, never its elements,
// attributes or comments, and never turn a link into script.
#include <gumbo.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "html/template_set.h"
#include "template/chars.h"

namespace {

using namespace std::literals;

// Every hostile text holds this marker; no escaper lets it be followed by a raw "<".
constexpr std::string_view kMarker = "\x02<";

// Ends or opens markup wherever it lands, and holds the bytes escapers must not pass through.
constexpr std::string_view kTail =
    " \"'`=a=b onclick=alert(1)\n\x02<script>alert(1)</script></textarea></title></style>"
    "<!-- --!> --> <i x=y>DOCTYPE\r\0\xFF\xE2\x80\xA8"sv;

// .X takes each in turn: each starts with what makes markup of the template text just before
// the value.
constexpr std::array kOpenings = {
    "--"sv,          // after "<!": a comment
    "DOCTYPE x"sv,   // after "<!": a doctype
    "[CDATA["sv,     // after "<!" in SVG: a CDATA section
    "!--"sv,         // after "<": a comment
    "/textarea "sv,  // after "<" in RCDATA or raw text: its end
    "/title "sv,
    "/script "sv,
    "/style "sv,
    "textarea "sv,  // after "</" there
    "title "sv,
    "script "sv,
    "style "sv,
    "javascript:alert(1)"sv,  // a URL's start
    "vbscript:x"sv,
};

// Then .X takes these as they are, plain enough for the escapers that keep only letters and
// spaces: the end of a style sheet as a CSS value keeps it ("</{{.X}}>"). A scheme that the
// template's own text completes around a value ("java{{.X}}", "{{.X}}:alert(1)") is not
// tried: the URL filter, as the language's, judges the value alone.
constexpr std::array kPlainTexts = {"style x"sv};

// Trusted markup goes into HTML text raw, so both kinds have the same elements and attributes;
// the hostile one's quotes break any other context it would be inserted in unescaped.
constexpr std::string_view kHostileMarkup = "<b title='\"'>'m\"</b>";
constexpr std::string_view kNeutralMarkup = "<b title=\"x\">m</b>";

// Small containers (at most three entries) keep the pages of nested loops small. Numbers are the
// same in both kinds of data, so comparisons of them decide alike.
tmpl::Value hostileData(std::string xText) {
  using tmpl::Value;
  const Value x(std::move(xText));
  const Value markup{tmpl::Markup(std::string(kHostileMarkup))};
  const Value item(tmpl::Map{{"a", Value("\x02<script>alert(1)</script>\x02<!--")},
                             {"m", markup},
                             {"n", Value(0.5)},
                             {"u", Value("javascript:alert(1)//\x02<' onmouseover='x")}});
  const Value rec(tmpl::Record{{"ID", Value(-1)},
                               {"Title", Value(std::string("\x02<\xE2\x80\xA8\xFF\0", 7))},
                               {"Body", markup}});
  return Value(tmpl::Map{{"X", x},
                         {"a", Value(std::string(kTail))},
                         {"i", item},
                         {"l", Value(tmpl::List{x, item, rec})},
                         {"m", markup},
                         {"n", Value(-1)},
                         {"r", rec}});
}

// The same shape with every text "x y" and the harmless markup. The space makes it no name, as
// no hostile text is one: where a value must be a name (<input {{.}}>, <h{{.}}>), both become
// the filter's placeholder.
tmpl::Value neutralOf(const tmpl::Value& v) {
  using Kind = tmpl::Value::Kind;
  switch (v.GetKind()) {
    case Kind::kText:
      return tmpl::Value("x y");
    case Kind::kMarkup:
      return tmpl::Value(tmpl::Markup(std::string(kNeutralMarkup)));
    case Kind::kList: {
      tmpl::List list;
      for (const tmpl::Value& e : v.AsList()) list.push_back(neutralOf(e));
      return tmpl::Value(std::move(list));
    }
    case Kind::kMap: {
      tmpl::Map map;
      for (const auto& [key, e] : v.AsMap()) map.emplace(key, neutralOf(e));
      return tmpl::Value(std::move(map));
    }
    case Kind::kRecord: {
      std::vector<tmpl::Record::Field> fields;
      for (const auto& [name, e] : v.AsRecord().Fields()) fields.emplace_back(name, neutralOf(e));
      return tmpl::Value(tmpl::Record(std::move(fields)));
    }
    default:
      return v;
  }
}

// Templates are trusted input; this bound only keeps the fuzzer from building pages whose size
// grows exponentially with the number of loops and calls.
bool tooManyRepeaters(std::string_view s) {
  int n = 0;
  for (std::string_view word : {"range", "template", "block"}) {
    for (std::size_t i = s.find(word); i != std::string_view::npos; i = s.find(word, i + 1)) ++n;
  }
  return n > 4;
}

bool containsIgnoringCase(std::string_view s, std::string_view lowerWord) {
  for (std::size_t i = 0; i + lowerWord.size() <= s.size(); ++i) {
    if (tmpl::chars::EqualsIgnoreCase(s.substr(i, lowerWord.size()), lowerWord)) return true;
  }
  return false;
}

// Whether the template writes an element with raw text content (style, script, title, textarea)
// where it may stand inside SVG, MathML or a select. Browsers read markup there; the engine, as
// the language does, reads raw text, so its reading of such a template is not the browser's.
bool mayWriteRawTextInForeignContent(std::string_view s) {
  const bool foreign = containsIgnoringCase(s, "<svg") || containsIgnoringCase(s, "<math") ||
                       containsIgnoringCase(s, "<select");
  return foreign && (containsIgnoringCase(s, "<style") || containsIgnoringCase(s, "<script") ||
                     containsIgnoringCase(s, "<title") || containsIgnoringCase(s, "<textarea"));
}

bool isWordChar(char c) { return tmpl::chars::IsAsciiAlnum(c) || c == '_'; }

// Whether an action calls a function whose result depends on the text of a value (its length,
// its bytes, its order), so that different texts may take different branches.
bool comparesTexts(std::string_view s) {
  static constexpr std::array kFunctions = {"eq"sv, "ne"sv, "lt"sv,  "le"sv,
                                            "gt"sv, "ge"sv, "len"sv, "index"sv};
  for (std::size_t open = s.find("{{"); open != std::string_view::npos;
       open = s.find("{{", open + 2)) {
    const std::size_t close = s.find("}}", open + 2);
    const std::string_view action = s.substr(open + 2, close - open - 2);
    for (std::size_t i = 0; i < action.size();) {
      std::size_t j = i;
      while (j < action.size() && isWordChar(action[j])) ++j;
      for (std::string_view f : kFunctions) {
        if (action.substr(i, j - i) == f) return true;
      }
      i = j + 1;
    }
    if (close == std::string_view::npos) break;
  }
  return false;
}

// As a browser reads a URL's scheme: leading spaces and controls skipped, tabs and newlines
// dropped anywhere, any case.
bool runsScript(std::string_view url) {
  std::string scheme;
  for (char c : url) {
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (scheme.empty() && static_cast<unsigned char>(c) <= ' ') continue;
    if (c == ':') return scheme == "javascript" || scheme == "vbscript";
    if (scheme.size() == 10) return false;
    scheme += tmpl::chars::AsciiLower(c);
  }
  return false;
}

bool isLinkAttribute(std::string_view name) {
  return name == "href" || name == "src" || name == "action" || name == "formaction" ||
         name == "data";
}

std::string markupOf(std::string_view page);

void appendElement(const GumboElement& element, std::string& walk) {
  walk += '<';
  if (element.tag != GUMBO_TAG_UNKNOWN) {
    walk += gumbo_normalized_tagname(element.tag);
  } else {
    GumboStringPiece name = element.original_tag;
    gumbo_tag_from_original_text(&name);
    for (std::size_t i = 0; i < name.length; ++i) {
      const char c = name.data[i];
      walk += tmpl::chars::AsciiLower(c);
    }
  }
  for (unsigned i = 0; i < element.attributes.length; ++i) {
    const auto& attribute = *static_cast<const GumboAttribute*>(element.attributes.data[i]);
    // Gumbo drops a NUL that starts an attribute's name (its source text begins after it),
    // where a browser puts U+FFFD: such a name is none that a browser reads a link from. The
    // tag's name always stands before it in the page.
    const bool nul = attribute.original_name.data[-1] == '\0';
    walk.append(nul ? " \xEF\xBF\xBD" : " ").append(attribute.name);
    if (!nul && isLinkAttribute(attribute.name) && runsScript(attribute.value)) {
      walk += "=javascript:";
    }
    // A frame's whole document.
    if (std::string_view(attribute.name) == "srcdoc") {
      walk += "={" + markupOf(attribute.value) + "}";
    }
  }
  walk += '>';
}

// The page's doctype, elements with their attribute names, comments and CDATA sections in
// document order, each element's content followed by "</>".
std::string markupOf(std::string_view page) {
  static const GumboOptions kOptions = [] {
    GumboOptions o = kGumboDefaultOptions;
    o.max_errors = 0;
    return o;
  }();
  GumboOutput* output = gumbo_parse_with_options(&kOptions, page.data(), page.size());
  const GumboDocument& document = output->document->v.document;
  std::string walk = document.has_doctype ? "<!doctype>" : "";
  struct Level {
    const GumboVector* nodes;
    unsigned next;
  };
  // Explicit, as the elements of a fuzzed page nest deeper than the stack allows recursion.
  std::vector<Level> levels{{&document.children, 0}};
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.nodes->length) {
      levels.pop_back();
      if (!levels.empty()) walk += "</>";
      continue;
    }
    const auto& node = *static_cast<const GumboNode*>(level.nodes->data[level.next++]);
    if (node.type == GUMBO_NODE_ELEMENT || node.type == GUMBO_NODE_TEMPLATE) {
      appendElement(node.v.element, walk);
      levels.push_back({&node.v.element.children, 0});
    } else if (node.type == GUMBO_NODE_COMMENT) {
      walk += "<!-->";
    } else if (node.type == GUMBO_NODE_CDATA) {
      walk += "<![CDATA[>";
    }
  }
  gumbo_destroy_output(&kOptions, output);
  return walk;
}

// Reports the pages and their markup, and the start of .X up to kTail.
[[noreturn]] void finding(const char* what, const tmpl::Value& data, const std::string& hostile,
                          const std::string& neutral) {
  const std::string_view x = data.AsMap().find("X")->second.AsText();
  const std::string_view opening = x.substr(0, x.find(kTail));
  std::fprintf(stderr,
               "html_fuzz: %s, with .X = \"%.*s\"%s\n hostile page: %s\n hostile markup: %s\n"
               " neutral page: %s\n neutral markup: %s\n",
               what, static_cast<int>(opening.size()), opening.data(),
               opening.size() < x.size() ? " + tail" : "", hostile.c_str(),
               markupOf(hostile).c_str(), neutral.c_str(), markupOf(neutral).c_str());
  std::abort();
}

// Pages above this size are only checked for the marker: parsing them would slow the fuzzer
// down more than they add.
constexpr std::size_t kMaxComparedPage = 1 << 14;

struct Data {
  std::vector<tmpl::Value> hostile;  // one per opening, then per plain text
  tmpl::Value neutral;
};

const Data& data() {
  static const Data kD = [] {
    Data made;
    for (std::string_view opening : kOpenings) {
      made.hostile.push_back(hostileData(std::string(opening) + std::string(kTail)));
    }
    for (std::string_view text : kPlainTexts) {
      made.hostile.push_back(hostileData(std::string(text)));
    }
    made.neutral = neutralOf(made.hostile.front());
    return made;
  }();
  return kD;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 2048) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (tooManyRepeaters(text)) return 0;
  const tmpl::SourceFile file{"f.html", text};
  auto set = html::TemplateSet::Parse({&file, 1});
  if (!set) return 0;
  const Data& values = ::data();
  const bool templateHasMarker = text.find('\x02') != std::string::npos;
  const bool compare = !comparesTexts(text) && !mayWriteRawTextInForeignContent(text);
  for (std::string_view name : {"f.html", "a", "b"}) {
    std::string neutral;
    const bool neutralRenders =
        compare && set->Render(name, values.neutral, neutral) && neutral.size() <= kMaxComparedPage;
    const std::string neutralMarkup = neutralRenders ? markupOf(neutral) : "";
    for (std::size_t i = 0; i < values.hostile.size(); ++i) {
      std::string out;
      if (!set->Render(name, values.hostile[i], out)) continue;
      if (!templateHasMarker && out.find(kMarker) != std::string::npos) {
        finding("a value's \"<\" got through unescaped", values.hostile[i], out, neutral);
      }
      if (neutralRenders && out.size() <= 4 * kMaxComparedPage && markupOf(out) != neutralMarkup) {
        finding("a value changed the page's markup", values.hostile[i], out, neutral);
      }
    }
  }
  return 0;
}
