// Each escaper's exact output: tables of input and output for the public functions, the chain
// runner with hand-made plans, and a value printed into each kind of place in a page.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "html/internal/emit.h"
#include "html/internal/escape.h"
#include "html/internal/test_util.h"
#include "template/time/time_value.h"

namespace html {
namespace {

using namespace std::string_literals;
using testing::RenderOne;

// Both fields are std::string so that a row can hold a NUL byte: "a\0b"s keeps all three bytes,
// while the same literal without the suffix would be read only up to the NUL.
struct Row {
  std::string in;
  std::string want;
};

using Escape = void (*)(std::string_view, std::string&);

// Every escaper appends: what `out` held before stays.
void expectRows(Escape escape, const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    // The marker makes an escaper that clears or assigns `out` fail on every row, even the empty
    // one.
    std::string out = "|";
    escape(r.in, out);
    EXPECT_EQ(out, "|" + r.want) << "input: " << r.in;
  }
}

// The quotes and the plus sign are written as decimal references, + as &#43;. Tab, newline, = and
// the backquote stay, unlike in an unquoted attribute.
TEST(Escaper, Text) {
  expectRows(EscapeText, {
                             {"<b>\"x\" & 'y' + z</b>",
                              "&lt;b&gt;&#34;x&#34; &amp; &#39;y&#39; &#43; z&lt;/b&gt;"},
                             {"a\0b"s, "a\uFFFDb"},
                             {"\t\n=`", "\t\n=`"},
                             {"čćž", "čćž"},
                             {"a\xFF\xC3(b", "a\xFF\xC3(b"},  // copied, as Go copies them
                             {"", ""},
                         });
}

// Entities in markup count as already written: &amp; stays as it is and does not become &amp;amp;.
// The angle brackets are escaped, because tags have no meaning inside such an element.
TEST(Escaper, MarkupInRcdataKeepsEntities) {
  expectRows(EscapeMarkupInRcdata, {
                                       {"<b>x</b> &amp;", "&lt;b&gt;x&lt;/b&gt; &amp;"},
                                       {"a+b \"q\" 'r'", "a&#43;b &#34;q&#34; &#39;r&#39;"},
                                   });
}

// Tags are removed and the text between them stays. Script and style go with their contents, while
// title and textarea leave their text. A > inside a quoted attribute value does not end the tag. A
// tag that is never closed takes the rest of the input with it, but a < with no tag name after it,
// as in "I <3", is text and is escaped.
TEST(Escaper, MarkupInAttrIsItsText) {
  expectRows(EscapeMarkupInAttr,
             {
                 {"<b>x</b> &amp;", "x &amp;"},
                 {"<b>&iexcl;Hi!</b> <script>alert('<b>')</script>", "&iexcl;Hi! "},
                 {"<div title=\"1>2\">a</div><p class='x>'>b", "ab"},
                 {"<a b=c>d<br/>e", "de"},
                 {"<!-- <b>c</b> -->x<STYLE>p{}</Style >y", "xy"},
                 {"<title>T</title>x<textarea>a<b</textarea>c", "Txac"},
                 {"<i>\"1+1\"</i>", "&#34;1&#43;1&#34;"},
                 {"I <3 Ponies! x<", "I &lt;3 Ponies! x&lt;"},  // no tag: unchanged
                 {"a<b c=\"never closed", "a"},
                 {"a<b \"q\">not html", "a"},
                 {"</>x", "&lt;/&gt;x"},
             });
}

// Without quotes a value ends at whitespace or >, so whitespace has to be written as references
// here too.
TEST(Escaper, UnquotedAttr) {
  // false: the input is plain text and nothing is stripped. Each invalid byte gives its own
  // &#xfffd;. U+FDD0, a noncharacter, becomes a reference, while U+FDCF just below it is copied.
  // Empty input gives the filler word, since a browser would otherwise take the text after the =
  // as the value.
  expectRows([](std::string_view s, std::string& out) { EscapeUnquotedAttr(s, false, out); },
             {
                 {"a b\tc\nd=e`f", "a&#32;b&#9;c&#10;d&#61;e&#96;f"},
                 {"\v\f\r", "&#11;&#12;&#13;"},
                 {"<&'\"+>", "&lt;&amp;&#39;&#34;&#43;&gt;"},
                 {"\0"s, "&#xfffd;"},
                 {"a\xFF\xC3(b", "a&#xfffd;&#xfffd;(b"},
                 {"\uFDD0\uFFFE\uFFFD\uFDCF", "&#xfdd0;&#xfffe;&#xfffd;\uFDCF"},
                 {"", "ZgotmplZ"},
             });
  // true: the input is markup, so its tags are dropped and its entities kept. Markup that is empty
  // only once its tags are gone gives nothing, not the filler.
  expectRows([](std::string_view s, std::string& out) { EscapeUnquotedAttr(s, true, out); },
             {
                 {"<b>x y</b> &amp;", "x&#32;y&#32;&amp;"},
                 {"<b></b>", ""},
                 {"", "ZgotmplZ"},
             });
}

// Names that carry script, style or a URL are refused, since their values would need other
// escaping than plain text. A data- prefix does not hide what follows: data-src fails like src,
// while data-id passes. A name that passes is written in lower case.
TEST(Escaper, AttrName) {
  expectRows(FilterAttrName, {
                                 {"checked", "checked"},
                                 {"DISABLED", "disabled"},
                                 {"data-id", "data-id"},
                                 {"aria-label", "aria-label"},
                                 {"title", "title"},
                                 {"srclang", "srclang"},
                                 {"", "ZgotmplZ"},
                                 {"onclick", "ZgotmplZ"},
                                 {"OnLoad", "ZgotmplZ"},
                                 {"style", "ZgotmplZ"},
                                 {"href", "ZgotmplZ"},
                                 {"src", "ZgotmplZ"},
                                 {"srcset", "ZgotmplZ"},
                                 {"data-src", "ZgotmplZ"},
                                 {"data-onx", "ZgotmplZ"},
                                 {"myurl", "ZgotmplZ"},
                                 {"formaction", "ZgotmplZ"},
                                 {"type", "ZgotmplZ"},
                                 {"value", "ZgotmplZ"},
                                 {"http-equiv", "ZgotmplZ"},
                                 {"to", "ZgotmplZ"},
                                 {"values", "ZgotmplZ"},
                                 {"a b", "ZgotmplZ"},
                                 {"a=b", "ZgotmplZ"},
                                 {"xlink:title", "ZgotmplZ"},
                                 {"tïtle", "ZgotmplZ"},
                             });
  // After the template's text of the name's start, the whole name is judged.
  const struct {
    std::string before;
    Row row;
  } parts[] = {
      {"data-", {"ID", "id"}},          {"h", {"eight", "eight"}},   {"h", {"ref", "ZgotmplZ"}},
      {"O", {"nClick", "ZgotmplZ"}},    {"s", {"tyle", "ZgotmplZ"}}, {"data-", {"src", "ZgotmplZ"}},
      {"http-", {"equiv", "ZgotmplZ"}}, {"data-", {"", "ZgotmplZ"}}, {"data-", {"a:b", "ZgotmplZ"}},
  };
  for (const auto& [before, row] : parts) {
    // The start of the name is an argument and is not read from `out`, so only the value's own
    // part is expected: data- with ID writes id. The same h passes with eight and fails with ref,
    // because height and href are judged.
    std::string out;
    FilterAttrNameAfter(before, row.in, out);
    EXPECT_EQ(out, row.want) << before << " " << row.in;
  }
}

// What stands before the first colon counts as a scheme unless a slash comes earlier, so a/b:c
// passes as a path. A ? or # before the colon does not help: ?q=a:b is refused. What passes is
// copied unchanged, as encoding is left to the normalizer.
TEST(Escaper, UrlFilter) {
  expectRows(FilterUrl, {
                            {"http://example.com/", "http://example.com/"},
                            {"HTTPS://x", "HTTPS://x"},
                            {"mailto:a@b.c", "mailto:a@b.c"},
                            {"tel:+385 1", "tel:+385 1"},
                            {"/a:b", "/a:b"},
                            {"a/b:c", "a/b:c"},
                            {"", ""},
                            {"javascript:alert(1)", "#ZgotmplZ"},
                            {"JavaScript:x", "#ZgotmplZ"},
                            {" javascript:x", "#ZgotmplZ"},
                            {"data:text/html,x", "#ZgotmplZ"},
                            {"ftp://x", "#ZgotmplZ"},
                            {"?q=a:b", "#ZgotmplZ"},
                            {"#a:b", "#ZgotmplZ"},
                            {":x", "#ZgotmplZ"},
                        });
}

// The input is a whole URL, so delimiters such as / and & stay, but quotes and parentheses are
// encoded. A % stays only before two hex digits: %41 is copied, while %4 becomes %254.
TEST(Escaper, UrlNormalizer) {
  expectRows(EscapeUrl,
             {
                 {"/a b/č?x=\"1\"&y='2'#(f)", "/a%20b/%c4%8d?x=%221%22&y=%272%27#%28f%29"},
                 {"!#$&*+,/:;=?@[]-._~", "!#$&*+,/:;=?@[]-._~"},
                 {"<>\\^`{|}", "%3c%3e%5c%5e%60%7b%7c%7d"},
                 {"\x7f\x01\xFF", "%7f%01%ff"},
                 {"%41%4a", "%41%4a"},
                 {"100%", "100%25"},
                 {"%4", "%254"},
                 {"%zz", "%25zz"},
             });
}

// The input is one piece of a URL, so delimiters are encoded as well. So is the %: %41 becomes
// %2541, which decodes to the text that was given.
TEST(Escaper, UrlEscaper) {
  expectRows(EscapeUrlComponent, {
                                     {"a b&c=d/e?f#g+h", "a%20b%26c%3dd%2fe%3ff%23g%2bh"},
                                     {"-._~AZaz09", "-._~AZaz09"},
                                     {"%41", "%2541"},
                                     {"č", "%c4%8d"},
                                 });
}

// Candidates are split at commas and judged alone, so a bad one is replaced and its neighbours
// survive. What follows the URL must be letters and digits: 100w passes, 1.5x fails on its dot,
// and "/a b.png 1x" fails because b.png lands in that place.
TEST(Escaper, Srcset) {
  expectRows(EscapeSrcset, {
                               {"/a.png 1x, /b.png 2x", "/a.png 1x, /b.png 2x"},
                               {"/a.png 100w,/b.png", "/a.png 100w,/b.png"},
                               {"  /a(1).png  ", "  /a%281%29.png  "},
                               {"/č.png 2x", "/%c4%8d.png 2x"},
                               {"javascript:alert(1) 2x, /b.png", "#ZgotmplZ, /b.png"},
                               {"/a.png 1x, javascript:x", "/a.png 1x,#ZgotmplZ"},
                               {"/a b.png 1x", "#ZgotmplZ"},
                               {"/a.png 1.5x", "#ZgotmplZ"},
                               {"/a.png onerror=x", "#ZgotmplZ"},
                               {"", ""},
                           });
}

TEST(Escaper, AnimationValues) {
  // A single value is checked as a whole, so the semicolon in the URL is ordinary. Nothing is
  // percent-encoded, since the value may just as well be a colour.
  expectRows(EscapeAnimationValue, {
                                       {"javascript:alert(1)", "#ZgotmplZ"},
                                       {" JavaScript:x", "#ZgotmplZ"},
                                       {"rgb(1,2,3)", "rgb(1,2,3)"},
                                       {"https://e.com/a;b", "https://e.com/a;b"},
                                   });
  // A list is split at semicolons and each item is checked alone; the filler replaces the refused
  // item together with the spaces around it.
  expectRows(EscapeAnimationValues,
             {
                 {"/a; JavaScript:x ;https://e.com/", "/a;#ZgotmplZ;https://e.com/"},
                 {"0;1;0", "0;1;0"},
             });
}

TEST(Escaper, JsString) {
  // The lambda is needed because Escape takes two parameters, and a function pointer can't supply
  // EscapeJsString's default third one.
  expectRows(
      [](std::string_view s, std::string& out) { EscapeJsString(s, out); },
      {
          {"\"'&<>+/\\`", "\\u0022\\u0027\\u0026\\u003c\\u003e\\u002b\\/\\\\\\u0060"},
          {"\0\x01\b\t\n\v\f\r\x1f\x7f"s, "\\u0000\\u0001\\u0008\\t\\n\\u000b\\f\\r\\u001f\x7f"},
          {"a\u2028b\u2029c", "a\\u2028b\\u2029c"},
          {"${x} = č\xFF", "${x} = č\xFF"},
          {"\xE2\xE2\x80\xA8", "\xE2\\u2028"},
      });
  // The third argument adds the rules of a template literal: $, { and } are escaped too, so that
  // data can't open a substitution. The table above copies ${x} unchanged.
  expectRows([](std::string_view s, std::string& out) { EscapeJsString(s, out, true); },
             {
                 {"${a}`", "\\u0024\\u007ba\\u007d\\u0060"},
                 {"'\n", "\\u0027\\n"},
             });
}

TEST(Escaper, JsRegexp) {
  expectRows(EscapeJsRegexp, {
                                 {"", "(?:)"},
                                 {"a.b*c", "a\\.b\\*c"},
                                 {"$()*-.?[]^{|}", "\\$\\(\\)\\*\\-\\.\\?\\[\\]\\^\\{\\|\\}"},
                                 {"+/\\`\"", "\\u002b\\/\\\\`\\u0022"},
                                 {"</script>\n", "\\u003c\\/script\\u003e\\n"},
                             });
}

// CSS escapes are decoded first, and the decoded text is both judged and written, so \3c is
// refused as < and \65 xpression as expression. The keyword check also ignores case and hyphens.
TEST(Escaper, CssValue) {
  // An escape takes one whitespace after it, with CRLF counting as one: \72 ed gives red. Digits
  // are read only while the number stays within U+10FFFF, so \110000 stops at U+11000 and its last
  // 0 is text.
  expectRows(FilterCssValue, {
                                 {"red", "red"},
                                 {"0 auto -1.5em", "0 auto -1.5em"},
                                 {"#fff", "#fff"},
                                 {"10px, 50% !important", "10px, 50% !important"},
                                 {"čćž", "čćž"},
                                 {"", ""},
                                 {"\\72 ed", "red"},
                                 {"\\41\r\nB", "AB"},
                                 {"a\\", "a"},
                                 {"\\d800", "\uFFFD"},
                                 {"\\110000",
                                  "\U00011000"
                                  "0"},
                                 {"rgb(1,2,3)", "ZgotmplZ"},
                                 {"a;b", "ZgotmplZ"},
                                 {"a/b", "ZgotmplZ"},
                                 {"@import", "ZgotmplZ"},
                                 {"\"x\"", "ZgotmplZ"},
                                 {"<", "ZgotmplZ"},
                                 {">", "ZgotmplZ"},
                                 {"`", "ZgotmplZ"},
                                 {"a{b}", "ZgotmplZ"},
                                 {"[x]", "ZgotmplZ"},
                                 {"a\0"s, "ZgotmplZ"},
                                 {"--x", "ZgotmplZ"},
                                 {"-x -y", "-x -y"},
                                 {"eXpReSsIoN", "ZgotmplZ"},
                                 {"ex-pres-sion", "ZgotmplZ"},
                                 {"-moz-binding", "ZgotmplZ"},
                                 {"\\65 xpression", "ZgotmplZ"},
                                 {"\\3c", "ZgotmplZ"},
                                 {"\\\\", "ZgotmplZ"},
                                 {"\\0", "ZgotmplZ"},
                             });
}

// An escape gets a space after it when the next input character is a hex digit or whitespace, or
// when the input ends; without it that character would be read as part of the escape. So a colon
// before a gives \3a and a space, before g just \3a, and before a space two spaces, one of them
// the text's own.
TEST(Escaper, CssString) {
  expectRows(EscapeCssString, {
                                  {"a\"b</style>", "a\\22 b\\3c\\2fstyle\\3e "},
                                  {"\t\n\f\r\0"s, "\\9 \\a \\c \\d\\0 "},
                                  {"&'();:+{}", "\\26\\27\\28\\29\\3b\\3a\\2b\\7b\\7d "},
                                  {":a :g : ", "\\3a a \\3ag \\3a  "},
                                  {"\\a", "\\\\a"},
                                  {"a b\x01\x7f č\xFF", "a b\x01\x7f č\xFF"},
                              });
}

// The offset is stored beside the instant and does not shift it: 11h with an offset of 1h is noon
// on the local clock.
Time timeAt(std::chrono::sys_days day, std::chrono::nanoseconds sinceMidnightUtc,
            std::chrono::seconds offset) {
  return Time{
      .instant = day + sinceMidnightUtc, .offset = offset, .location = Location::Kind::kFixed};
}

std::string jsValue(const Value& v) {
  std::string out;
  AppendJsValue(v, out);
  return out;
}

// Numbers, booleans and null get a space on each side at the top level, so that they can't join a
// neighbouring token: -1 after a minus sign would otherwise read as a decrement. Inside lists and
// maps they are bare. A single infinity turns the whole list into null.
TEST(Escaper, JsValue) {
  using namespace std::chrono;
  const double inf = std::numeric_limits<double>::infinity();
  const Time leap = timeAt(sys_days{2024y / 2 / 29}, 11h + 500ms, 1h);
  // Built with the time formatter itself, so the rows that use it check quoting and nesting, not
  // the time format.
  const std::string leapJson = [&] {
    std::string text;
    tmpl::detail::AppendTimeRfc3339(leap, text);
    return "\"" + text + "\"";
  }();
  // A Month is its name at the top level and its number inside a list; Duration and Location also
  // have two forms. Map keys come out sorted, while a Record keeps its field order. Exponents
  // begin below 0.000001 and at 1e21.
  const struct {
    Value in;
    std::string want;
  } rows[] = {
      {42, " 42 "},
      {-1, " -1 "},
      {true, " true "},
      {Value(), " null "},
      {1.5, " 1.5 "},
      {0.1, " 0.1 "},
      {0.000001, " 0.000001 "},
      {1e-7, " 1e-7 "},
      {-2.5e-7, " -2.5e-7 "},
      {5e-324, " 5e-324 "},
      {123456789.0, " 123456789 "},
      {1e20, " 100000000000000000000 "},
      {1.2345678901234568e20, " 123456789012345680000 "},
      {1e21, " 1e+21 "},
      {1e100, " 1e+100 "},
      {-0.0, " 0 "},
      {std::nan(""), " /* json: unsupported value: NaN */null "},
      {inf, " /* json: unsupported value: +Inf */null "},
      {List{Value(1), Value(-inf)}, " /* json: unsupported value: -Inf */null "},
      {"</script>", "\"\\u003c/script\\u003e\""},
      {"a'b\"c\\d&", "\"a'b\\\"c\\\\d\\u0026\""},
      {"\t\n\r\b\f\x01\x7f", "\"\\t\\n\\r\\u0008\\u000c\\u0001\x7f\""},
      {"\u2028\u2029 č", "\"\\u2028\\u2029 č\""},
      {"a\xFF\xC3(b", "\"a\\ufffd\\ufffd(b\""},
      {Markup("<b>"), "\"\\u003cb\\u003e\""},
      {Month{12}, "\"December\""},
      {Weekday{2}, "\"Tuesday\""},
      {List{Value(Month{12}), Value(Weekday{2})}, "[12,2]"},
      {Duration{1'500'000'000}, "\"1.5s\""},
      {Location{}, "\"UTC\""},
      {List{Value(Duration{5}), Value(Location{})}, "[5,{}]"},
      {List{Value(true), Value(1.5), Value(), Value(Map{{"k", Value("<")}})},
       "[true,1.5,null,{\"k\":\"\\u003c\"}]"},
      {Map{{"b", Value(1)}, {"a", Value("x")}}, "{\"a\":\"x\",\"b\":1}"},
      {Record{{"Title", Value("T")}, {"N", Value(2)}}, "{\"Title\":\"T\",\"N\":2}"},
      {List{}, "[]"},
      {Map{}, "{}"},
      {leap, leapJson},
      {List{Value(leap)}, "[" + leapJson + "]"},
  };
  for (const auto& r : rows) EXPECT_EQ(jsValue(r.in), r.want) << r.want;
}

// The escapers look at their input sixteen bytes at a time: a byte to escape is found wherever
// it falls, first, last, next to another, across a chunk's end, between multi-byte characters.
TEST(Escaper, EscapesAtEveryPlaceInARun) {
  const auto jsString = [](std::string_view s, std::string& out) { EscapeJsString(s, out); };
  const auto json = [](std::string_view s, std::string& out) { out += jsValue(Value(s)); };
  // The defaults fit escapers that copy č and add no quotes. The URL rows override `wideWritten`
  // because they percent-encode both of its bytes.
  const struct {
    Escape escape;
    std::string special;
    std::string written;
    std::string quote = "";  // around the whole output
    std::string wide = "č";  // a multi-byte character and how it is written
    std::string wideWritten = "č";
  } cases[] = {
      {EscapeText, "<", "&lt;"},
      {EscapeText, "\0"s, "\uFFFD"},
      {EscapeMarkupInRcdata, "'", "&#39;"},
      {jsString, "\x1f", "\\u001f"},
      {jsString, "\u2028", "\\u2028"},
      {EscapeJsRegexp, "?", "\\?"},
      {json, "&", "\\u0026", "\""},
      {json, "\xFF", "\\ufffd", "\""},
      {EscapeUrl, " ", "%20", "", "č", "%c4%8d"},
      {EscapeUrlComponent, "/", "%2f", "", "č", "%c4%8d"},
  };
  for (const auto& c : cases) {
    // Up to 33 letters move the special character past two chunk ends: after 15 it is the last
    // byte of the first chunk, after 16 the first of the second.
    for (std::size_t before = 0; before <= 33; ++before) {
      const std::string a(before, 'a');
      const std::string b(20, 'b');
      // In the second row, 15 letters put the two bytes of the first č on either side of a chunk
      // end. In the third, no letters at all leave two special characters side by side.
      const std::vector<Row> rows = {
          {a + c.special, a + c.written},
          {a + c.wide + c.special + c.special + c.wide + b,
           a + c.wideWritten + c.written + c.written + c.wideWritten + b},
          {c.special + a + c.special, c.written + a + c.written},
      };
      for (const Row& r : rows) {
        std::string out;
        c.escape(r.in, out);
        EXPECT_EQ(out, c.quote + r.want + c.quote) << "input: " << r.in;
      }
    }
  }
}

// The chain runner: the first escaper sees the value, each other the text before it.
TEST(Escaper, ChainsOfEscapers) {
  using detail::Escaper;
  const auto plan = [](std::initializer_list<Escaper> chain, bool addQuotes = false) {
    detail::PrintPlan p;
    // Reset so that the chain holds just the escapers the row lists, whatever a default plan
    // starts with.
    p.count = 0;
    for (Escaper e : chain) p.Append(e);
    p.addQuotes = addQuotes;
    return p;
  };
  // One row traced: a"b becomes a quoted JSON string with \" inside, then the attribute escaper
  // writes each of its three quotes as &#34;. Null prints nothing through kHtml, but a visible
  // text through kHtmlFunc.
  const struct {
    detail::PrintPlan plan;
    Value value;
    std::string want;
  } rows[] = {
      {plan({Escaper::kHtml}), Markup("<b>x</b>"), "<b>x</b>"},
      {plan({Escaper::kHtml}), 1.5, "1.5"},
      {plan({Escaper::kHtml}), Value(), ""},
      {plan({Escaper::kRcdata}), Markup("<b>&amp;</b>"), "&lt;b&gt;&amp;&lt;/b&gt;"},
      {plan({Escaper::kAttr}, true), Markup("<b>&amp;</b>"), "\"&amp;\""},
      {plan({Escaper::kAttr}, true), "", "\"\""},
      {plan({Escaper::kUrlFilter, Escaper::kUrlNormalizer, Escaper::kAttr}), "/a b?c&d",
       "/a%20b?c&amp;d"},
      {plan({Escaper::kUrlFilter, Escaper::kUrlNormalizer, Escaper::kAttr}), Markup("<b>"),
       "%3cb%3e"},
      {plan({Escaper::kUrlNormalizer, Escaper::kUnquotedAttr}), "", "ZgotmplZ"},
      {plan({Escaper::kJsString, Escaper::kAttr}), Markup("'<b>"), "\\u0027\\u003cb\\u003e"},
      {plan({Escaper::kJsValue, Escaper::kAttr}), "a\"b", "&#34;a\\&#34;b&#34;"},
      {plan({Escaper::kCssValue, Escaper::kUnquotedAttr}), "0 auto", "0&#32;auto"},
      {plan({Escaper::kComment}), "x", ""},
      {plan({Escaper::kAttrName}), "Checked", "checked"},
      {plan({Escaper::kHtmlFunc}), Markup("<b>"), "&lt;b&gt;"},
      {plan({Escaper::kHtmlFunc}), Value(), "&lt;no value&gt;"},
  };
  for (const auto& r : rows) {
    std::string out = "|";
    detail::Emitter(out).Print(r.plan, r.value);
    EXPECT_EQ(out, "|" + r.want) << r.want;
  }
}

// A value printed into each kind of place a page has.
TEST(Escaper, InPages) {
  // Here the place in the template decides the escapers. When the action is the whole unquoted
  // title, quotes are added and "a b" keeps its space. After a literal x no quotes can be added,
  // so the space becomes &#32; and an empty value gives the filler.
  const struct {
    std::string tpl;
    Value value;
    std::string want;
  } rows[] = {
      {"<p>{{.}}</p>", "a+b <c>", "<p>a&#43;b &lt;c&gt;</p>"},
      {"<p>{{.}}</p>", Markup("<b>x</b>"), "<p><b>x</b></p>"},
      {"<p>{{.}}</p>", List{Value(1), Value("<")}, "<p>[1 &lt;]</p>"},
      {"<title>{{.}}</title>", Markup("<b>x</b> &amp;"),
       "<title>&lt;b&gt;x&lt;/b&gt; &amp;</title>"},
      {"<a title=\"{{.}}\">", Markup("<b>x</b> &amp;"), "<a title=\"x &amp;\">"},
      {"<a title=\"{{.}}\">", "\"'&+", "<a title=\"&#34;&#39;&amp;&#43;\">"},
      {"<a title={{.}}>", Markup("<i>a b</i>"), "<a title=\"a b\">"},
      {"<a title=x{{.}}>", "a b", "<a title=xa&#32;b>"},
      {"<a title=x{{.}}>", "", "<a title=xZgotmplZ>"},
      {"<a href=\"{{.}}\">", "javascript:alert(1)", "<a href=\"#ZgotmplZ\">"},
      {"<a href=\"{{.}}\">", "http://x/?q=1+1&r=č",
       "<a href=\"http://x/?q=1&#43;1&amp;r=%c4%8d\">"},
      {"<a href=\"/x?q={{.}}\">", "a b&c=+", "<a href=\"/x?q=a%20b%26c%3d%2b\">"},
      {"<script>var a = {{.}};</script>", 42, "<script>var a =  42 ;</script>"},
      {"<script>var a = {{.}};</script>", Month{3}, "<script>var a = \"March\";</script>"},
      {"<script>var a = {{.}};</script>", Record{{"M", Value(Month{3})}},
       "<script>var a = {\"M\":3};</script>"},
      {"<script>var s = \"{{.}}\";</script>", "</script>\"",
       "<script>var s = \"\\u003c\\/script\\u003e\\u0022\";</script>"},
      {"<script>var r = /{{.}}/;</script>", "", "<script>var r = /(?:)/;</script>"},
      {"<script>var r = /{{.}}/;</script>", "a.b", "<script>var r = /a\\.b/;</script>"},
      {"<p style=\"color: {{.}}\">", "red", "<p style=\"color: red\">"},
      {"<p style=\"color: {{.}}\">", "expression(alert(1))", "<p style=\"color: ZgotmplZ\">"},
      {"<p style=\"font-family: '{{.}}'\">", "Times New Roman",
       "<p style=\"font-family: 'Times New Roman'\">"},
      {"<p style=\"font-family: '{{.}}'\">", "a'b&", "<p style=\"font-family: 'a\\27 b\\26 '\">"},
      {"<img srcset=\"{{.}}\">", "/a.png 1x, javascript:x 2x",
       "<img srcset=\"/a.png 1x,#ZgotmplZ\">"},
  };
  for (const auto& r : rows) EXPECT_EQ(RenderOne(r.tpl, r.value), r.want) << r.tpl;
}

}  // namespace
}  // namespace html
