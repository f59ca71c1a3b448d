// The template language: control structures, variables, pipelines, functions and execution
// errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/test_util.h"

namespace html {
namespace {

using testing::RenderOne;

Value pageData() {
  return Value(Map{
      {"title", Value("Pocetna")},
      {"n", Value(3)},
      {"zero", Value(0)},
      {"empty", Value(List{})},
      {"list", Value(List{Value("a"), Value("b"), Value("c")})},
      {"map", Value(Map{{"z", Value(1)}, {"a", Value(2)}, {"m", Value(3)}})},
      {"rec", Value(Record{{"ID", Value(7)}, {"Title", Value("x<y")}})},
      {"f", Value(2.5)},
      {"t", Value(Time{std::chrono::sys_days{std::chrono::year{2024} / 3 / 9} +
                           std::chrono::hours{23} + std::chrono::minutes{30},
                       std::chrono::hours{1}})},
  });
}

struct Case {
  std::string tpl;
  std::string want;
};

TEST(HtmlLanguage, Features) {
  const std::vector<Case> cases = {
      // if / else if / else and truth
      {"{{if .n}}yes{{else}}no{{end}}", "yes"},
      {"{{if .zero}}a{{else if .empty}}b{{else if .title}}c{{else}}d{{end}}", "c"},
      {"{{if .missing}}a{{else}}b{{end}}", "b"},
      {"{{if \"\"}}a{{end}}{{if 0.0}}b{{end}}{{if .map}}c{{end}}{{if .rec}}d{{end}}", "cd"},
      // range over lists and maps, with variables, else, break, continue
      {"{{range .list}}[{{.}}]{{end}}", "[a][b][c]"},
      {"{{range $i, $e := .list}}{{$i}}={{$e}} {{end}}", "0=a 1=b 2=c "},
      {"{{range $k, $v := .map}}{{$k}}{{$v}}{{end}}", "a2m3z1"},
      {"{{range $e := .list}}{{$e}}{{end}}", "abc"},
      {"{{range .empty}}x{{else}}none{{end}}", "none"},
      {"{{range .missing}}x{{else}}none{{end}}", "none"},
      {"{{range .list}}{{if eq . \"b\"}}{{break}}{{end}}{{.}}{{end}}", "a"},
      {"{{range .list}}{{if eq . \"b\"}}{{continue}}{{end}}{{.}}{{end}}", "ac"},
      // with
      {"{{with .rec}}{{.ID}}{{end}}", "7"},
      {"{{with .missing}}x{{else}}{{.title}}{{end}}", "Pocetna"},
      {"{{with $x := .n}}{{$x}}{{.}}{{end}}", "33"},
      // variables and scope
      {"{{$x := 1}}{{if true}}{{$x = 2}}{{$y := 5}}{{$y}}{{end}}{{$x}}", "52"},
      {"{{range .list}}{{$.title}}{{end}}", "PocetnaPocetnaPocetna"},
      {"{{$r := .rec}}{{$r.Title}}", "x&lt;y"},
      // pipelines and parentheses
      {"{{.list | len}}", "3"},
      {"{{\"x\" | print \"a\" 1 2}}", "a1 2x"},
      {"{{(index .list 1)}}{{(.rec).ID}}", "b7"},
      {"{{index .map \"m\"}}{{index .map \"nope\"}}", "3"},
      // functions
      {"{{and 1 0 2}}|{{and 1 2}}|{{or 0 \"\" 3}}|{{or 0 \"\"}}|{{not .zero}}", "0|2|3||true"},
      {"{{eq 1 1}}{{eq 1 2 1}}{{ne \"a\" \"b\"}}{{eq .missing nil}}", "truetruetruetrue"},
      {"{{lt 1 2}}{{le 2 2}}{{gt 1.5 2}}{{ge \"b\" \"a\"}}{{lt 1 1.5}}", "truetruefalsetruetrue"},
      {"{{len .title}} {{len .map}} {{len .rec}}", "7 3 2"},
      {"{{print 1 2 \"a\" \"b\" true}}", "1 2abtrue"},
      // printing values
      {"{{.f}} {{1e6}} {{123456.5}} {{0.0001}} {{0.00001}} {{-7}} {{0x1F}} {{'a'}} {{true}}",
       "2.5 1e+06 123456.5 0.0001 1e-05 -7 31 97 true"},
      {"{{.t}}", "2024-03-10 00:30:00 +0100 +0100"},
      {"{{.list}} {{.rec}}", "[a b c] {7 x&lt;y}"},
      // literals, comments and trim markers
      {"{{`raw \\n`}}{{\"\\u0041\\x42\\n\"}}", "raw \\nAB\n"},
      {"a  {{- /* gone */ -}}  b", "ab"},
      {"a {{/* c */}} b", "a  b"},
      {"<p>\n  {{- .title -}}\n</p>", "<p>Pocetna</p>"},
      {"{{-3}}", "-3"},
      // template and block
      {"{{define \"x\"}}[{{.}}]{{end}}{{template \"x\" .n}}{{template \"x\"}}", "[3][]"},
      {"{{block \"b\" .title}}({{.}}){{end}}", "(Pocetna)"},
  };
  for (const Case& c : cases) EXPECT_EQ(RenderOne(c.tpl, pageData()), c.want) << c.tpl;
}

TEST(HtmlLanguage, ParseErrorsNameFileAndLine) {
  const std::vector<Case> cases = {
      {"a\n{{if .x}}", "t.html:2: unexpected EOF in {{if}} of line 2"},
      {"{{end}}", "t.html:1: unexpected {{end}}"},
      {"\n\n{{.x | nope}}", "t.html:3: function \"nope\" not defined"},
      {"{{$x}}", "t.html:1: undefined variable \"$x\""},
      {"{{if true}}{{$y := 1}}{{end}}{{$y}}", "t.html:1: undefined variable \"$y\""},
      {"{{break}}", "t.html:1: {{break}} outside {{range}}"},
      {"{{.a 1}}", "t.html:1: can't give argument to non-function"},
      {"{{\"unterminated}}", "t.html:1: unterminated quoted string"},
      {"x\n{{/* open", "t.html:2: unclosed comment"},
      {"{{.a", "t.html:1: unclosed action"},
      {"{{}}", "t.html:1: missing value for command"},
      {"{{if true}}{{define \"a\"}}{{end}}{{end}}", "t.html:1: {{define}} is only allowed"},
      {"{{template \"missing\"}}", "t.html:1: no such template \"missing\""},
      {"{{(((1}}", "t.html:1: unclosed left paren"},
  };
  for (const Case& c : cases) {
    const std::string got = RenderOne(c.tpl);
    EXPECT_EQ(got.substr(0, 6 + c.want.size()), "ERROR " + c.want) << c.tpl;
  }
}

TEST(HtmlLanguage, ExecutionErrorsNameFileAndLine) {
  const std::vector<Case> cases = {
      {"\n{{.rec.Nope}}", "ERROR t.html:2: can't evaluate field Nope in record"},
      {"{{.n.x}}", "ERROR t.html:1: can't evaluate field x in 3"},
      {"{{index .list 5}}", "ERROR t.html:1: index out of range: 5"},
      {"{{not 1 2}}", "ERROR t.html:1: wrong number of args for not: want 1 got 2"},
      {"{{lt .list 1}}", "ERROR t.html:1: incompatible types for comparison: list and int"},
      {"{{range .n}}{{end}}", "ERROR t.html:1: range can't iterate over 3"},
      {"{{len 3}}", "ERROR t.html:1: len of int"},
  };
  for (const Case& c : cases) EXPECT_EQ(RenderOne(c.tpl, pageData()), c.want) << c.tpl;
}

TEST(HtmlLanguage, RunawayRecursionIsAnError) {
  const std::string got =
      RenderOne("{{define \"r\"}}{{template \"r\" .}}{{end}}{{template \"r\"}}");
  EXPECT_EQ(got, "ERROR t.html:1: template calls nested too deeply");
}

TEST(HtmlLanguage, RecursionOverData) {
  const Value tree(
      Map{{"name", Value("a")},
          {"kids", Value(List{Value(Map{{"name", Value("b")}, {"kids", Value(List{})}})})}});
  EXPECT_EQ(RenderOne("{{define \"n\"}}<li>{{.name}}<ul>{{range .kids}}{{template \"n\" .}}{{end}}"
                      "</ul></li>{{end}}{{template \"n\" .}}",
                      tree),
            "<li>a<ul><li>b<ul></ul></li></ul></li>");
}

}  // namespace
}  // namespace html
