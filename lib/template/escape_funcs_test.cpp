// The language's html, js and urlquery functions, spelled as Go's text/template spells them.
#include "template/escape_funcs.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tmpl {
namespace {

TEST(HtmlFunctions, EscapersSpellAsGo) {
  const struct {
    void (*escape)(std::string_view, std::string&);
    std::string in;
    std::string want;
  } cases[] = {
      {EscapeHtmlFunc, std::string("<a href='x'>&\"+") + '\0' + "é",
       "&lt;a href=&#39;x&#39;&gt;&amp;&#34;+\xEF\xBF\xBDé"},
      {EscapeJsFunc, "\\'\"<>&= +/", R"(\\\'\"\u003C\u003E\u0026\u003D +/)"},
      {EscapeJsFunc, std::string("\t\n\x01\x7f\0", 5), "\\u0009\\u000A\\u0001\x7f\\u0000"},
      // non-ASCII: printable copied, other code points as \u in upper-case hex
      {EscapeJsFunc, "é€😀\u2028\u00a0\u00ad\uFEFF\U000E0001\U00100000\xff",
       "é€😀\\u2028\\u00A0\\u00AD\\uFEFF\\uE0001\\u100000\xff"},
      {EscapeUrlqueryFunc, "a b&c=d/é~-._+%", "a+b%26c%3Dd%2F%C3%A9~-._%2B%25"},
  };
  for (const auto& c : cases) {
    std::string out;
    c.escape(c.in, out);
    EXPECT_EQ(out, c.want) << c.in;
  }
}

}  // namespace
}  // namespace tmpl
