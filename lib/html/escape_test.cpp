// Each case: a small template, a hostile value printed by it, and the exact page.
#include "html/escape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/test_util.h"

namespace html {
namespace {

using testing::RenderOne;

struct Case {
  std::string tpl;
  Value value;
  std::string want;
};

void expectAll(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(RenderOne(c.tpl, c.value), c.want) << c.tpl;
  }
}

const std::string kBreakOut = "\"><script>alert(1)</script>";
const std::string kAttrBreak = "' onmouseover='x";

TEST(HtmlEscape, Text) {
  expectAll({
      {"<p>{{.}}</p>", kBreakOut, "<p>&#34;&gt;&lt;script&gt;alert(1)&lt;/script&gt;</p>"},
      {"<p>{{.}}</p>", kAttrBreak, "<p>&#39; onmouseover=&#39;x</p>"},
      {"<p>{{.}}</p>", std::string("a\0b", 3),
       "<p>a\xEF\xBF\xBD"
       "b</p>"},
      {"<p>{{.}}</p>", "a\xFF\xC3(b", "<p>a\xEF\xBF\xBD\xEF\xBF\xBD(b</p>"},
      {"<p>{{.}}</p>", "čćžšđ &amp;", "<p>čćžšđ &amp;amp;</p>"},
      {"<p>{{.}}</p>", Markup("<b>bold</b>"), "<p><b>bold</b></p>"},
      {"<p>{{.}}</p>", 42, "<p>42</p>"},
      {"<p>{{.}}</p>", Value(), "<p></p>"},
      {"<!-- c -->{{.}}", "<x>", "<!-- c -->&lt;x&gt;"},
      {"a < b {{.}}", "<", "a < b &lt;"},
      {"{{.}} <", "<", "&lt; <"},
  });
}

TEST(HtmlEscape, Rcdata) {
  expectAll({
      {"<title>{{.}}</title>", "</title><script>", "<title>&lt;/title&gt;&lt;script&gt;</title>"},
      {"<textarea>{{.}}</textarea>", Markup("<b>x</b>"),
       "<textarea>&lt;b&gt;x&lt;/b&gt;</textarea>"},
      {"<TITLE>{{.}}</Title><p>{{.}}</p>", Markup("<i>"), "<TITLE>&lt;i&gt;</Title><p><i></p>"},
  });
}

TEST(HtmlEscape, AttributeValues) {
  expectAll({
      {"<a title=\"{{.}}\">", kBreakOut,
       "<a title=\"&#34;&gt;&lt;script&gt;alert(1)&lt;/script&gt;\">"},
      {"<a title='{{.}}'>", kAttrBreak, "<a title='&#39; onmouseover=&#39;x'>"},
      {"<a title=x{{.}}>", kAttrBreak, "<a title=x&#39;&#32;onmouseover&#61;&#39;x>"},
      {"<a title={{.}}>", kAttrBreak, "<a title=\"&#39; onmouseover=&#39;x\">"},
      {"<a title={{.}} id=b>", "", "<a title=\"\" id=b>"},
      {"<a title=\"{{.}}\">", Markup("<b>\"</b>"), "<a title=\"&lt;b&gt;&#34;&lt;/b&gt;\">"},
      {"<a title=\"{{.}}\">", std::string("\0", 1), "<a title=\"\xEF\xBF\xBD\">"},
  });
}

TEST(HtmlEscape, Urls) {
  expectAll({
      {"<a href=\"{{.}}\">", "javascript:alert(1)", "<a href=\"about:invalid#unsafe\">"},
      {"<a href=\"{{.}}\">", "JaVaScRiPt:alert(1)", "<a href=\"about:invalid#unsafe\">"},
      {"<a href=\"{{.}}\">", " javascript:alert(1)", "<a href=\"about:invalid#unsafe\">"},
      {"<a href=\"{{.}}\">", "java\tscript:alert(1)", "<a href=\"about:invalid#unsafe\">"},
      {"<a href=\"{{.}}\">", "&#106;avascript:alert(1)",
       "<a href=\"&amp;#106;avascript:alert%281%29\">"},
      {"<a href=\"{{.}}\">", "javascript&#58;alert(1)",
       "<a href=\"javascript&amp;#58;alert%281%29\">"},
      {"<a href=\"{{.}}\">", "data:text/html,<script>", "<a href=\"about:invalid#unsafe\">"},
      {"<a href=\"{{.}}\">", "vbscript:x", "<a href=\"about:invalid#unsafe\">"},
      {"<a href=\"{{.}}\">", "HTTPS://example.com/a b?x=\"1\"",
       "<a href=\"HTTPS://example.com/a%20b?x=%221%22\">"},
      {"<a href=\"{{.}}\">", "mailto:a@b.c", "<a href=\"mailto:a@b.c\">"},
      {"<a href=\"{{.}}\">", "/vijesti/članak", "<a href=\"/vijesti/%C4%8Dlanak\">"},
      {"<a href={{.}}>", "javascript:x", "<a href=\"about:invalid#unsafe\">"},
      {"<a href=\"{{.}}\">", kBreakOut, "<a href=\"%22%3E%3Cscript%3Ealert%281%29%3C/script%3E\">"},
      {"<a href=\"/x/{{.}}\">", "javascript:alert(1)", "<a href=\"/x/javascript:alert%281%29\">"},
      {"<a href=\"{{.}}{{.}}\">", ":alert(1)",
       "<a href=\"about:invalid#unsafeabout:invalid#unsafe\">"},
      {"<a href=\"/s?q={{.}}\">", "a&b=c d#e", "<a href=\"/s?q=a%26b%3Dc%20d%23e\">"},
      {"<a href=\"/s#{{.}}\">", "x\"><script>", "<a href=\"/s#x%22%3E%3Cscript%3E\">"},
      {"<img src=\"{{.}}\">", Markup("javascript:x"), "<img src=\"about:invalid#unsafe\">"},
      {"<form action=\"{{.}}\">", "javascript:x", "<form action=\"about:invalid#unsafe\">"},
      {"<a xlink:href=\"{{.}}\">", "javascript:x", "<a xlink:href=\"about:invalid#unsafe\">"},
      {"<a data-url=\"{{.}}\">", "javascript:x", "<a data-url=\"about:invalid#unsafe\">"},
  });
}

TEST(HtmlEscape, Srcset) {
  expectAll({
      {"<img srcset=\"{{.}}\">", "/a.png 1x, javascript:alert(1) 2x",
       "<img srcset=\"/a.png 1x, about:invalid#unsafe 2x\">"},
      {"<img srcset=\"{{.}}\">", "/a.png 100w, /b.png onerror=x",
       "<img srcset=\"/a.png 100w, about:invalid#unsafe\">"},
      {"<img srcset=\"/i/{{.}} 2x\">", "a b,javascript:x",
       "<img srcset=\"/i/about:invalid#unsafe, about:invalid#unsafe 2x\">"},
  });
}

// SVG animations can set a link's href: to, from and by are checked like a URL, values item by
// item, wherever in the attribute the value is printed.
TEST(HtmlEscape, AnimationValues) {
  const std::string animate = "<svg><a><animate attributeName=\"href\" ";
  expectAll({
      {animate + "values=\"{{.}}\">", "javascript:alert(1)",
       animate + "values=\"about:invalid#unsafe\">"},
      {animate + "values=\"{{.}}\">", "/a; JavaScript:x ;https://e.com/?q=1&r=2",
       animate + "values=\"/a;about:invalid#unsafe;https://e.com/?q=1&amp;r=2\">"},
      {animate + "values=\"0;{{.}}\">", "1;\tdata:text/html,x",
       animate + "values=\"0;1;about:invalid#unsafe\">"},
      {animate + "values=0;{{.}}>", "1;javascript:x y",
       animate + "values=0;1;about:invalid#unsafe>"},
      {animate + "to='{{.}}'>", "vbscript:x", animate + "to='about:invalid#unsafe'>"},
      {animate + "to={{.}}>", "javascript:x", animate + "to=\"about:invalid#unsafe\">"},
      {animate + "to=\"{{.}}\">", "javascript:x;/a", animate + "to=\"about:invalid#unsafe\">"},
      {animate + "To=x{{.}}>", "javascript:x", animate + "To=xabout:invalid#unsafe>"},
      {animate + "from=\"{{.}}\">", "JAVASCRIPT:x", animate + "from=\"about:invalid#unsafe\">"},
      {animate + "by=\"{{.}}\">", " javascript:x", animate + "by=\"about:invalid#unsafe\">"},
      {"<svg><set attributeName=\"href\" to=\"{{.}}\">", "javascript:x",
       "<svg><set attributeName=\"href\" to=\"about:invalid#unsafe\">"},
      {animate + "to=\"java{{.}}\">", "script:alert(1)",
       animate + "to=\"javaabout:invalid#unsafe\">"},
      {animate + "to=\"{{.}}{{.}}\">", ":x",
       animate + "to=\"about:invalid#unsafeabout:invalid#unsafe\">"},
      {animate + "values=\"{{.}}\">", kBreakOut,
       animate + "values=\"&#34;&gt;&lt;script&gt;alert(1)&lt;/script&gt;\">"},
      // Ordinary animation values are kept.
      {animate + "values=\"{{.}}\">", "rgb(1,2,3); #fff ;0;1;0",
       animate + "values=\"rgb(1,2,3); #fff ;0;1;0\">"},
      {animate + "values=0;{{.}}>", "1; 2", animate + "values=0;1;&#32;2>"},
      {animate + "to={{.}}>", "0 0", animate + "to=\"0 0\">"},
      {animate + "by=\"{{.}}px\">", 10, animate + "by=\"10px\">"},
      {animate + "from=\"{{.}}\">", "https://example.com/a;b",
       animate + "from=\"https://example.com/a;b\">"},
      {animate + "values=\"{{.}}\">", "https://example.com/a;mailto:a@b.c;#top",
       animate + "values=\"https://example.com/a;mailto:a@b.c;#top\">"},
  });
}

TEST(HtmlEscape, Script) {
  expectAll({
      {"<script>var x = {{.}};</script>", "</script><script>alert(1)</script>",
       "<script>var x = "
       "\"\\u003c/script\\u003e\\u003cscript\\u003ealert(1)\\u003c/script\\u003e\";</script>"},
      {"<script>var x = {{.}};</script>",
       "a\xE2\x80\xA8"
       "b'\"\\",
       "<script>var x = \"a\\u2028b\\u0027\\\"\\\\\";</script>"},
      {"<script>var x = '{{.}}';</script>", "';alert(1)//\xE2\x80\xA9",
       "<script>var x = '\\u0027;alert(1)//\\u2029';</script>"},
      {"<script>var x = \"{{.}}\";</script>", "</script>",
       "<script>var x = \"\\u003c/script\\u003e\";</script>"},
      {"<script>var x = `{{.}}`;</script>", "${alert(1)}`",
       "<script>var x = `\\u0024{alert(1)}\\u0060`;</script>"},
      {"<script>var r = /{{.}}/;</script>", ".*", "<script>var r = /\\u002e\\u002a/;</script>"},
      {"<script>var r = /{{.}}/;</script>", "", "<script>var r = /(?:)/;</script>"},
      {"<script>var n = {{.}};</script>", -1, "<script>var n =  -1 ;</script>"},
      {"<script>var v = {{.}};</script>",
       Value(List{Value(true), Value(1.5), Value(), Value(Map{{"k", Value("<")}})}),
       "<script>var v = [ true , 1.5 , null ,{\"k\":\"\\u003c\"}];</script>"},
      {"<script>var a = 1 / {{.}};</script>", "x", "<script>var a = 1 / \"x\";</script>"},
      {"<script>var s = `a ${ {{.}} } b`;</script>", "`",
       "<script>var s = `a ${ \"`\" } b`;</script>"},
      {"<button onclick=\"f({{.}})\">", kAttrBreak,
       "<button onclick=\"f(&#34;\\u0027 onmouseover=\\u0027x&#34;)\">"},
      {"<button onclick=\"f('{{.}}')\">", "');alert(1);('",
       "<button onclick=\"f('\\u0027);alert(1);(\\u0027')\">"},
      {"<button onclick=\"f(&quot;{{.}}&quot;)\">", "\"",
       "<button onclick=\"f(&quot;\\u0022&quot;)\">"},
      {"<script>var x = {{.}};</script>", std::string("\0\xFF", 2),
       "<script>var x = \"\\u0000\\ufffd\";</script>"},
  });
}

TEST(HtmlEscape, Style) {
  expectAll({
      {"<style>p { color: {{.}} }</style>", "red", "<style>p { color: red }</style>"},
      {"<style>p { color: {{.}} }</style>", "</style><script>alert(1)</script>",
       "<style>p { color: unsafe }</style>"},
      {"<style>p { width: {{.}} }</style>", "expression(alert(1))",
       "<style>p { width: unsafe }</style>"},
      {"<p style=\"color: {{.}}\">", "red; background: url(x)", "<p style=\"color: unsafe\">"},
      {"<p style=\"margin: {{.}}\">", "0 auto -1.5em", "<p style=\"margin: 0 auto -1.5em\">"},
      {"<style>p { font-family: \"{{.}}\" }</style>", "a\"</style>",
       "<style>p { font-family: \"a\\22 \\3c \\2f style\\3e \" }</style>"},
      {"<p style=\"background: url('{{.}}')\">", "javascript:alert(1)",
       "<p style=\"background: url('about:invalid#unsafe')\">"},
      {"<style>p { background: url({{.}}) }</style>", "/a) b(",
       "<style>p { background: url(/a%29%20b%28) }</style>"},
  });
}

TEST(HtmlEscape, Errors) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<!-- {{.}} -->", "t.html:1: action inside a comment"},
      {"<script>/* {{.}} */</script>", "t.html:1: action inside a comment"},
      {"<{{.}}>", "t.html:1: action in a tag or attribute name"},
      {"<a {{.}}>", "t.html:1: action in a tag or attribute name"},
      {"<a on{{.}}=x>", "t.html:1: action in a tag or attribute name"},
      {"<a href", "t.html:1: template \"t.html\" ends in a non-text context"},
      {"<a href=\"x", "t.html:1: template \"t.html\" ends in a non-text context"},
      {"<p>\n{{if .}}<a href=\"{{else}}<b>{{end}}",
       "t.html:2: {{if}} branches end in different contexts"},
      {"<a href=\"{{range .}}x{{.}}{{end}}\">", "t.html:1: action in an ambiguous URL context"},
      {"<script>{{if .}}a{{end}}/x/</script>", "t.html:1: '/' could start a division"},
      {"<a title=x=y>", "t.html:1: '=' in unquoted attribute value"},
  };
  for (const auto& [tpl, prefix] : cases) {
    const std::string got = RenderOne(tpl);
    EXPECT_EQ(got.substr(0, 6 + prefix.size()), "ERROR " + prefix) << tpl;
  }
}

TEST(HtmlEscape, BranchesThatAgree) {
  expectAll({
      {"<input {{if .}}checked{{end}}>", true, "<input checked>"},
      {"<a href=\"{{if .}}/a{{else}}/b{{end}}?q={{.}}\">", "x y", "<a href=\"/a?q=x%20y\">"},
      {"<a {{if .}}href=\"/x\"{{end}} title=\"{{.}}\">", "<", "<a href=\"/x\" title=\"&lt;\">"},
  });
}

TEST(HtmlEscape, TemplateCallsTakeTheCallersContext) {
  const SourceFile file{"t.html",
                        "{{define \"v\"}}{{.}}{{end}}"
                        "<p>{{template \"v\" .}}</p><a href=\"{{template \"v\" .}}\">"
                        "<script>x = {{template \"v\" .}}</script>"};
  auto set = TemplateSet::Parse({&file, 1});
  ASSERT_TRUE(set) << set.error().message;
  std::string out;
  ASSERT_TRUE(set->Render("t.html", Value("javascript:<x>"), out));
  EXPECT_EQ(out,
            "<p>javascript:&lt;x&gt;</p><a href=\"about:invalid#unsafe\">"
            "<script>x = \"javascript:\\u003cx\\u003e\"</script>");
}

TEST(HtmlEscape, EscapersDirectly) {
  std::string out;
  EscapeText("<&>\"'", out);
  EXPECT_EQ(out, "&lt;&amp;&gt;&#34;&#39;");
  EXPECT_TRUE(IsSafeUrl("/relative:ok"));
  EXPECT_TRUE(IsSafeUrl("tel:+385"));
  EXPECT_FALSE(IsSafeUrl("javascript:x"));
  EXPECT_FALSE(IsSafeUrl(":x"));
}

}  // namespace
}  // namespace html
