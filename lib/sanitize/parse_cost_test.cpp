/*
 * Checks the cost estimate from two sides: against the tree that the parser builds for small
 * inputs, and against the limits for large ones. The parameterized suites compare depths, exactly
 * for Nesting and within one level for Adoption, with limits too high to matter. The single tests
 * then check the verdict of IsCheapToParse() on inputs that are hostile, make the parser abort,
 * are long but balanced, or use an element the estimate does not follow. Hostile and aborting
 * inputs must stay away from treeDepth(), which needs the parsed tree.
 */
#include "sanitize/internal/parse_cost.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "sanitize/internal/fragment.h"
#include "sanitize/internal/test_util.h"

namespace sanitize {
namespace {

// The reference value: it comes from the parsed tree and not from the estimate.
std::size_t treeDepth(std::string_view html) { return TreeDepth(Fragment(html)); }

std::string repeated(std::string_view unit, std::size_t times) {
  std::string s;
  for (std::size_t i = 0; i < times; ++i) s += unit;
  return s;
}

// Far beyond what the inputs here can reach, so a result never depends on a limit.
constexpr ParseCost kNoLimit{.depth = 1 << 30, .steps = 1ULL << 62};

// One input of a parameterized suite; the name labels the test case, so it should be unique within
// its suite.
struct Shape {
  const char* name;
  std::string html;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in a failure message
// instead of the raw bytes of the struct.
void PrintTo(const Shape& shape, std::ostream* os) { *os << shape.name; }

// For shapes where the estimated depth has to be exact; those that may be one level off belong in
// Adoption.
class Nesting : public testing::TestWithParam<Shape> {};

// The estimate follows the parser's tree builder: its depth is the tree's, level for level.
TEST_P(Nesting, IsTheDepthOfTheParsersTree) {
  const ParseCost cost = EstimateParseCost(GetParam().html, kNoLimit);
  // Both conditions are asserted before the comparison: a depth is meaningless if the estimate
  // gave up, and treeDepth() must not run on input that would abort the parser.
  ASSERT_TRUE(cost.followed);
  ASSERT_FALSE(cost.aborts);
  EXPECT_EQ(cost.depth, treeDepth(GetParam().html));
}

// Each shape singles out one or a few rules of the tokenizer or tree builder. In "comments hide
// tags" only the second div is a tag, because "<!-->" is already a whole comment. In "bogus
// comments" no div opens at all: each construct ends at the '>' inside "<div>", and the '>' after
// it is text. In "three of a kind at most" ten b elements are left open, yet no more than three
// equal ones are reopened before the "y".
INSTANTIATE_TEST_SUITE_P(
    SanitizeParseCost, Nesting,
    testing::Values(
        Shape{"paragraphs", "<p>a <b>b</b> <a href=\"https://x.example/\">c</a></p><p>d</p>"},
        Shape{"nested divs", repeated("<div>", 40) + "x" + repeated("</div>", 40)},
        Shape{"unclosed paragraphs and list items", "<p>a<p>b<ul><li>c<li>d<p>e</ul>"},
        Shape{"definitions", "<dl><dt>a<dd>b<div><dt>c</dl>"},
        Shape{"headings close headings", "<h2>a<h3>b</h2>c"},
        Shape{"table with implied parts", "<table><tr><td>a<td>b<tr><th>c</table>"},
        Shape{"table sections and caption",
              "<table><caption>c<thead><tr><th>h<tbody><tr><td>d<tfoot><tr><td>f</table>"},
        Shape{"column groups", "<table><col><colgroup><col></colgroup>x<tr><td>y</table>"},
        Shape{"content moved before a table", "<table><div><b>x<tr><td>y</table>"},
        Shape{"tables in cells", repeated("<table><tr><td>", 20) + "x"},
        Shape{"end tag without element", "<div></span></p>x</li></td>y</div>"},
        Shape{"formatting reopened", "<p><b><i>x</p><p>y</b>z</i>"},
        Shape{"misnested formatting", "<b><i>x</b>y</i>z"},
        Shape{"formatting around a block", "<b><p>x</b>y</p>"},
        Shape{"main is not special here", "<a><main>x</a><div><div>y"},
        Shape{"links within links", "<a>1<div><a>2</a></div>3"},
        Shape{"three of a kind at most", repeated("<p><b>x</p>", 10) + "y"},
        Shape{"nobr", "<nobr>a<nobr>b<div>c</nobr>d"},
        Shape{"buttons", "<button>a<button>b</button>c"},
        Shape{"form leaves the stack but not the tree", "<div><form><span></form><i>x"},
        Shape{"applet closes in table scope", "<applet><object></applet><b>x"},
        Shape{"select", "<select><option>a<optgroup><option>b<div>c</select>d"},
        Shape{"select in a table", "<table><tr><td><select><option><td>x</table>"},
        Shape{"ruby", "<ruby>a<rb>b<rt>c<rp>d</ruby>"},
        Shape{"svg with an html title", "<p><svg><g><title><b>t</b></title><path/></g></svg>x"},
        Shape{"svg keeps html start tags foreign", "<svg><p><img><b>x</svg>y"},
        Shape{"foreignObject", "<svg><foreignObject><div><svg><g>x</g></svg></div>y"},
        Shape{"foreign end tags match only bare", "<svg><g><g></g ><g></g x><g></G>y</svg >z"},
        Shape{"foreign names end at a vertical tab", "<svg><a\vb></a\vb><g\vh></g>y"},
        Shape{"mathml", "<math><mi><b>x</b></mi><mrow><mn>1</mn></mrow></math>"},
        Shape{"cdata in svg, bogus comment in html", "<svg><![CDATA[</svg><b>]]></svg><i>x"},
        Shape{"raw text elements",
              "<style><div></style><textarea><div></textarea><title><div></title>"
              "<xmp><div></xmp><iframe><div></iframe><noembed><div></noembed>x"},
        Shape{"script escapes",
              "<script><!--<script></script><div></script>--></script><div>x</div>"},
        Shape{"plaintext", "<b>x<plaintext><div></b>"},
        Shape{"comments hide tags", "<!-- <div> --><!--> <div><!--- x --!><p>y"},
        Shape{"quoted greater-than", "<div title=\"a>b\" x='>'><p>y</p></div>"},
        Shape{"bogus comments", "<?x <div>><!x <div>></3 <div>>y"},
        Shape{"a table closes a paragraph", "<p>a<table><tr><td>b</table>c"},
        Shape{"text and formatting in tables", "<table><b>x<tr><td>y</td>z</table>"}),
    test::CaseName<Shape>);

// For shapes whose formatting end tag arrives while a block is still open inside the element,
// which sets off the adoption agency algorithm of the HTML standard.
class Adoption : public testing::TestWithParam<Shape> {};

// Misnested formatting around blocks moves a block up a level, after the block's depth counted.
TEST_P(Adoption, IsNeverBelowTheParsersTree) {
  const ParseCost cost = EstimateParseCost(GetParam().html, kNoLimit);
  const std::size_t depth = treeDepth(GetParam().html);
  // Too low a depth could let a deep tree pass the limit, so the estimate may err upward only, and
  // by one level.
  EXPECT_GE(cost.depth, depth);
  EXPECT_LE(cost.depth, depth + 1);
}

// The last shape repeats the misnesting 30 times to show that the one-level error does not add up.
INSTANTIATE_TEST_SUITE_P(
    SanitizeParseCost, Adoption,
    testing::Values(Shape{"furthest block with copies", "<a><b><i><u><s><div>x</a>y"},
                    Shape{"block moved out of formatting", "<a><i><b><main><em><pre></a>x"},
                    Shape{"again and again", repeated("<b><div><i><p>x</b>", 30)}),
    test::CaseName<Shape>);

// Hostile shapes, each at a size that made the parser slow, crash or build a huge tree, are
// found out from the estimate alone, in bounded time whatever their size.
TEST(SanitizeParseCost, HostileShapesPassTheLimits) {
  // Each of the 2000 "</div>" pops the open b elements, and the "x" after it reopens all 2000 in
  // the parent, so about 45 KB of input asks for some 4 million elements. The ids differ because
  // the parser reopens at most three equal formatting elements.
  std::string reopened = repeated("<div>", 2000);
  for (int i = 0; i < 2000; ++i) reopened += "<b id=" + std::to_string(i) + ">";
  reopened += repeated("</div>x", 2000);
  // The names differ, so none is dropped as a repeat. Checking each of 30000 names against those
  // before it would take about 450 million comparisons.
  std::string attributes = "<div";
  for (int i = 0; i < 30000; ++i) attributes += " a" + std::to_string(i);
  attributes += ">";
  // The first six grow in depth with their length. The last two stay near 500 levels and are
  // costly through the work repeated at that depth.
  const std::vector<std::pair<const char*, std::string>> shapes = {
      {"divs", repeated("<div>", 65536)},
      {"bold paragraph ends", repeated("<b></p>", 65536)},
      {"open formatting", repeated("<i><b><u>", 65536)},
      {"tables in cells", repeated("<table><tr><td>", 65536)},
      {"lists", repeated("<ul><li>", 65536)},
      {"links around blocks", repeated("<a><div>", 65536)},
      {"formatting reopened in every block", reopened},
      {"one tag with many attributes", attributes},
      {"text in deep formatting", repeated("<span>", 500) + "<b>" + repeated("x", 1 << 20)},
      {"many walks at a moderate depth", repeated("<div>", 500) + repeated("<p></p>", 100000)},
  };
  for (const auto& [name, html] : shapes) {
    SCOPED_TRACE(name);
    // The step limit depends on the length, so each shape gets its own.
    const ParseCost limit = ParseCostLimit(html.size());
    const ParseCost cost = EstimateParseCost(html, limit);
    // Either measure is enough. This is checked apart from the verdict below, which could also be
    // negative because the estimate gave up.
    EXPECT_TRUE(cost.depth > limit.depth || cost.steps > limit.steps);
    EXPECT_FALSE(IsCheapToParse(html));
  }
}

// Inputs on which this parser fails an assertion, which would end the server.
TEST(SanitizeParseCost, ParserAbortsAreRefusedAtAnySize) {
  // These are all well under a hundred bytes, so neither length nor cost could be what rules them
  // out.
  for (const char* html : {
           "<table><svg><title><![CDATA[y]]> ",
           "<table><math><mi><![CDATA[y]]> ",
           "<table><svg><select><foreignObject><select><tr>",
           "<svg><html><foreignObject><select><select></body>",
           "<svg><html><title><select><keygen></body>",
       }) {
    SCOPED_TRACE(html);
    // With no limit in reach, the flag can only come from the model recognizing the abort.
    EXPECT_TRUE(EstimateParseCost(html, kNoLimit).aborts);
    EXPECT_FALSE(IsCheapToParse(html));
  }
}

// Balanced content stays within the limits at any length up to a mebibyte: a page of paragraphs
// with formatting and links, lists, and a results table.
TEST(SanitizeParseCost, LongBalancedContentIsCheap) {
  // The repeat count is 4369, and 4369 * 240 is 16 bytes short of a mebibyte, so the unit has to
  // be longer than 240 bytes for the size check below to hold.
  const std::string article = repeated(
      "<p>Vlada je <b>usvojila</b> prijedlog <a href=\"https://www.klix.ba/vijesti/1\">"
      "budžeta</a> za <em>narednu</em> godinu.</p>\n<ul><li>Škole</li><li>Zdravstvo</li></ul>\n"
      "<table><tbody><tr><td>1.</td><td>Željezničar</td><td>88</td></tr></tbody></table>\n",
      (1 << 20) / 240);
  ASSERT_GE(article.size(), 1u << 20);
  const ParseCost cost = EstimateParseCost(article, ParseCostLimit(article.size()));
  EXPECT_TRUE(cost.followed);
  // The deepest path leads through table, tbody, tr and td to the text of a cell, and repeating
  // the article does not lengthen it.
  EXPECT_LE(cost.depth, 6u);
  // A wide margin: ordinary content should use less than a quarter of the steps allowed.
  EXPECT_LT(cost.steps, ParseCostLimit(article.size()).steps / 4);
  EXPECT_TRUE(IsCheapToParse(article));
}

// Where the estimate gives up, only short content without foreign elements is parsed.
TEST(SanitizeParseCost, ContentTheEstimateDoesNotFollowIsParsedWhenShort) {
  // The template element is what makes the estimate give up here.
  const std::string small = "<template><p>x</p></template><p>y</p>";
  EXPECT_FALSE(EstimateParseCost(small, kNoLimit).followed);
  EXPECT_TRUE(IsCheapToParse(small));
  // Still short, so the svg alone turns the verdict.
  EXPECT_FALSE(IsCheapToParse(small + "<svg></svg>"));
  // The added paragraphs are 8 bytes each and come to within 7 bytes of kSmallContent; the 37
  // bytes of small carry the total over it.
  EXPECT_FALSE(IsCheapToParse(small + repeated("<p>y</p>", kSmallContent / 8)));
}

}  // namespace
}  // namespace sanitize
