/*
 * Checks the sanitizer through its public functions by comparing whole output strings, so an extra
 * or missing byte fails a test. Three tables of cases share one struct: hostile markup, allowed
 * formatting, and text without markup. Single tests follow for white space and NUL, and for inputs
 * too long to write out, which are built by repetition. Results are remembered per thread and the
 * refusal counter is shared by the process, so tests in one run are not fully isolated: a check on
 * the counter has to compare differences and use content not sanitized earlier.
 */
#include "sanitize/sanitize.h"

#include <gtest/gtest.h>

#include <string>

#include "sanitize/internal/test_util.h"

namespace sanitize {
namespace {

struct Case {
  // CaseName turns this into the test's name with '_' for other characters, so "data link" becomes
  // data_link. Names within one table must still differ after that, as GoogleTest rejects
  // duplicates.
  const char* name;
  // Filled from string literals, so it ends at the first NUL. Input containing a NUL needs a
  // std::string with an explicit length, as in NulIsDropped.
  std::string input;
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a parameter would be printed as the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// GoogleTest runs a fixture's TEST_Ps on the tables instantiated for that fixture, so a separate
// class, though empty, keeps these cases apart from the other tables.
class Hostile : public testing::TestWithParam<Case> {};

TEST_P(Hostile, OnlyHarmlessMarkupRemains) {
  EXPECT_EQ(ArticleContent(GetParam().input).Str(), GetParam().expected);
}

// A rejected link keeps its text, a rejected image leaves nothing. For "tab entity" the parser
// decodes &#x09; to a tab, CleanUrl removes it, IsLinkUrl sees "javascript:alert(1)" and fails,
// and "x" remains. In the CDATA case the parser is outside SVG and MathML, so it reads a comment
// that ends at the first '>', the one of <script>; the rest is text. In the nested form case the
// parser ignores the second <form>, so the single </form> closes the first and "t" survives.
INSTANTIATE_TEST_SUITE_P(
    SanitizePayloads, Hostile,
    testing::Values(
        Case{"script", "a<script>alert(1)</script>b", "ab"},
        Case{"script upper case", "a<SCRIPT SRC=//x.example/x.js></SCRIPT>b", "ab"},
        Case{"unclosed script", "a<script>alert(1)", "a"},
        Case{"style", "<style>body{background:url(javascript:x)}</style>t", "t"},
        Case{"iframe", "<iframe src=\"javascript:alert(1)\">fallback</iframe>t", "t"},
        Case{"object and embed", "<object data=x><embed src=x></object>t", "t"},
        Case{"svg onload", "<svg onload=alert(1)><text>x</text></svg>t", "t"},
        Case{"img onerror", "<img src=x onerror=alert(1)>t", "t"},
        Case{"img onerror with a good source",
             "<img src=\"https://i.example/a.png\" onerror=alert(1)>",
             "<img src=\"https://i.example/a.png\">"},
        Case{"javascript link", "<a href=\"javascript:alert(1)\">x</a>", "x"},
        Case{"javascript link, mixed case", "<a href=\"JaVaScRiPt:alert(1)\">x</a>", "x"},
        Case{"javascript link, leading space and controls",
             "<a href=\" \x01javascript:alert(1)\">x</a>", "x"},
        Case{"javascript link, tab entity", "<a href=\"java&#x09;script:alert(1)\">x</a>", "x"},
        Case{"javascript link, newline inside", "<a href=\"java\nscript:alert(1)\">x</a>", "x"},
        Case{"javascript link, carriage return inside", "<a href=\"java\rscript:alert(1)\">x</a>",
             "x"},
        Case{"javascript link, decimal entities", "<a href=\"&#106;&#97;vascript:alert(1)\">x</a>",
             "x"},
        Case{"javascript link, named colon", "<a href=\"javascript&colon;alert(1)\">x</a>", "x"},
        Case{"vbscript link", "<a href=\"vbscript:msgbox(1)\">x</a>", "x"},
        Case{"data link", "<a href=\"data:text/html,<script>alert(1)</script>\">x</a>", "x"},
        Case{"data image", "<img src=\"data:image/svg+xml,<svg onload=alert(1)>\">", ""},
        Case{"relative link", "<a href=\"/admin\">x</a>", "x"},
        Case{"style, onclick, srcset",
             "<p style=\"x:expression(alert(1))\" onclick=alert(1)>x</p>"
             "<img src=\"http://i.example/a\" srcset=\"javascript:x 1x\">",
             "<p>x</p><img src=\"http://i.example/a\">"},
        Case{"formaction", "<button formaction=javascript:alert(1)>go</button>t", "t"},
        Case{"form nested in form", "<form><form><input onfocus=alert(1) autofocus></form>t", "t"},
        Case{"comment", "a<!-- <script>alert(1)</script> -->b", "ab"},
        Case{"conditional comment", "a<!--[if IE]><script>alert(1)</script><![endif]-->b", "ab"},
        Case{"cdata outside foreign content", "a<![CDATA[<script>alert(1)</script>]]>b",
             "aalert(1)]]&gt;b"},
        Case{"mathml xlink", "<math><mi xlink:href=\"javascript:alert(1)\">x</mi></math>t", "t"},
        Case{"base", "<base href=\"https://evil.example/\">t", "t"},
        Case{"meta refresh", "<meta http-equiv=\"refresh\" content=\"0;url=javascript:x\">t", "t"},
        Case{"unclosed tags", "<p><b>bold<i>both", "<p><b>bold<i>both</i></b></p>"},
        Case{"unclosed attribute", "<a href=\"https://x.example/>t", ""},
        Case{"quote in link", "<a href='https://x.example/\"onmouseover=alert(1)'>t</a>",
             "<a href=\"https://x.example/&quot;onmouseover=alert(1)\" "
             "rel=\"nofollow noopener noreferrer\">t</a>"},
        Case{"escaped markup stays text", "&lt;script&gt;alert(1)&lt;/script&gt;",
             "&lt;script&gt;alert(1)&lt;/script&gt;"},
        Case{"noscript", "<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\">", ""},
        Case{"template", "<template><script>alert(1)</script></template>t", "t"},
        Case{"textarea", "<textarea><script>alert(1)</script></textarea>t", "t"},
        Case{"title", "<title><script>alert(1)</script></title>t", "t"}),
    test::CaseName<Case>);

class Formatting : public testing::TestWithParam<Case> {};

TEST_P(Formatting, IsKept) {
  EXPECT_EQ(ArticleContent(GetParam().input).Str(), GetParam().expected);
}

// Holds for the cases of this table, not for arbitrary input: unwrapping can leave a tree that
// HTML reads differently, and the fuzz test asks for a stable result only after two passes.
TEST_P(Formatting, SanitizingAgainChangesNothing) {
  const std::string once = ArticleContent(GetParam().input).Str();
  EXPECT_EQ(ArticleContent(once).Str(), once);
}

// Expected values differ from the input where the parser or the policy steps in. The parser adds
// <tbody> and missing end tags; "height=50%" fails IsDimension while "width=640" passes; the mail
// link loses its outer spaces but keeps its upper-case scheme. For <pre>, the parser drops the
// first of two line feeds, and the rebuilder writes one back because the remaining text starts
// with one. Otherwise another pass would lose a line.
INSTANTIATE_TEST_SUITE_P(
    SanitizeArticle, Formatting,
    testing::Values(
        Case{"paragraphs", "<p>One</p>\n<p>Two <em>and</em> <strong>three</strong></p>",
             "<p>One</p>\n<p>Two <em>and</em> <strong>three</strong></p>"},
        Case{"lists", "<ul><li>a<li>b</ul><ol><li>c</li></ol>",
             "<ul><li>a</li><li>b</li></ul><ol><li>c</li></ol>"},
        Case{"headings and quotes",
             "<h2>H</h2><h6>h</h6><blockquote cite=\"x\"><q>q</q> <cite>c</cite></blockquote>",
             "<h2>H</h2><h6>h</h6><blockquote><q>q</q> <cite>c</cite></blockquote>"},
        Case{
            "link", "<a href=\"https://klix.ba/a?b=1&amp;c=2\" target=_blank>x</a>",
            "<a href=\"https://klix.ba/a?b=1&amp;c=2\" rel=\"nofollow noopener noreferrer\">x</a>"},
        Case{"mail link, upper-case scheme, spaces around", "<a href=\" MAILTO:a@b.ba \">m</a>",
             "<a href=\"MAILTO:a@b.ba\" rel=\"nofollow noopener noreferrer\">m</a>"},
        Case{
            "image",
            "<img src=\"http://i.example/a.jpg\" alt='Sarajevo \"1984\"' width=640 "
            "height=50% class=x>",
            "<img src=\"http://i.example/a.jpg\" alt=\"Sarajevo &quot;1984&quot;\" width=\"640\">"},
        Case{"figure", "<figure><img src=https://i.example/a><figcaption>F</figcaption></figure>",
             "<figure><img src=\"https://i.example/a\"><figcaption>F</figcaption></figure>"},
        Case{"table", "<table><caption>C</caption><tr><th>h<td>d</table>",
             "<table><caption>C</caption><tbody><tr><th>h</th><td>d</td></tr></tbody></table>"},
        Case{"a table closes an open paragraph", "<p>a<table><tr><td>b</table>c",
             "<p>a</p><table><tbody><tr><td>b</td></tr></tbody></table>c"},
        Case{"code", "<pre><code>if (a &lt; b) {}</code></pre>",
             "<pre><code>if (a &lt; b) {}</code></pre>"},
        Case{"line feed the parser drops after pre", "<pre>\n\nx</pre>", "<pre>\n\nx</pre>"},
        Case{"inline",
             "<b>b</b><i>i</i><u>u</u><s>s</s><sub>1</sub><sup>2</sup><small>m</small>"
             "<mark>k</mark><br><hr>",
             "<b>b</b><i>i</i><u>u</u><s>s</s><sub>1</sub><sup>2</sup><small>m</small>"
             "<mark>k</mark><br><hr>"},
        Case{"div, span and unknown elements keep their text",
             "<div class=a><span>x</span><h1>y</h1><custom-el>z</custom-el></div>", "xyz"},
        Case{"entities decoded and escaped only where needed", "&copy; &amp; &lt; &quot; &#269;",
             "\u00a9 &amp; &lt; \" \u010d"}),
    test::CaseName<Case>);

class PlainText : public testing::TestWithParam<Case> {};

TEST_P(PlainText, KeepsItsBytesWithBreaks) {
  EXPECT_EQ(ArticleContentWithBreaks(GetParam().input).Str(), GetParam().expected);
}

// The parse and the shortcut for markup-free text must agree on every text byte.
TEST_P(PlainText, ReadsTheSameBesideMarkup) {
  // The '<' in the suffix makes IsPlainText false, so the same text now goes through the parser.
  // <b> is kept even when empty, so the expected value only grows by the suffix.
  EXPECT_EQ(ArticleContentWithBreaks(GetParam().input + "<b></b>").Str(),
            GetParam().expected + "<b></b>");
}

INSTANTIATE_TEST_SUITE_P(
    SanitizeText, PlainText,
    testing::Values(
        Case{"empty", "", ""}, Case{"line feeds", "a\nb\n\n", "a<br>\nb<br>\n<br>\n"},
        Case{"carriage returns", "a\r\nb\rc\r\r\n", "a\r<br>\nb\rc\r\r<br>\n"},
        Case{"greater-than", "a > b", "a &gt; b"}, Case{"quotes", "\"x\" 'y'", "\"x\" 'y'"},
        // The parser replaces them; tab and line breaks are kept.
        Case{"controls and noncharacters", "\t\x01\v\x1f\x7f\u0085\uFDD0\uFFFF\U0010FFFE",
             "\t\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
        Case{"bosnian letters", "Čačak, Ćićo, šuma, žaba, Đurđa", "Čačak, Ćićo, šuma, žaba, Đurđa"},
        Case{"four-byte and byte order mark", "\xEF\xBB\xBF\xF0\x9F\x98\x80",
             "\xEF\xBB\xBF\xF0\x9F\x98\x80"},
        Case{"invalid utf-8 becomes replacement characters",
             "a\xff"
             "b\xc3(",
             "a\uFFFDb\uFFFD("},
        Case{"surrogate encoded in utf-8", "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
        Case{"form feed among carriage returns", "a\fb\r\n", "a b\r<br>\n"}),
    test::CaseName<Case>);

TEST(SanitizeMarkup, TextAroundMarkupKeepsCarriageReturnsAndGetsBreaks) {
  // The line ending between the two paragraphs is a white-space node, which the rebuilder writes
  // like other text, so it gets a <br> too.
  EXPECT_EQ(ArticleContentWithBreaks("<p>Prvi\r\nred</p>\r\n<p>A &amp; B</p>\r\n").Str(),
            "<p>Prvi\r<br>\nred</p>\r<br>\n<p>A &amp; B</p>\r<br>\n");
}

TEST(SanitizeMarkup, CarriageReturnsInsideTagsAreWhiteSpace) {
  EXPECT_EQ(ArticleContent("<a\r\nhref=\"https://x.example/\"\r\nonclick=x>t</a>").Str(),
            "<a href=\"https://x.example/\" rel=\"nofollow noopener noreferrer\">t</a>");
  // Inside an attribute value, unlike between attributes, the carriage return is content and has
  // to come back unchanged.
  EXPECT_EQ(ArticleContent("<img src=http://i.example/ alt=\"a\r\nb\">").Str(),
            "<img src=\"http://i.example/\" alt=\"a\r\nb\">");
}

TEST(SanitizeMarkup, NulIsDropped) {
  // The length 3 is needed: without it the string would end at the NUL and hold only "a".
  EXPECT_EQ(ArticleContent(std::string("a\0b", 3)).Str(), "ab");
}

std::string repeated(std::string_view unit, std::size_t times) {
  std::string s;
  for (std::size_t i = 0; i < times; ++i) s += unit;
  return s;
}

// What content that is not parsed comes out as, for shapes without '&' or quotes.
std::string asText(std::string_view html) {
  std::string text;
  for (char c : html) {
    // Works byte by byte, which leaves multi-byte UTF-8 intact: "<p>č" becomes "&lt;p&gt;č".
    text += c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
  }
  return text;
}

// Each shape, at a size that took the parser seconds, crashed it or made it abort, is shown as
// text.
TEST(SanitizeMarkup, HostileNestingComesOutAsText) {
  // The repeated shapes run from 327,680 to 983,040 bytes. The last has only 33, so it must be
  // refused for its structure and not for its size.
  for (const std::string& html : {
           repeated("<div>", 65536),
           repeated("<b></p>", 65536),
           repeated("<i><b><u>", 65536),
           repeated("<table><tr><td>", 65536),
           std::string("<table><svg><desc><![CDATA[x]]> y"),
       }) {
    SCOPED_TRACE(html.substr(0, 40));
    EXPECT_EQ(ArticleContent(html).Str(), asText(html));
  }
}

// Articles of thousands of tags, up to a mebibyte, keep every allowed element. Each is written as
// the sanitizer writes markup, so it comes out unchanged.
TEST(SanitizeMarkup, LongBalancedArticlesKeepTheirMarkup) {
  // Already has the attribute order and the rel value that the sanitizer writes; a change to
  // kLinkRel needs the same change here.
  const std::string paragraph =
      "<p>Vlada je <strong>usvojila</strong> prijedlog <a href=\"https://www.klix.ba/vijesti/1\" "
      "rel=\"nofollow noopener noreferrer\">budžeta</a> za <em>narednu</em> godinu.</p>\n";
  const std::string list = "<ul><li>Škole</li><li>Zdravstvo</li></ul>\n";
  const std::string row = "<tr><td>1.</td><td>Željezničar</td><td>88</td></tr>";
  // Size alone must not cause a refusal: these inputs are long but shallow, since their elements
  // are closed again. The tables spell out <tbody>, which the parser would otherwise add, making
  // output and input differ.
  for (const std::string& article : {
           repeated(paragraph, 1000),                                    // 5,000 tags
           "<table><tbody>" + repeated(row, 2000) + "</tbody></table>",  // 14,000
           repeated(paragraph + list + "<table><tbody>" + row + "</tbody></table>\n", 3000),
       }) {
    SCOPED_TRACE(article.size());
    EXPECT_EQ(ArticleContent(article).Str(), article);
  }
}

// Past eight levels of blocks the parser's adoption agency gives up and leaves the second link
// inside a copy of the first, which markup cannot say: the inner one keeps its text only, so that
// the result reads the same when parsed again.
TEST(SanitizeMarkup, ALinkTheParserLeavesInALinkKeepsItsTextOnly) {
  // Nine repeats open 18 nested blocks, more than the adoption agency's eight rounds can work
  // through when the second <a> arrives.
  const std::string html = "<a href=\"https://x.example/\">" + repeated("<ul><li>", 9) +
                           "<p><a href=\"https://y.example/\">y</a>";
  const std::string once = ArticleContent(html).Str();
  // With the outer link still open, the rebuilder skips the inner start tag, and its URL with it,
  // but still walks its children, so "y" stays in its paragraph.
  EXPECT_EQ(once.find("y.example"), std::string::npos);
  EXPECT_NE(once.find("<p>y</p>"), std::string::npos);
  EXPECT_EQ(ArticleContent(once).Str(), once);
}

// Nesting is kept up to the depth the parser is trusted with, and shown as text past it.
TEST(SanitizeMarkup, DeepNestingIsKeptUpToTheLimit) {
  // 500 and 520 bracket the depth limit without fixing its exact value; a limit moved outside that
  // range needs new numbers here. <blockquote> is an element that is kept, so nesting within the
  // limit comes out unchanged.
  const std::string within = repeated("<blockquote>", 500) + "x" + repeated("</blockquote>", 500);
  EXPECT_EQ(ArticleContent(within).Str(), within);
  const std::string past = repeated("<blockquote>", 520) + "x" + repeated("</blockquote>", 520);
  // Earlier tests in the process may have raised the counter, so only the difference counts. The
  // content of "past" must be new to this thread, as a remembered result would not be counted.
  const std::uint64_t refusedBefore = RefusedCount();
  EXPECT_EQ(ArticleContent(past).Str(), asText(past));
  EXPECT_EQ(RefusedCount(), refusedBefore + 1);
  // Sanitizing other content in between shows that more than the latest result is remembered. Both
  // inputs and their outputs are a few tens of kilobytes together, far below the memo's 1 MiB.
  ArticleContent(within);
  ArticleContent(past);  // remembered
  EXPECT_EQ(RefusedCount(), refusedBefore + 1);
}

}  // namespace
}  // namespace sanitize
