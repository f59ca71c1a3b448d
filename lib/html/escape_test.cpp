// The escaping analysis: for each place in a page, a template, the value it prints and the exact
// page (or the error of the set). Values are chosen so that a row shows the place's escaper and
// the state machine around it; the spelling of each escaper has tests of its own.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "html/internal/analyse.h"
#include "html/internal/test_util.h"

namespace html {
namespace {

using testing::RenderOne;

// One case of a table: expectRows renders tpl with data and compares the outcome with want. The
// strings are owned, so a row can hold bytes that a C string could not, such as a NUL in the
// middle.
struct Row {
  // Only shown when a row fails. It says which rule the row is there for, so keep it distinct
  // within its table.
  const char* name;
  // The source of a whole set, not only of a page: it may hold definitions besides its main text.
  // Positions in expected errors read t.html:1 unless a line feed comes before the faulty place.
  std::string tpl;
  // The dot of the template. Value() is null, which prints nothing in text but null in a script;
  // rows whose template never prints the dot, or whose analysis fails before any data matters,
  // also use it.
  Value data;
  // Compared byte for byte, so spaces that an escaper adds and the wording of an error both count.
  // A change to a message has to be carried into these rows.
  std::string want;  // the page, or "ERROR " and the message
};

// Runs a table of any length. Each row is checked on its own, so one wrong page does not hide the
// rows after it.
void expectRows(std::span<const Row> rows) {
  for (const Row& r : rows) {
    // All rows share this one check, so the failing line number says nothing about the row; the
    // name and the template are streamed into the message for that.
    EXPECT_EQ(RenderOne(r.tpl, r.data), r.want) << r.name << ": " << r.tpl;
  }
}

// Leaves a double-quoted attribute value and its tag, then starts an element. It would do so in
// text as well, where the quote and bracket are mere characters and the script tag is what counts.
const std::string kBreakOut = "\"><script>alert(1)</script>";
// The single quote ends a single-quoted value, the spaces end an unquoted one, and the = would
// give the new attribute its value. One string thus tries several kinds of attribute value.
const std::string kAttrBreak = "' onmouseover='x";

// In text the replaced bytes are NUL, both quotes, &, +, < and >. The ampersand is replaced even
// where it already starts an entity, so the value &amp; comes out as &amp;amp; and the reader sees
// what the data held. Only a Markup value is copied unchanged.
TEST(HtmlEscape, Text) {
  // The NUL row passes the length 3 because a plain literal would stop at the NUL, and its
  // expected page is split into two literals because the b would otherwise be read as another
  // digit of the hex escape. The rows with a bare < show that one starting no tag is written as
  // &lt; even though the template's author typed it, while a > in the template stays.
  const Row rows[] = {
      {"markup in a value is escaped", "<p>{{.}}</p>", kBreakOut,
       "<p>&#34;&gt;&lt;script&gt;alert(1)&lt;/script&gt;</p>"},
      {"quotes", "<p>{{.}}</p>", kAttrBreak, "<p>&#39; onmouseover=&#39;x</p>"},
      {"NUL", "<p>{{.}}</p>", std::string("a\0b", 3),
       "<p>a\xEF\xBF\xBD"
       "b</p>"},
      {"an entity in a value", "<p>{{.}}</p>", "čćž &amp;", "<p>čćž &amp;amp;</p>"},
      {"trusted markup", "<p>{{.}}</p>", Markup("<b>bold</b>"), "<p><b>bold</b></p>"},
      {"a number", "<p>{{.}}</p>", 42, "<p>42</p>"},
      {"nil prints nothing", "<p>{{.}}</p>", Value(), "<p></p>"},
      {"a < that starts no tag", "a < b {{.}}", "<", "a &lt; b &lt;"},
      {"a < at the end of a text", "{{.}} <", "<", "&lt; &lt;"},
      {"a digit after <", "1<2 {{.}}", "x", "1&lt;2 x"},
      {"< before a value", "<{{.}}>", "b", "&lt;b>"},
      {"</ before a value", "</{{.}}>", "p", "&lt;/p>"},
      {"<! before a value", "<!{{.}}>", "x", "&lt;!x>"},
      {"doctypes are kept", "<!DOCTYPE html><!doctype x><p>{{.}}</p>", "x",
       "<!DOCTYPE html><!doctype x><p>x</p>"},
      {"tag names with - and :", "<my-el x:y=1>{{.}}</my-el>", "<", "<my-el x:y=1>&lt;</my-el>"},
      {"a self-closing tag", "<br/>{{.}}", "<", "<br/>&lt;"},
  };
  expectRows(rows);
}

// Data that would finish what the template's text began.
TEST(HtmlEscape, ValuesNeverCompleteMarkup) {
  // The defence lies in the template's text, not only in the value. A < that an action follows is
  // already written as &lt;, so the value -- after <! gives &lt;!-- and no comment opens.
  // Character references are closed or neutralised in the same way: &#12 before the value 3
  // becomes &#12; and then 3, not reference 123, and a lone & before #106; becomes &amp;. In
  // script strings the < turns into \x3C, and in styles into \3c with a space that ends the
  // escape.
  const Row rows[] = {
      {"comment opener", "<p><!{{.}} x</p><i>after</i>", "--", "<p>&lt;!-- x</p><i>after</i>"},
      {"comment closer", "<p><!{{.}} x</p><i>after</i>", "-->", "<p>&lt;!--&gt; x</p><i>after</i>"},
      {"bang comment closer", "<p><!{{.}} x</p><i>after</i>", "--!>",
       "<p>&lt;!--!&gt; x</p><i>after</i>"},
      {"doctype", "<!{{\"DOCTYPE\"}} html>", Value(), "&lt;!DOCTYPE html>"},
      {"textarea end tag after <", "<textarea><{{.}}> <b>x</b></textarea>", "/textarea",
       "<textarea>&lt;/textarea> &lt;b>x&lt;/b></textarea>"},
      {"textarea end tag after </", "<textarea></{{.}}> <b>x</b></textarea>", "textarea",
       "<textarea>&lt;/textarea> &lt;b>x&lt;/b></textarea>"},
      {"title end tag after </", "<title>a</{{.}}><b>x</b></title>", "title",
       "<title>a&lt;/title>&lt;b>x&lt;/b></title>"},
      {"an = where an attribute name starts", "<a=foo>", Value(),
       "ERROR t.html:1: expected space, attr name, or end of tag, but got \"=foo>\""},
      {"a character reference in a URL", "<a href=\"&{{.}}\">", "#106;avascript:alert(1)",
       "<a href=\"&amp;#106;avascript:alert%281%29\">"},
      {"a character reference in a script's string", "<a onclick=\"x = '&{{.}}'\">",
       "#39;-alert(1)-", "<a onclick=\"x = '&amp;#39;-alert(1)-'\">"},
      {"a character reference that decodes", "<a title=\"&quot{{.}}\">", "x",
       "<a title=\"&quot;x\">"},
      {"a numeric character reference", "<a title=\"&#12{{.}}\">", "3", "<a title=\"&#12;3\">"},
      {"an end tag's name in a script's string", "<script>var s = \"</scr{{.}}\";</script>",
       "ipt x", "<script>var s = \"\\x3C/script x\";</script>"},
      {"an end tag's name in a style", "<style>p { a: </sty{{.}} }</style>", "le x",
       "<style>p { a: \\3c /style x }</style>"},
  };
  expectRows(rows);
}

// Leaving a comment out must not join the tokens around it. A block comment in a script therefore
// leaves a space, or a line feed if it held one, because a line end can finish a JavaScript
// statement. The three spaces in the expected a   b are the two around the comment and the one
// that replaces it.
TEST(HtmlEscape, CommentsAreLeftOut) {
  // An action inside a comment prints nothing wherever it stands. In an attribute the comment
  // itself stays, so the row with an action there expects just the two spaces that surrounded the
  // action. Styles also lose a comment that starts with two slashes, up to but not including its
  // line feed.
  const Row rows[] = {
      {"HTML comment", "a<!-- c -->b{{.}}", "<x>", "ab&lt;x&gt;"},
      {"an action in an HTML comment", "<!-- {{.}} -->x", "y", "x"},
      {"actions across a comment", "<!-- {{.}} {{.}}\n -->x", "y", "x"},
      {"JS block comment", "<script>a /* c */ b</script>", Value(), "<script>a   b</script>"},
      {"JS block comment across lines", "<script>a/*\n*/b</script>", Value(),
       "<script>a\nb</script>"},
      {"JS line comment keeps its line feed", "<script>a // c\nb</script>", Value(),
       "<script>a \nb</script>"},
      {"JS HTML-like comments", "<script><!-- c\na = 1;\n--> c\n</script>", Value(),
       "<script>\na = 1;\n\n</script>"},
      {"an action in a JS comment", "<script>/* {{.}} */</script>", "x", "<script>  </script>"},
      {"CSS comments", "<style>a { } /* c */ b { } // d\nc { }</style>", Value(),
       "<style>a { }   b { } \nc { }</style>"},
      {"comments in attributes stay",
       "<a onclick=\"a /* c */ b\" style=\"x /* c */ y\" title=\"<!-- c -->\">", Value(),
       "<a onclick=\"a /* c */ b\" style=\"x /* c */ y\" title=\"<!-- c -->\">"},
      {"an action in an attribute's comment", "<a onclick=\"/* {{.}} */ f()\">", "x",
       "<a onclick=\"/*  */ f()\">"},
  };
  expectRows(rows);
  // What a comment holds is still evaluated.
  EXPECT_TRUE(RenderOne("<!-- {{.X}} -->", "s").starts_with("ERROR t.html:1: "));
}

// A title or textarea body holds text and character references but no elements. Markup is
// therefore escaped here too, by a table that leaves its ampersands alone so that its entities
// keep their meaning.
TEST(HtmlEscape, Rcdata) {
  // The row with mixed case has two places for one Markup value: it is escaped inside the title
  // and copied after it, which proves that the end tag was recognised although its case differs
  // from the start tag's.
  const Row rows[] = {
      {"title", "<title>{{.}}</title>", "</title><script>",
       "<title>&lt;/title&gt;&lt;script&gt;</title>"},
      {"trusted markup is escaped", "<textarea>{{.}}</textarea>", Markup("<b>x</b>"),
       "<textarea>&lt;b&gt;x&lt;/b&gt;</textarea>"},
      {"end tags in any case", "<TITLE>{{.}}</Title><p>{{.}}</p>", Markup("<i>"),
       "<TITLE>&lt;i&gt;</Title><p><i></p>"},
      {"a < in the template's text", "<title>a<b {{.}}</title>", "c", "<title>a&lt;b c</title>"},
  };
  expectRows(rows);
}

// The escaper depends on how the value is delimited. Between quotes a space or = is harmless and
// stays; without quotes a space becomes &#32; and = becomes &#61;, since they would end the value
// or be refused there.
TEST(HtmlEscape, AttributeValues) {
  const Row rows[] = {
      {"double-quoted", "<a title=\"{{.}}\">", kBreakOut,
       "<a title=\"&#34;&gt;&lt;script&gt;alert(1)&lt;/script&gt;\">"},
      {"single-quoted", "<a title='{{.}}'>", kAttrBreak, "<a title='&#39; onmouseover=&#39;x'>"},
      {"unquoted", "<a title=x{{.}}>", kAttrBreak, "<a title=x&#39;&#32;onmouseover&#61;&#39;x>"},
      {"right after =", "<a title={{.}}>", kAttrBreak, "<a title=\"&#39; onmouseover=&#39;x\">"},
      {"empty, right after =", "<a title={{.}} id=b>", "", "<a title=\"\" id=b>"},
      {"right after =, with text after it", "<a title={{.}}b>", "a b", "<a title=a&#32;bb>"},
      {"NUL", "<a title=\"{{.}}\">", std::string("\0", 1), "<a title=\"\xEF\xBF\xBD\">"},
      {"script reads references decoded", "<button onclick=\"f(&quot;{{.}}&quot;)\">", "\"",
       "<button onclick=\"f(&quot;\\u0022&quot;)\">"},
      {"numeric references", "<a onclick=\"x = &#39;{{.}}&#39;\">", "'",
       "<a onclick=\"x = &#39;\\u0027&#39;\">"},
      {"the value of a data- attribute", "<p data-x=\"{{.}}\">", "a b", "<p data-x=\"a b\">"},
      // The frame's document is the attribute decoded: data must stay text there too.
      {"a frame's document", "<iframe srcdoc=\"{{.}}\">", "<script>x</script>&amp;",
       "<iframe srcdoc=\"&amp;lt;script&amp;gt;x&amp;lt;/script&amp;gt;&amp;amp;amp;\">"},
      {"a frame's document, right after =", "<iframe srcdoc={{.}}>", "<b>",
       "<iframe srcdoc=\"&amp;lt;b&amp;gt;\">"},
      {"a frame's document, unquoted", "<iframe srcdoc=x{{.}}>", "<b>",
       "<iframe srcdoc=x&amp;lt;b&amp;gt;>"},
      {"a value after markup in a frame's document", "<iframe srcdoc=\"<p {{.}}>\">", "x",
       "ERROR t.html:1: action in a frame's document after markup of the template: its place "
       "in that document is not known"},
      {"trusted markup in a frame's document", "<iframe srcdoc=\"{{.}}\">", Markup("<b>m</b>"),
       "<iframe srcdoc=\"&lt;b&gt;m&lt;/b&gt;\">"},
  };
  expectRows(rows);
}

// Where the value stands in the URL decides its encoding. Before the query a reserved character
// may keep its meaning, but in a query it is data: a&b c# becomes a%26b%20c%23, so it can neither
// add a parameter nor start a fragment.
TEST(HtmlEscape, UrlParts) {
  // The scheme filter works only while the value can still supply a scheme. After /x the text
  // javascript: is part of a path, so it passes. Attributes count as URLs by parts of their names
  // too, as data-url and xlink:href show. The meta refresh row keeps its space, unlike the href
  // rows, because that place filters the URL without percent-encoding it.
  const Row rows[] = {
      {"path", "<a href=\"/x/{{.}}\">", "a b", "<a href=\"/x/a%20b\">"},
      {"after text the filter is off", "<a href=\"/x{{.}}\">", "javascript:x",
       "<a href=\"/xjavascript:x\">"},
      {"query", "<a href=\"/s?q={{.}}\">", "a&b c#", "<a href=\"/s?q=a%26b%20c%23\">"},
      {"fragment", "<a href=\"/s#{{.}}\">", "a b", "<a href=\"/s#a%20b\">"},
      {"right after =", "<a href={{.}}>", "/a b", "<a href=\"/a%20b\">"},
      {"a custom URL attribute", "<a data-url=\"{{.}}\">", "/a b", "<a data-url=\"/a%20b\">"},
      {"a namespaced href", "<a xlink:href=\"{{.}}\">", "/a b", "<a xlink:href=\"/a%20b\">"},
      {"a URL in a meta refresh", "<meta http-equiv=\"refresh\" content=\"0; url={{.}}\">", "/a b",
       "<meta http-equiv=\"refresh\" content=\"0; url=/a b\">"},
      {"meta content before its URL", "<meta name=\"description\" content=\"{{.}}\">", "a:b",
       "<meta name=\"description\" content=\"a:b\">"},
  };
  expectRows(rows);
}

// Needs the URL filter's placeholder spelled #ZgotmplZ.
TEST(HtmlEscape, UrlFilter) {
  // The row with two actions expects the placeholder twice: the first action might have printed
  // nothing, so the second still counts as the start of the URL. Lists are judged item by item:
  // srcset keeps its first candidate and replaces the second, and animation values are split at
  // semicolons, so 1 survives and the next item does not. A CSS string is filtered even outside
  // url(), since the analysis cannot tell what the string is used for.
  const Row rows[] = {
      {"javascript", "<a href=\"{{.}}\">", "javascript:alert(1)", "<a href=\"#ZgotmplZ\">"},
      {"in any case", "<a href=\"{{.}}\">", "JaVaScRiPt:alert(1)", "<a href=\"#ZgotmplZ\">"},
      {"data", "<a href=\"{{.}}\">", "data:text/html,<script>", "<a href=\"#ZgotmplZ\">"},
      {"right after =", "<a href={{.}}>", "javascript:x", "<a href=\"#ZgotmplZ\">"},
      {"each value at the start", "<a href=\"{{.}}{{.}}\">", ":x",
       "<a href=\"#ZgotmplZ#ZgotmplZ\">"},
      {"trusted markup too", "<img src=\"{{.}}\">", Markup("javascript:x"),
       "<img src=\"#ZgotmplZ\">"},
      {"form action", "<form action=\"{{.}}\">", "javascript:x", "<form action=\"#ZgotmplZ\">"},
      {"meta refresh", "<meta http-equiv=\"refresh\" content=\"0; url={{.}}\">", "javascript:x",
       "<meta http-equiv=\"refresh\" content=\"0; url=#ZgotmplZ\">"},
      {"srcset", "<img srcset=\"{{.}}\">", "/a.png 1x, javascript:alert(1) 2x",
       "<img srcset=\"/a.png 1x,#ZgotmplZ\">"},
      {"animation value", "<svg><set attributeName=\"href\" to=\"{{.}}\">", "javascript:x",
       "<svg><set attributeName=\"href\" to=\"#ZgotmplZ\">"},
      {"animation values", "<svg><animate attributeName=\"href\" values=\"0;{{.}}\">",
       "1;javascript:x", "<svg><animate attributeName=\"href\" values=\"0;1;#ZgotmplZ\">"},
      {"CSS string", "<p style=\"background: '{{.}}'\">", "vbscript:alert(1)",
       "<p style=\"background: '#ZgotmplZ'\">"},
      {"every CSS string", "<style>p { font-family: \"a\"; content: \"{{.}}\" }</style>",
       "vbscript:x", "<style>p { font-family: \"a\"; content: \"#ZgotmplZ\" }</style>"},
      {"CSS url", "<p style=\"background: url('{{.}}')\">", "javascript:alert(1)",
       "<p style=\"background: url('#ZgotmplZ')\">"},
  };
  expectRows(rows);
}

// Attribute names: plain names only, ZgotmplZ otherwise; a value that goes on with a tag name:
// digits only, so that it cannot make another element.
TEST(HtmlEscape, AttributeNames) {
  // A name passes if it has only ASCII letters, digits and hyphens, is not empty, and names an
  // attribute of plain content. So checked is kept, a b fails at its space, and onclick, style and
  // href fail because their values would be script, style or a URL. After the start of a tag name
  // only digits pass: h with 2 makes h2, while ipt after scr is replaced. A tag name or doctype
  // that an action splits is an error, even if the action is a declaration that prints nothing.
  const Row rows[] = {
      {"a plain name", "<input {{.}}>", "checked", "<input checked>"},
      {"an event handler", "<input {{.}}>", "onclick", "<input ZgotmplZ>"},
      {"style", "<input {{.}}>", "style", "<input ZgotmplZ>"},
      {"a URL attribute", "<a {{.}}=\"javascript:x\">", "href", "<a ZgotmplZ=\"javascript:x\">"},
      {"not a name", "<input {{.}}>", "a b", "<input ZgotmplZ>"},
      {"after a valueless attribute", "<input checked {{.}}>", "disabled",
       "<input checked disabled>"},
      {"after a value", "<input type=checkbox {{.}}>", "checked", "<input type=checkbox checked>"},
      {"from a branch", "<input {{if .}}{{\"checked\"}}{{end}}>", true, "<input checked>"},
      {"a heading's level", "<h{{.}}>x</h{{.}}>", 2, "<h2>x</h2>"},
      {"letters going on with a tag name", "<scr{{.}}>", "ipt", "<scrZgotmplZ>"},
      {"a tag name's attributes in a branch", "<a{{if .}} class=\"y\"{{end}}>", true,
       "<a class=\"y\">"},
      {"a doctype split by an action", "<!DOCTYPE {{.}}>", "html",
       "ERROR t.html:1: a doctype is split by an action: \"<!DOCTYPE \""},
      {"a tag name split by an action", "<s{{$y := 1}}x={{.}}>", "a",
       "ERROR t.html:1: a tag name is split by an action: \"x=\""},
      {"from a branch not taken", "<input {{if .}}{{\"checked\"}}{{end}}>", false, "<input >"},
  };
  expectRows(rows);
}

// An attribute name the template's text spells in parts, with actions between them: the
// attribute is what the browser reads, the whole name.
TEST(HtmlEscape, AttributeNamesInParts) {
  // The kind of an attribute is settled by its joined name. With h before the action, ref gives
  // href and only the value's part is replaced, making hZgotmplZ, whereas eight gives height and
  // passes. Text parts join across an action that surely prints nothing, so s and rcdoc are read
  // as srcdoc and the value is escaped twice. If the action may print something, the joined name
  // is unknown and the template is refused. The rows with names in two branches are fine because a
  // space separates them.
  const Row rows[] = {
      {"across a declaration", "<iframe s{{$y := 1}}rcdoc=\"{{.}}\">", "<b>",
       "<iframe srcdoc=\"&amp;lt;b&amp;gt;\">"},
      {"across an if that prints nothing", "<iframe s{{if .}}{{end}}rcdoc=\"{{.}}\">", "<b>",
       "<iframe srcdoc=\"&amp;lt;b&amp;gt;\">"},
      {"across a call of an empty definition",
       "{{define \"e\"}}{{end}}<a o{{template \"e\"}}nclick=\"f({{.}})\">", "x",
       "<a onclick=\"f(&#34;x&#34;)\">"},
      {"in a callee", "{{define \"rest\"}}rcdoc=\"{{.}}\"{{end}}<iframe s{{template \"rest\" .}}>",
       "<b>", "<iframe srcdoc=\"&amp;lt;b&amp;gt;\">"},
      {"a script's type", "<script t{{$y := 1}}ype=\"text/template\">{{.}}</script>", "<b>",
       "<script type=\"text/template\">&lt;b&gt;</script>"},
      {"across a comment and trims", "<a o {{- /* c */ -}} nclick=\"f({{.}})\">", "x",
       "<a onclick=\"f(&#34;x&#34;)\">"},
      {"a frame's document after markup, as the fuzzer wrote it",
       "<iframe s{{$y := 1}}rcdoc=\"<p i=tetl&quot3~{.X}}&quot;>{{.X}}</p>\">", Value(),
       "ERROR t.html:1: action in a frame's document after markup of the template: its place "
       "in that document is not known"},
      {"branches that print part of it", "<iframe s{{if .}}x{{end}}rcdoc=\"{{.}}\">", "<b>",
       "ERROR t.html:1: an attribute name goes on after an action that may print part of it: "
       "\"rcdoc=\\\"\""},
      {"text after a value", "<a {{.}}nclick=\"f()\">", "o",
       "ERROR t.html:1: an attribute name goes on after an action that may print part of it: "
       "\"nclick=\\\"f()\\\">\""},
      {"a value after a value", "<input {{.}}{{.}}>", "o",
       "ERROR t.html:1: a value goes on with an attribute name after an action that may print "
       "part of it"},
      {"a value after text is judged with it", "<a h{{.}}=\"/x\">", "ref", "<a hZgotmplZ=\"/x\">"},
      {"a plain name after text", "<a h{{.}}=\"1\">", "eight", "<a height=\"1\">"},
      {"after data-", "<p data-{{.}}=\"x\">", "id", "<p data-id=\"x\">"},
      {"a URL after data-", "<p data-{{.}}=\"x\">", "src", "<p data-ZgotmplZ=\"x\">"},
      {"names in branches", "<input {{if .}}checked{{end}} {{if .}}disabled{{end}}>", true,
       "<input checked disabled>"},
  };
  expectRows(rows);
}

// Template text that an action printing nothing splits is read by the browser as one text; it
// may not go on with a token of a script or style, or finish a character reference, so that the
// browser reads it as the analysis did.
TEST(HtmlEscape, TextAcrossActionsThatPrintNothing) {
  // What follows this prefix is the quoted template text after the splitting action, up to the
  // next action or the end of the text. It is quoted as the source spells it, with character
  // references undecoded.
  const std::string split = "ERROR t.html:1: a token of a script or style is split by an action: ";
  // A declaration prints nothing, so the browser joins the text on both sides: ret and urn become
  // return, after which a slash starts a regular expression, though after the name urn it would
  // divide. The check looks at whether a token goes on, not at whether the result matters, so a
  // followed by in is refused although ain is no keyword. The last rows show what is still
  // allowed: an end tag split inside a string, a split character reference whose & is written as
  // &amp;, and branches whose pieces cannot change how the slash is read.
  const Row rows[] = {
      {"a keyword", "<script>x = ret{{$y := 1}}urn /{{.}}/</script>", "a", split + "\"urn /\""},
      {"a keyword across an if that prints nothing",
       "<script>x = ret{{if .}}{{end}}urn /{{.}}/</script>", "a", split + "\"urn /\""},
      {"a keyword across a call of an empty definition",
       "{{define \"e\"}}{{end}}<script>x = ret{{template \"e\"}}urn /{{.}}/</script>", "a",
       split + "\"urn /\""},
      {"a keyword in three parts", "<script>x = re{{$y := 1}}tu{{$y := 1}}rn /{{.}}/</script>", "a",
       split + "\"rn /\""},
      {"a keyword's letters that make none", "<script>x = a{{$y := 1}}in / {{.}} / 2</script>", "a",
       split + "\"in / \""},
      {"a property named like a keyword", "<script>x = a.{{$y := 1}}return / 2</script>", "a",
       split + "\"return / 2</script>\""},
      {"a number's point", "<script>x = 1{{$y := 1}}./{{.}}/ 2</script>", "a", split + "\"./\""},
      {"a decrement", "<script>x = a -{{$y := 1}}-/{{.}}/ 2</script>", "a", split + "\"-/\""},
      {"a comment", "<script>x = a /{{$y := 1}}* {{.}} */ 1</script>", "a", split + "\"* \""},
      {"an HTML-like comment", "<script>x = a <{{$y := 1}}!-- {{.}}\n</script>", "a",
       split + "\"!-- \""},
      {"an end tag", "<script>x = a <{{$y := 1}}/script><a href={{.}}></script>", "a",
       split + "\"/script><a href=\""},
      {"a template literal's ${", "<script>t = `a ${{$y := 1}}{ {{.}} }`</script>", "a",
       split + "\"{ \""},
      {"in an event handler, decoded", "<a onclick=\"ret{{$y := 1}}ur&#110; /x/\">", Value(),
       split + "\"ur&#110; /x/\\\">\""},
      {"a style's url", "<style>a { b: u{{$y := 1}}rl({{.}}) }</style>", "a", split + "\"rl(\""},
      {"a style's comment", "<style>a { b: 1/{{$y := 1}}* {{.}} */ }</style>", "a",
       split + "\"* \""},
      {"an end tag in a script's string", "<script>var s = \"</scr{{$y := 1}}ipt x\";</script>",
       Value(), "<script>var s = \"\\x3C/script x\";</script>"},
      {"a character reference", "<iframe srcdoc=\"&l{{$y := 1}}t;b title={{.}}&gt;\">",
       "x onclick=f()", "<iframe srcdoc=\"&amp;lt;b title=x onclick=f()&gt;\">"},
      {"words that make no keyword", "<script>x = a{{if .}}b{{end}} / 2</script>", true,
       "<script>x = ab / 2</script>"},
      {"branches in a script", "<script>var a = {{if .}}1{{else}}2{{end}};</script>", true,
       "<script>var a = 1;</script>"},
  };
  expectRows(rows);
}

TEST(HtmlEscape, ScriptTypes) {
  // A missing or empty type means script, and JSON types are treated like script because the value
  // written there is JSON. Case, surrounding spaces and parameters after a semicolon do not affect
  // the match. The last row guards the end of a text script: the next script, which has no type,
  // must be read as JavaScript again.
  const Row rows[] = {
      {"text/template holds text", "<script type=\"text/template\">{{.}}</script>", "<i>",
       "<script type=\"text/template\">&lt;i&gt;</script>"},
      {"text/x-handlebars", "<script type=text/x-handlebars><b>{{.}}</b></script>", "<i>",
       "<script type=text/x-handlebars><b>&lt;i&gt;</b></script>"},
      {"text/plain", "<script type='text/plain'>{{.}}</script>", "<i>",
       "<script type='text/plain'>&lt;i&gt;</script>"},
      {"no type", "<script>{{.}}</script>", "<i>", "<script>\"\\u003ci\\u003e\"</script>"},
      {"module", "<script type=module>{{.}}</script>", "<i>",
       "<script type=module>\"\\u003ci\\u003e\"</script>"},
      {"JSON-LD", "<script type=\"application/ld+json\">{{.}}</script>", "<i>",
       "<script type=\"application/ld+json\">\"\\u003ci\\u003e\"</script>"},
      {"JSON", "<script type=\"application/json\">{{.}}</script>", "<i>",
       "<script type=\"application/json\">\"\\u003ci\\u003e\"</script>"},
      {"case and parameters", "<script type=\"Text/JavaScript; charset=utf-8\">{{.}}</script>",
       "<i>", "<script type=\"Text/JavaScript; charset=utf-8\">\"\\u003ci\\u003e\"</script>"},
      {"empty", "<script type=\"\">{{.}}</script>", "<i>",
       "<script type=\"\">\"\\u003ci\\u003e\"</script>"},
      {"space around", "<script type=\" text/javascript \">{{.}}</script>", "<i>",
       "<script type=\" text/javascript \">\"\\u003ci\\u003e\"</script>"},
      {"another attribute", "<script src=\"/a.js\">{{.}}</script>", "<i>",
       "<script src=\"/a.js\">\"\\u003ci\\u003e\"</script>"},
      {"a text script ends at its end tag",
       "<script type=\"text/template\"><b>{{.}}</b></script><script>{{.}}</script>", "<i>",
       "<script type=\"text/template\"><b>&lt;i&gt;</b></script>"
       "<script>\"\\u003ci\\u003e\"</script>"},
  };
  expectRows(rows);
}

// A value outside literals becomes a JavaScript expression. If its first or last character could
// belong to an identifier, it gets a space on both sides: -1 ends in a digit, so it is written
// with them, while the string a begins and ends with quotes and is not. This explains the doubled
// spaces in the expected pages.
TEST(HtmlEscape, Script) {
  // Several rows hinge on how a slash is read. After a value, a closed template literal or a
  // property named return it divides; after the keyword return or after < it starts a regular
  // expression. In the row with /'/, reading a division would make the quote open a string and the
  // value would be escaped for the wrong place. An empty pattern becomes (?:) because two slashes
  // in a row would start a comment. In event handlers the script is escaped first and the
  // attribute second, so the quotes around a value end up as &#34;.
  const Row rows[] = {
      {"a value", "<script>var x = {{.}};</script>", "a", "<script>var x = \"a\";</script>"},
      {"end tags in a value", "<script>var x = {{.}};</script>", "</script>",
       "<script>var x = \"\\u003c/script\\u003e\";</script>"},
      {"a number is padded", "<script>var n = {{.}};</script>", -1,
       "<script>var n =  -1 ;</script>"},
      {"a / after a value divides", "<script>var a = {{.}} / {{.}};</script>", 4,
       "<script>var a =  4  /  4 ;</script>"},
      {"double-quoted string", "<script>var s = \"{{.}}\";</script>", "a b",
       "<script>var s = \"a b\";</script>"},
      {"single-quoted string", "<script>var s = '{{.}}';</script>", "a'b",
       "<script>var s = 'a\\u0027b';</script>"},
      {"template literal", "<script>var t = `{{.}}`;</script>", "a b",
       "<script>var t = `a b`;</script>"},
      {"template literal expression", "<script>var t = `a${ {{.}} }b`;</script>", "x",
       "<script>var t = `a${ \"x\" }b`;</script>"},
      {"nested template literals", "<script>var t = `a${ `b${ {{.}} }` }c`;</script>", "x",
       "<script>var t = `a${ `b${ \"x\" }` }c`;</script>"},
      {"braces in an expression", "<script>var t = `${ {a: 1}[{{.}}] }`;</script>", "a",
       "<script>var t = `${ {a: 1}[\"a\"] }`;</script>"},
      {"a / after a template literal divides", "<script>x = `a` / {{.}}</script>", 2,
       "<script>x = `a` /  2 </script>"},
      {"regexp", "<script>var r = /{{.}}/;</script>", "ab", "<script>var r = /ab/;</script>"},
      {"an empty regexp", "<script>var r = /{{.}}/;</script>", "",
       "<script>var r = /(?:)/;</script>"},
      {"a / in a character class", "<script>var r = /[/]{{.}}/;</script>", "ab",
       "<script>var r = /[/]ab/;</script>"},
      {"a regexp after a keyword", "<script>return /{{.}}/</script>", "ab",
       "<script>return /ab/</script>"},
      {"a property named like a keyword", "<script>x = a.return / {{.}}</script>", 2,
       "<script>x = a.return /  2 </script>"},
      {"a regexp after <", "<script>x = a < /'/.test(s) ? {{.}} : 0</script>", "y",
       "<script>x = a < /'/.test(s) ? \"y\" : 0</script>"},
      {"event handler", "<button onclick=\"f({{.}})\">", kAttrBreak,
       "<button onclick=\"f(&#34;&#39; onmouseover=&#39;x&#34;)\">"},
      {"event handler string", "<button onclick=\"f('{{.}}')\">", "');alert(1);('",
       "<button onclick=\"f('\\u0027);alert(1);(\\u0027')\">"},
      {"unquoted event handler", "<button onclick=f({{.}})>", "a",
       "<button onclick=f(&#34;a&#34;)>"},
  };
  expectRows(rows);
}

// "<script", "</script" and "<!--" in a script's literals are written with \x3C, so that the
// page neither ends the script there nor reads the rest as a comment.
TEST(HtmlEscape, ScriptLiterals) {
  // Only the < is rewritten, so the literal still means the same to JavaScript, and the letters
  // after it keep their case. The rows that print a value after the literal check that the
  // analysis left the literal where it really ends: the number is padded and the string quoted, as
  // they would be in plain script.
  const Row rows[] = {
      {"end tag in a string", "<script>var s = \"</script>\";{{.}}</script>", 1,
       "<script>var s = \"\\x3C/script>\"; 1 </script>"},
      {"start tag in a string", "<script>var s = '<SCRIPT>';</script>", Value(),
       "<script>var s = '\\x3CSCRIPT>';</script>"},
      {"comment opener in a string", "<script>var s = \"<!--\";</script>", Value(),
       "<script>var s = \"\\x3C!--\";</script>"},
      {"end tag in a regexp", "<script>var r = /</script>/;{{.}}</script>", "a",
       "<script>var r = /\\x3C/script>/;\"a\"</script>"},
      {"end tag in a template literal", "<script>var t = `</script>`;</script>", Value(),
       "<script>var t = `\\x3C/script>`;</script>"},
      {"end tag in an event handler's string", "<a onclick=\"var s = '{{.}}</script>'\">", "x",
       "<a onclick=\"var s = 'x\\x3C/script>'\">"},
  };
  expectRows(rows);
}

// Outside strings a value is filtered, not escaped: it is passed whole or replaced whole. The
// margin row passes because a single hyphen is allowed; two in a row would be refused, as would
// quotes, brackets or a semicolon.
TEST(HtmlEscape, Style) {
  // Inside a string the special characters become hex escapes. In a"b the quote turns into \22,
  // and since the b after it is a hex digit, a space is added to end the escape; the colon in a:b
  // gets \3a and a space for the same reason. That row also has text before the value, which is
  // why the URL filter does not apply. In the last row \3f is read as a question mark, so the
  // value counts as part of a query.
  const Row rows[] = {
      {"a value", "<style>p { color: {{.}} }</style>", "red", "<style>p { color: red }</style>"},
      {"a value in an attribute", "<p style=\"margin: {{.}}\">", "0 auto -1.5em",
       "<p style=\"margin: 0 auto -1.5em\">"},
      {"a string", "<style>p { font-family: \"{{.}}\" }</style>", "a b",
       "<style>p { font-family: \"a b\" }</style>"},
      {"escapes in a string", "<style>p { content: \"x{{.}}\" }</style>", "a\"b",
       "<style>p { content: \"xa\\22 b\" }</style>"},
      {"after text in a string", "<style>p { content: \"x{{.}}\" }</style>", "a:b",
       "<style>p { content: \"xa\\3a b\" }</style>"},
      {"unquoted url", "<style>p { background: url({{.}}) }</style>", "/a b",
       "<style>p { background: url(/a%20b) }</style>"},
      {"quoted url", "<p style=\"background: url('{{.}}')\">", "/a b",
       "<p style=\"background: url('/a%20b')\">"},
      {"url query", "<style>p { background: url(\"/a?{{.}}\") }</style>", "b c",
       "<style>p { background: url(\"/a?b%20c\") }</style>"},
      {"CSS escapes are read decoded", "<style>p { background: url(\"/a\\3f {{.}}\") }</style>",
       "b c", "<style>p { background: url(\"/a\\3f b%20c\") }</style>"},
  };
  expectRows(rows);
}

// The analysis runs before the data is known, so whichever way a branch or loop goes must leave
// the page in one context. Where the two ends differ harmlessly they are joined; otherwise the
// template is refused, whatever the data would have chosen.
TEST(HtmlEscape, BranchesJoin) {
  // A loop body is followed a second time from where it ended. In the last row the first pass ends
  // inside the title's value; the second starts there, meets the quote that closes it and ends in
  // the tag, so the two disagree. A break or continue must also leave in the loop's own context.
  // In a URL, a branch that may or may not add ?x leaves the next value's part unknown, and only
  // an action after it makes that an error. The continue row in a script skips the true value 1
  // and prints 0.
  const Row rows[] = {
      {"range in script", "<script>var a = {{range .}}{{.}}{{end}};</script>",
       Value(List{Value(1), Value(2)}), "<script>var a =  1  2 ;</script>"},
      {"with in an unquoted value", "<input value={{with .}}{{.}}{{end}} type=text>", "v",
       "<input value=v type=text>"},
      {"with in an unquoted value, empty", "<input value={{with .}}{{.}}{{end}} type=text>", "",
       "<input value= type=text>"},
      {"if around an attribute", "<a {{if .}}href=\"/x\"{{end}} title=\"{{.}}\">", "<",
       "<a href=\"/x\" title=\"&lt;\">"},
      {"URL parts", "<a href=\"{{if .}}/a{{else}}/b{{end}}?q={{.}}\">", "x y",
       "<a href=\"/a?q=x%20y\">"},
      {"a range in a URL", "<a href=\"{{range .}}x{{.}}{{end}}\">",
       Value(List{Value("a"), Value("b")}), "<a href=\"xaxb\">"},
      {"break", "{{range .}}{{if eq . 2}}{{break}}{{end}}<b>{{.}}</b>{{end}}",
       Value(List{Value(1), Value(2), Value(3)}), "<b>1</b>"},
      {"continue", "<ul>{{range .}}{{if eq . 2}}{{continue}}{{end}}<li>{{.}}{{end}}</ul>",
       Value(List{Value(1), Value(2), Value(3)}), "<ul><li>1<li>3</ul>"},
      {"continue in a script",
       "<script>{{range .}}{{if .}}{{continue}}{{end}}x = {{.}};{{end}}</script>",
       Value(List{Value(0), Value(1)}), "<script>x =  0 ;</script>"},
      {"branches in different contexts", "<p>\n{{if .}}<a href=\"{{else}}<b>{{end}}", Value(),
       "ERROR t.html:2: {{if}} branches end in different contexts: URL, double-quoted; text"},
      {"an ambiguous URL part", "<a href=\"{{if .}}?x{{end}}{{.}}\">", Value(),
       "ERROR t.html:1: action appears in an ambiguous context within a URL"},
      {"an ambiguous /", "<script>{{if .}}a{{end}}/x/</script>", Value(),
       "ERROR t.html:1: '/' could start a division or regexp: \"/x/\""},
      {"a break inside a tag", "{{range .}}<a {{if .}}{{break}}{{end}}>{{end}}", Value(),
       "ERROR t.html:1: at range loop break: {{range}} branches end in different contexts: text; "
       "tag"},
      {"a body that does not end where it starts", "{{range .}}<a title=\"{{end}}", Value(),
       "ERROR t.html:1: on range loop re-entry: {{range}} branches end in different contexts: "
       "attribute value, double-quoted; tag"},
  };
  expectRows(rows);
}

// These faults lie in the template's text, so they are reported whatever the data is. A template
// that ends inside a tag or an attribute is among them, because nothing that follows its call
// could be read reliably.
TEST(HtmlEscape, Errors) {
  // The messages quote the text from the faulty place on, with quotes and backslashes escaped,
  // which is why the literals here carry several layers of backslashes. In the character class row
  // the bracket is never closed, so the end tag counts as part of the class and appears in the
  // quoted text.
  const Row rows[] = {
      {"ends in an attribute name", "<a href", Value(),
       "ERROR t.html:1: template \"t.html\" ends in a non-text context: attribute name "
       "\"href\""},
      {"ends in a value", "<a href=\"x", Value(),
       "ERROR t.html:1: template \"t.html\" ends in a non-text context: URL, double-quoted, "
       "before the query"},
      {"a definition ends in a tag", "{{define \"a\"}}<a {{end}}", Value(),
       "ERROR t.html:1: template \"a\" ends in a non-text context: tag"},
      {"a quote in an attribute name", "<a b\"c>", Value(),
       "ERROR t.html:1: \"\\\"\" in attribute name: \" b\\\"c>\""},
      {"= in an unquoted value", "<a title=x=y>", Value(),
       "ERROR t.html:1: \"=\" in unquoted attr: \"x=y\""},
      {"an unfinished JS escape", "<script>\"\\", Value(),
       "ERROR t.html:1: unfinished escape sequence in JS string: \"\\\\\""},
      {"an unfinished character class", "<script>/[</script>", Value(),
       "ERROR t.html:1: unfinished JS regexp charset: \"[</script>\""},
      {"an unfinished CSS escape", "<style>\"\\", Value(),
       "ERROR t.html:1: unfinished escape sequence in CSS string: \"\\\\\""},
  };
  expectRows(rows);
}

// A trailing html or urlquery takes the place of the page escaper it is equivalent to.
TEST(HtmlEscape, PredefinedEscapers) {
  const Row rows[] = {
      {"html in text", "<p>{{. | html}}</p>", "<b>", "<p>&lt;b&gt;</p>"},
      {"html with arguments", "<p>{{html . \"&\"}}</p>", "<b>", "<p>&lt;b&gt;&amp;</p>"},
      {"html in an attribute", "<a title=\"{{. | html}}\">", "\"", "<a title=\"&#34;\">"},
      {"html in RCDATA", "<textarea>{{. | html}}</textarea>", "<b>",
       "<textarea>&lt;b&gt;</textarea>"},
      {"urlquery in a query", "<a href=\"/s?q={{. | urlquery}}\">", "a b&c",
       "<a href=\"/s?q=a&#43;b%26c\">"},
      {"urlquery at a URL's start", "<a href=\"{{. | urlquery}}\">", "a b", "<a href=\"a&#43;b\">"},
      {"not the last command", "{{. | html | printf \"%s\"}}", Value(),
       "ERROR t.html:1: predefined escaper \"html\" disallowed in template"},
      {"an ordinary function where it stands in for nothing", "<script>{{. | html}}</script>",
       "<b>", "<script>\"\\u0026lt;b\\u0026gt;\"</script>"},
      {"urlquery in text", "<p>{{urlquery .}}</p>", "a b", "<p>a&#43;b</p>"},
      {"html in an unquoted value", "<a title={{. | html}}>", Value(),
       "ERROR t.html:1: predefined escaper \"html\" disallowed in template"},
      {"declarations are not checked", "{{$x := . | html}}{{$x}}", "<", "&amp;lt;"},
  };
  expectRows(rows);
}

// A definition has no context of its own. It is analysed for the context of each call, so one
// definition can need different escapers, and the context it ends in is where the caller's text
// goes on.
TEST(HtmlEscape, TemplateCallsTakeTheCallersContext) {
  // The first row calls one definition from text, an attribute and a script and expects three
  // spellings of the same value. In the recursive list the empty Kids ends the recursion when
  // rendering, after printing an empty inner list. In the last row the callee starts after nothing
  // and ends after the name x, so the caller's slash must be read as a division and the null after
  // it as a padded value; the analysis has to settle that although the definition calls itself.
  const Row rows[] = {
      {"one callee in three places",
       "{{define \"v\"}}{{.}}{{end}}"
       "<p>{{template \"v\" .}}</p><a title=\"{{template \"v\" .}}\">"
       "<script>x = {{template \"v\" .}}</script>",
       "<x>", "<p>&lt;x&gt;</p><a title=\"&lt;x&gt;\"><script>x = \"\\u003cx\\u003e\"</script>"},
      {"a callee in a tag",
       "{{define \"attrs\"}} title=\"{{.}}\"{{end}}<p{{template \"attrs\" .}}>", "x",
       "<p title=\"x\">"},
      {"a callee that opens a script",
       "{{define \"open\"}}<script>{{end}}{{template \"open\"}}var a = {{.}};</script>", "v",
       "<script>var a = \"v\";</script>"},
      {"recursion",
       "{{define \"list\"}}<ul>{{range .}}<li>{{.Name}}{{template \"list\" .Kids}}{{end}}</ul>"
       "{{end}}{{template \"list\" .}}",
       Value(List{Value(Map{{"Name", Value("a")}, {"Kids", Value(List{})}})}),
       "<ul><li>a<ul></ul></ul>"},
      {"recursion that moves the context",
       "{{define \"t\"}}{{if .}}{{template \"t\" .N}}{{end}}x{{end}}<script>{{template \"t\" .}}"
       "/ {{.}}</script>",
       Value(), "<script>x/  null </script>"},
  };
  expectRows(rows);
}

// A definition that ends inside a script, style, RCDATA or a comment may be a part called from
// the right place; only rendering it as a page is refused.
TEST(HtmlEscape, DefinitionsEndingOutsideText) {
  // One source gives four templates: the three definitions and t.html, which is the text left
  // outside them. None of them ends in text, and no template calls the others, so each is judged
  // purely as a page.
  const SourceFile file{"t.html",
                        "{{define \"head\"}}<script>{{end}}"
                        "{{define \"cmt\"}}<!-- {{end}}"
                        "{{define \"title\"}}<title>{{end}}"
                        "<script>a = 1; // the end tag is in the comment</script>"};
  // ParseSet takes a range of files; the pointer and the length 1 make one from the single file.
  auto defs = tmpl::detail::ParseSet({&file, 1});
  // Stops the test here, since the parsed set is dereferenced next and a failed result has none.
  ASSERT_TRUE(defs) << defs.error().message;
  // Must succeed although all four definitions end outside text: the analysis records where each
  // one ends and leaves the refusal to Entry. In the Errors table, by contrast, a definition
  // ending in a tag is refused.
  auto analysed = detail::Analyse(*defs);
  ASSERT_TRUE(analysed) << analysed.error().message;
  // Pairs of a template name and the message for rendering it as a page. Each message names the
  // state reached at the end and, where there is one, the element around it; an HTML comment has
  // none.
  const std::pair<const char*, const char*> unfinished[] = {
      {"head", "t.html:1: template \"head\" ends in a non-text context: JS in <script>"},
      {"cmt", "t.html:1: template \"cmt\" ends in a non-text context: HTML comment"},
      {"title", "t.html:1: template \"title\" ends in a non-text context: RCDATA in <title>"},
      {"t.html",
       "t.html:1: template \"t.html\" ends in a non-text context: JS line comment in <script>"},
  };
  for (const auto& [name, message] : unfinished) {
    // Asking for a template as the page to render is the point where its end is checked.
    auto entry = analysed->Entry(name);
    // Ends the test if the entry is granted, because the next line reads an error that would not
    // exist.
    ASSERT_FALSE(entry) << name;
    EXPECT_EQ(entry.error().message, message);
  }
  // An unknown name is a different failure from an unfinished page: there is no source to point
  // at, so the message carries no file or line.
  EXPECT_EQ(analysed->Entry("none").error().message, "template \"none\" is not defined");
}

}  // namespace
}  // namespace html
