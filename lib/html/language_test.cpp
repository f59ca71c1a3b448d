// The template language: control structures, variables, literals, pipelines, functions, method
// calls, and parse and execution errors. Each row: a template, rendered with pageData(), and the
// exact page or "ERROR " and the error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/internal/test_util.h"

namespace html {
namespace {

using testing::RenderOne;

// The instant is held in UTC and the offset apart from it: 23:30 on 9 March plus one hour reads as
// 00:30 on 10 March. Crossing midnight is what lets the rows tell the two apart: .t.Day prints 10
// while .t.UTC.Hour prints 23.
Time march10() {
  // 2024-03-10 00:30 at +01:00
  return Time{std::chrono::sys_days{std::chrono::year{2024} / 3 / 9} + std::chrono::hours{23} +
                  std::chrono::minutes{30},
              std::chrono::hours{1},
              {},
              Location::Kind::kFixed};
}

// The dot of the table rows. The key "missing" must stay absent, since many rows use it as the
// unknown name. "nilv" is the other kind of nothing, a key that is present and holds nil; the two
// differ, as .missing.x.y prints nothing while .nilv.x is an error.
Value pageData() {
  // Starts as a copy of t and changes just the offset and the location, so both values name the
  // same instant. The rows rely on this: .t.Sub .tutc prints 0s, yet eq .t .tutc is false because
  // the offsets differ.
  Time utc = march10();
  utc.offset = std::chrono::seconds{0};
  utc.location = Location::Kind::kUtc;
  // Many rows depend on exact values here. The title has 7 bytes and the markup 8, which the len
  // and slice rows count. wd is 2, so it doubles as an index that picks "c" from the list. The
  // keys of "map" are out of order on purpose, as range has to visit them sorted (a2m3z1). rec2
  // shares its ID with rec and differs in Title alone, so eq has to look past the first field.
  return Value(Map{
      {"title", Value("Pocetna")},
      {"n", Value(3)},
      {"zero", Value(0)},
      {"empty", Value(List{})},
      {"list", Value(List{Value("a"), Value("b"), Value("c")})},
      {"grid", Value(List{Value(List{Value(1), Value(2)}), Value(List{Value(3), Value(4)})})},
      {"nils", Value(List{Value(1), Value()})},
      {"map", Value(Map{{"z", Value(1)}, {"a", Value(2)}, {"m", Value(3)}})},
      {"rec", Value(Record{{"ID", Value(7)}, {"Title", Value("x<y")}})},
      {"rec2", Value(Record{{"ID", Value(7)}, {"Title", Value("other")}})},
      {"html", Value(Markup("<b>x</b>"))},
      {"nilv", Value()},
      {"f", Value(2.5)},
      {"month", Value(Month{3})},
      {"wd", Value(Weekday{2})},
      {"t", Value(march10())},
      {"tutc", Value(utc)},
  });
}

// Rows fill this by position, and both members are strings, so a row with its two texts swapped
// still compiles and shows up just as a failing comparison.
struct Case {
  std::string tpl;
  // Compared in full with what RenderOne returns. On failure that is the message alone: page text
  // written before the error is dropped, so a row that fails midway expects no leading text.
  std::string want;
};

// Checks with EXPECT_EQ rather than ASSERT_EQ, so a failing row doesn't hide the rows after it.
// The template is streamed into the message because the reported source line is the same for the
// whole table.
void expectAll(const std::vector<Case>& cases) {
  // RenderOne parses a new set for each row and pageData() builds the data again, so definitions
  // and variables cannot leak between rows; several rows define their own "x".
  for (const Case& c : cases) EXPECT_EQ(RenderOne(c.tpl, pageData()), c.want) << c.tpl;
}

// Covers the forms of if, range, with, variables, pipelines, trimming and template calls. The page
// is HTML text here, so printed values come out entity-escaped, as x<y does in the row with
// $r.Title.
TEST(HtmlLanguage, ControlStructuresAndVariables) {
  // Some results hang on scope. ":=" declares in the inner block and "=" writes to the outer
  // variable, so the {{$x = 2}} row prints 52 and a range with "=" leaves the last element behind.
  // In the else of a range, $x holds the empty list itself, hence length 0. A piped value becomes
  // the last argument: "x" | print "a" 1 2 prints a1 2x, with a space just between two operands
  // that are not strings.
  expectAll({
      // if / else if / else and truth
      {"{{if .n}}yes{{else}}no{{end}}", "yes"},
      {"{{if .zero}}a{{else if .empty}}b{{else if .title}}c{{else}}d{{end}}", "c"},
      {"{{if .missing}}a{{else}}b{{end}}", "b"},
      {"{{if \"\"}}a{{end}}{{if 0.0}}b{{end}}{{if .map}}c{{end}}{{if .rec}}d{{end}}", "cd"},
      {"{{if .t}}a{{end}}{{if .wd}}b{{end}}", "ab"},
      // range over lists, maps and integers, with variables, else, break, continue
      {"{{range .list}}[{{.}}]{{end}}", "[a][b][c]"},
      {"{{range $i, $e := .list}}{{$i}}={{$e}} {{end}}", "0=a 1=b 2=c "},
      {"{{range $k, $v := .map}}{{$k}}{{$v}}{{end}}", "a2m3z1"},
      {"{{range $e := .list}}{{$e}}{{end}}", "abc"},
      {"{{range .empty}}x{{else}}none{{end}}", "none"},
      {"{{range .missing}}x{{else}}none{{end}}", "none"},
      {"{{range $x := .empty}}{{else}}{{len $x}}{{end}}", "0"},
      {"{{range .list}}{{if eq . \"b\"}}{{break}}{{end}}{{.}}{{end}}", "a"},
      {"{{range .list}}{{if eq . \"b\"}}{{continue}}{{end}}{{.}}{{end}}", "ac"},
      {"{{range 3}}{{.}}{{end}}|{{range $i := 2}}{{$i}}{{end}}", "012|01"},
      {"{{range 0}}x{{else}}none{{end}}", "none"},
      {"{{$x := 0}}{{range $x = .list}}{{end}}{{$x}}", "c"},
      {"{{$i := 0}}{{$e := 0}}{{range $i, $e = .list}}{{end}}{{$i}}{{$e}}", "2c"},
      // with
      {"{{with .rec}}{{.ID}}{{end}}", "7"},
      {"{{with .missing}}x{{else}}{{.title}}{{end}}", "Pocetna"},
      {"{{with $x := .n}}{{$x}}{{.}}{{end}}", "33"},
      {"{{with .zero}}a{{else with .n}}{{.}}{{end}}", "3"},
      // variables and scope
      {"{{$x := 1}}{{if true}}{{$x = 2}}{{$y := 5}}{{$y}}{{end}}{{$x}}", "52"},
      {"{{range .list}}{{$.title}}{{end}}", "PocetnaPocetnaPocetna"},
      {"{{$r := .rec}}{{$r.Title}}", "x&lt;y"},
      // pipelines and parentheses
      {"{{.list | len}}", "3"},
      {"{{\"x\" | print \"a\" 1 2}}", "a1 2x"},
      {"{{(index .list 1)}}{{(.rec).ID}}", "b7"},
      // comments and trim markers
      {"a  {{- /* gone */ -}}  b", "ab"},
      {"a {{/* c */}} b", "a  b"},
      {"<p>\n  {{- .title -}}\n</p>", "<p>Pocetna</p>"},
      // template and block
      {"{{define \"x\"}}[{{.}}]{{end}}{{template \"x\" .n}}{{template \"x\"}}", "[3][]"},
      {"{{define \"x\"}}[{{.y}}]{{end}}{{template \"x\" .missing}}", "[]"},
      {"{{block \"b\" .title}}({{.}}){{end}}", "(Pocetna)"},
  });
}

// A number can fail at two moments. 18446744073709551615 fits 64 unsigned bits, so it parses and
// fails when it is evaluated as an int; the same holds for complex numbers. That is why the row
// with both inside {{if false}} still prints ok. Literals that fail while parsing are in the next
// test.
TEST(HtmlLanguage, NumberAndTextLiterals) {
  // Worked values: 0377 is 3*64 + 7*8 + 7 = 255; 0x1.ep2 is 1.875 * 4 = 7.5; 0X.8P1 is 0.5 * 2 =
  // 1. A float too small to hold, 1e-400, becomes 0 without an error, unlike 1e400 in the next
  // test. A raw string keeps its backslashes and loses its carriage returns.
  expectAll({
      // integers: octal with a leading 0 or 0o, hex, binary, '_' between digits, signs
      {"{{0377}} {{0o377}} {{0O17}} {{0x1F}} {{0X1f}} {{0b101}} {{0_7}}", "255 255 15 31 31 5 7"},
      {"{{1_000_000}} {{0x_1F}} {{-0x10}} {{+3}} {{-7}}", "1000000 31 -16 3 -7"},
      {"{{9223372036854775807}} {{-9223372036854775808}}",
       "9223372036854775807 -9223372036854775808"},
      // floats, also when integral; a leading 0 is not octal in a float; hex floats
      {"{{1.5}} {{1.0}} {{1e3}} {{.5}} {{1.}} {{-.5}} {{0377.5}} {{1_0.2_5}}",
       "1.5 1 1000 0.5 1 -0.5 377.5 10.25"},
      {"{{0x1.ep2}} {{0x1p-2}} {{0X.8P1}} {{1e-400}} {{-0.0}} {{0.0001}} {{0.00001}}",
       "7.5 0.25 1 0 -0 0.0001 1e-05"},
      // what a literal is shows in comparisons: a float is never an int
      {"{{eq 1e3 1000.0}} {{eq 0x1E 30}} {{eq 'a' 97}} {{eq 1.0 1.0}}", "true true true true"},
      {"{{eq 1.0 1}}",
       "ERROR t.html:1: error calling eq: incompatible types for comparison: "
       "float64 and int"},
      // characters are their code points
      {R"({{'a'}} {{'\n'}} {{'\u00e9'}} {{'é'}} {{'\''}} {{'\x41'}} {{'\101'}} {{'"'}})",
       "97 10 233 233 39 65 65 34"},
      // strings with every escape, raw strings without \r
      {R"({{len "\a\b\f\v\r\t\n"}} {{"\x41\101\u00e9\U0001F600\\\""}} {{"a'b"}})",
       "7 AAé😀\\&#34; a&#39;b"},
      {"{{`a\\nb`}}|{{`a\r\nb`}}", "a\\nb|a\nb"},
      {"{{print true false nil}}", "true false &lt;nil&gt;"},
      // numbers the values cannot hold are errors only when evaluated, as in Go
      {"{{18446744073709551615}}", "ERROR t.html:1: 18446744073709551615 overflows int"},
      {"{{1i}}", "ERROR t.html:1: 1i: complex numbers are not supported"},
      {"{{print 1+2i}}", "ERROR t.html:1: 1+2i: complex numbers are not supported"},
      {"{{if false}}{{1i}}{{0xFFFFFFFFFFFFFFFF}}{{end}}ok", "ok"},
  });
}

// Here the set cannot be built at all, whether or not the literal would be reached.
// 99999999999999999999 is too large even for 64 unsigned bits, which separates it from the
// overflow that waits for evaluation.
TEST(HtmlLanguage, BadLiteralsAreParseErrors) {
  // The quoted part of a message is not always the whole literal: 12ab is reported as "12a", cut
  // after the first character that does not belong. Escapes depend on the quotes around them: \'
  // is valid in a character constant and an error in a string. "\400" is octal for 256, one more
  // than a byte holds.
  expectAll({
      {"{{99999999999999999999}}", R"(ERROR t.html:1: integer overflow: "99999999999999999999")"},
      {"{{-9223372036854775809}}", R"(ERROR t.html:1: integer overflow: "-9223372036854775809")"},
      // not octal, and so read as Go reads it: a whole number written without a point
      {"{{089}}", R"(ERROR t.html:1: integer overflow: "089")"},
      {"{{0x1.8}}", R"(ERROR t.html:1: illegal number syntax: "0x1.8")"},
      {"{{1e400}}", R"(ERROR t.html:1: illegal number syntax: "1e400")"},
      {"{{1__0}}", R"(ERROR t.html:1: illegal number syntax: "1__0")"},
      {"{{1_}}", R"(ERROR t.html:1: illegal number syntax: "1_")"},
      {"{{0b102}}", R"(ERROR t.html:1: bad number syntax: "0b102")"},
      {"{{12ab}}", R"(ERROR t.html:1: bad number syntax: "12a")"},
      {"{{1-2}}", R"(ERROR t.html:1: bad number syntax: "1-2")"},
      {"{{'ab'}}", "ERROR t.html:1: malformed character constant: 'ab'"},
      {"{{''}}", "ERROR t.html:1: invalid syntax"},
      {"{{'a}}", "ERROR t.html:1: unterminated character constant"},
      {R"({{'\q'}})", R"(ERROR t.html:1: unknown escape sequence \q)"},
      {R"({{"\'"}})", R"(ERROR t.html:1: unknown escape sequence \')"},
      {R"({{"\400"}})", "ERROR t.html:1: octal escape value > 255"},
      {R"({{"\uD800"}})", "ERROR t.html:1: invalid Unicode escape"},
      {R"({{"\x4"}})", "ERROR t.html:1: bad escape sequence"},
      {"{{\"a\nb\"}}", "ERROR t.html:1: unterminated quoted string"},
  });
}

// Nil prints as nothing when it is the whole value of an action, but as <nil> when print formats
// it or when it sits inside a list. The literal nil may be an argument and not a command, and that
// is checked on execution, so an unreached {{nil}} does no harm.
TEST(HtmlLanguage, NilAndMissingValues) {
  // How the nil was reached matters for a field lookup: .nilv.x is an error, while the same nil
  // held in $x gives an empty result for $x.y.
  expectAll({
      {"[{{.missing}}][{{.nilv}}][{{.missing.x.y}}]", "[][][]"},
      {"{{print .missing .nilv}}|{{.nils}}", "&lt;nil&gt; &lt;nil&gt;|[1 &lt;nil&gt;]"},
      {"{{nil}}", "ERROR t.html:1: nil is not a command"},
      {"{{if false}}{{nil}}{{end}}ok", "ok"},
      {"{{nil 1}}", "ERROR t.html:1: can't give argument to non-function nil"},
      {"{{.nilv.x}}", "ERROR t.html:1: nil pointer evaluating interface {}.x"},
      {"{{$x := .nilv}}[{{$x.y}}]", "[]"},
      {"{{nil.x}}", "ERROR t.html:1: unexpected . after term \"nil\""},
  });
}

// A value piped into a field counts as an argument, so "x" | .title fails just as .title 1 does.
// An argument to a plain value is an execution error, since {{if false}}{{1 2}}{{end}} passes.
TEST(HtmlLanguage, CommandsAndArguments) {
  // Two rows also fix which error wins. len of the integer .n would fail by itself, yet (.n | len)
  // 1 reports the argument given to a non-function, and .n | len | . reports stage 3, so both
  // checks come before the pipeline's own evaluation.
  expectAll({
      {"{{1 2}}", "ERROR t.html:1: can't give argument to non-function 1"},
      {R"({{"a" 1}})", R"(ERROR t.html:1: can't give argument to non-function "a")"},
      {"{{. 1}}", "ERROR t.html:1: can't give argument to non-function ."},
      {"{{$x := 1}}{{$x 2}}", "ERROR t.html:1: can't give argument to non-function $x"},
      {"{{(.n | len) 1}}", "ERROR t.html:1: can't give argument to non-function (.n | len)"},
      {"{{.title 1}}", "ERROR t.html:1: title is not a method but has arguments"},
      {R"({{"x" | .title}})", "ERROR t.html:1: title is not a method but has arguments"},
      {"{{.rec.ID 1}}", "ERROR t.html:1: ID has arguments but cannot be invoked as function"},
      {"{{.rec.Nope 1}}", "ERROR t.html:1: can't evaluate field Nope in type record"},
      {"{{.n.x}}", "ERROR t.html:1: can't evaluate field x in type int"},
      {"{{(index .grid 1).x}}", "ERROR t.html:1: can't evaluate field x in type []interface {}"},
      {"{{.missing 1}}", "ERROR t.html:1: missing is not a method but has arguments"},
      {"[{{.missing.x 1}}]", "[]"},  // Go looks no further into a missing value
      {"{{if false}}{{1 2}}{{end}}ok", "ok"},
      {"{{len.x}}", "ERROR t.html:1: wrong number of args for len: want 1 got 0"},
      {R"({{"a" | 1}})", "ERROR t.html:1: non executable command in pipeline stage 2"},
      {"{{.n | len | .}}", "ERROR t.html:1: non executable command in pipeline stage 3"},
      {"{{print (1 | 2)}}", "ERROR t.html:1: non executable command in pipeline stage 2"},
  });
}

// Bounds may equal the length: slice .title 7 is empty, not an error. Text is cut by bytes, so the
// first byte of "é" comes out alone as \xC3, and the HTML text escaper copies that invalid UTF-8
// unchanged.
TEST(HtmlFunctions, Slice) {
  // Slicing markup gives plain text, so the piece <b> is escaped; keeping it as markup would let a
  // cut-off tag through raw. Indexes must not decrease, the third included: 0 2 3 gives [a b],
  // while 0 2 1 fails with 2 > 1. A weekday serves as an integer index.
  expectAll({
      {"{{slice .title 1 3}}|{{slice .title 4}}|{{slice .title}}|{{slice .title 7}}",
       "oc|tna|Pocetna|"},
      {"{{slice .list 1}} {{slice .list 0 2 3}} {{slice .list 3}} {{slice .list .wd}}",
       "[b c] [a b] [] [c]"},
      {R"({{slice "é" 0 1}})", "\xC3"},      // by bytes
      {"{{slice .html 0 3}}", "&lt;b&gt;"},  // a piece of markup is text
      {"{{slice .title 0 1 2}}",
       "ERROR t.html:1: error calling slice: cannot 3-index slice a string"},
      {"{{slice .list 2 1}}", "ERROR t.html:1: error calling slice: invalid slice index: 2 > 1"},
      {"{{slice .list 0 2 1}}", "ERROR t.html:1: error calling slice: invalid slice index: 2 > 1"},
      {"{{slice .list 0 4}}", "ERROR t.html:1: error calling slice: index out of range: 4"},
      {"{{slice .list -1}}", "ERROR t.html:1: error calling slice: index out of range: -1"},
      {"{{slice .list 0 1 2 3}}", "ERROR t.html:1: error calling slice: too many slice indexes: 4"},
      {"{{slice .n 1}}", "ERROR t.html:1: error calling slice: can't slice item of type int"},
      {"{{slice .missing}}", "ERROR t.html:1: error calling slice: slice of untyped nil"},
      {R"({{slice .list "1"}})",
       "ERROR t.html:1: error calling slice: cannot index slice/array with type string"},
      {"{{slice}}", "ERROR t.html:1: wrong number of args for slice: want at least 1 got 0"},
  });
}

// Unlike a slice bound, an index must be below the length, so 3 fails for the list of three. A
// text yields the byte as a number: "P" is 80, and the "<" of the markup is 60.
TEST(HtmlFunctions, Index) {
  // With no index the value itself comes back. An absent map key gives nil and prints nothing, but
  // a further index into that nil is an error. The index type has to suit the container: text for
  // a map, an integer for a list.
  expectAll({
      {R"({{index .list 1}} {{index .map "m"}} [{{index .map "nope"}}] {{index .title 0}})",
       "b 3 [] 80"},
      {"{{index .grid 1 0}} {{index .list}} {{index .list .wd}} {{index .html 0}}",
       "3 [a b c] c 60"},
      {"{{index .list 3}}", "ERROR t.html:1: error calling index: index out of range: 3"},
      {"{{index .list -1}}", "ERROR t.html:1: error calling index: index out of range: -1"},
      {"{{index .empty 0}}", "ERROR t.html:1: error calling index: index out of range: 0"},
      {R"({{index .rec "ID"}})",
       "ERROR t.html:1: error calling index: can't index item of type record"},
      {"{{index .map 1}}",
       "ERROR t.html:1: error calling index: value has type int; should be string"},
      {"{{index .map nil}}",
       "ERROR t.html:1: error calling index: value is nil; should be of type string"},
      {"{{index .list nil}}",
       "ERROR t.html:1: error calling index: cannot index slice/array with nil"},
      {"{{index .missing 1}}", "ERROR t.html:1: error calling index: index of untyped nil"},
      {R"({{index .map "nope" "x"}})", "ERROR t.html:1: error calling index: index of nil pointer"},
      {"{{index}}", "ERROR t.html:1: wrong number of args for index: want at least 1 got 0"},
  });
}

// Text and markup are measured in bytes, so "é" counts 2, and markup counts its tags. A piped
// value is added to the written arguments, which is why "a" | len "b" is reported as two.
TEST(HtmlFunctions, Len) {
  expectAll({
      {R"({{len .title}} {{len "é"}} {{len .list}} {{len .map}} {{len .html}} {{.list | len}})",
       "7 2 3 3 8 3"},
      {"{{len .rec}}", "ERROR t.html:1: error calling len: len of type record"},
      {"{{len 3}}", "ERROR t.html:1: error calling len: len of type int"},
      {"{{len .missing}}", "ERROR t.html:1: error calling len: len of nil pointer"},
      {"{{len}}", "ERROR t.html:1: wrong number of args for len: want 1 got 0"},
      {R"({{"a" | len "b"}})", "ERROR t.html:1: wrong number of args for len: want 1 got 2"},
  });
}

// and gives its first false argument or else its last; or gives its first true argument or else
// its last. So and 1 0 2 is 0, and 1 2 is 2, and or .zero .empty is the empty list, not a boolean.
TEST(HtmlFunctions, Logic) {
  // The result keeps its kind, so markup chosen by and or or still prints raw. index .list 9
  // serves as a probe: it fails if evaluated, so the row printing "0 1" shows that the arguments
  // after the deciding one are skipped.
  expectAll({
      {"{{not 0}} {{not .list}} {{not .missing}}", "true false true"},
      {"{{not 1 2}}", "ERROR t.html:1: wrong number of args for not: want 1 got 2"},
      {"{{and 1 0 2}}|{{and 1 2}}|{{or 0 \"\" 3}}|{{or 0 \"\"}}|{{or .zero .empty}}", "0|2|3||[]"},
      {"{{or .html 1}} {{and 1 .html}}", "<b>x</b> <b>x</b>"},        // the argument itself
      {"{{and 0 (index .list 9)}} {{or 1 (index .list 9)}}", "0 1"},  // evaluated no further
      {"{{0 | and 1}} {{1 | or 0}} {{2 | and}}", "0 1 2"},
      {"{{and}}", "ERROR t.html:1: wrong number of args for and: want at least 1 got 0"},
      {"{{or 0 (index .list 9)}}", "ERROR t.html:1: error calling index: index out of range: 9"},
  });
}

// eq takes several arguments and is true when the first equals one of the others: eq 1 2 3 1
// holds. ne and the ordering functions take exactly two. An int and a float are never compared,
// even when they are equal as numbers.
TEST(HtmlFunctions, Comparisons) {
  // A piped value goes on the right, so 2 | lt 1 asks whether 1 is below 2. Text is ordered by
  // bytes, which puts "B" before "a". A list may be compared with nil, and that is false, while
  // two lists are an error even when they are the same one. Error texts are not escaped, hence the
  // bare x<y and <nil> in them.
  expectAll({
      {"{{eq 1 1}} {{eq 1 2 3 1}} {{eq \"a\" \"b\"}} {{eq true true}} {{eq 1.5 1.5}}",
       "true true false true true"},
      // markup is text, months and weekdays are integers, nil equals only nil
      {R"({{eq .html "<b>x</b>"}} {{eq .month 3}} {{eq .wd 2}} {{eq .month .wd}})",
       "true true true false"},
      {"{{eq .missing nil}} {{eq nil nil}} {{eq 1 nil}} {{eq .t nil}} {{eq .list nil}}",
       "true true false false false"},
      // times by instant and offset, records by content
      {"{{eq .t .t}} {{eq .t .tutc}} {{eq .rec .rec}} {{eq .rec .rec2}}", "true false true false"},
      {"{{ne 1 2}} {{ne \"a\" \"a\"}} {{ne .month 3}}", "true false false"},
      {"{{lt 1 2}} {{le 2 2}} {{gt 2.5 1.5}} {{ge \"b\" \"a\"}} {{lt \"B\" \"a\"}}",
       "true true true true true"},
      {R"({{lt .month 4}} {{gt .wd .month}} {{le .html "<c"}} {{2 | lt 1}})",
       "true false true true"},
      {"{{eq 2 2.0}}",
       "ERROR t.html:1: error calling eq: incompatible types for comparison: "
       "int and float64"},
      {R"({{eq "a" 1}})",
       "ERROR t.html:1: error calling eq: incompatible types for comparison: "
       "string and int"},
      {"{{eq .t 1}}",
       "ERROR t.html:1: error calling eq: incompatible types for comparison: "
       "time.Time and int"},
      {"{{eq .list .list}}",
       "ERROR t.html:1: error calling eq: non-comparable type [a b c]: []interface {}"},
      {"{{eq .list .map}}",
       "ERROR t.html:1: error calling eq: non-comparable types [a b c]: []interface {}, "
       "map[string]interface {}: map[a:2 m:3 z:1]"},
      {"{{eq .rec .nils}}",
       "ERROR t.html:1: error calling eq: non-comparable types {7 x<y}: record, []interface {}: "
       "[1 <nil>]"},
      {"{{eq 1}}", "ERROR t.html:1: error calling eq: missing argument for comparison"},
      {"{{eq}}", "ERROR t.html:1: wrong number of args for eq: want at least 1 got 0"},
      {"{{ne 1 1.0}}",
       "ERROR t.html:1: error calling ne: incompatible types for comparison: "
       "int and float64"},
      {"{{ne 1}}", "ERROR t.html:1: wrong number of args for ne: want 2 got 1"},
      {"{{lt 1 1.5}}",
       "ERROR t.html:1: error calling lt: incompatible types for comparison: "
       "int and float64"},
      {"{{lt true false}}", "ERROR t.html:1: error calling lt: invalid type for comparison"},
      {"{{le .list 1}}", "ERROR t.html:1: error calling le: invalid type for comparison"},
      {"{{gt .t .t}}", "ERROR t.html:1: error calling gt: invalid type for comparison"},
      {"{{ge nil 1}}", "ERROR t.html:1: error calling ge: invalid type for comparison"},
      {"{{le 1 2 3}}", "ERROR t.html:1: wrong number of args for le: want 2 got 3"},
  });
}

// print puts a space between two operands when neither is a string, so 1 2 "a" "b" true gives 1
// 2abtrue; println puts one between operands in any case and ends the line.
TEST(HtmlFunctions, PrintingAndEscaping) {
  expectAll({
      {"{{print 1 2 \"a\" \"b\" true}}|{{print}}|{{print .list .rec}}",
       "1 2abtrue||[a b c] {7 x&lt;y}"},
      {"{{println 1 \"a\"}}|{{println}}", "1 a\n|\n"},
      {"{{printf 1}}", "ERROR t.html:1: wrong type for value; expected string; got int"},
      {"{{printf .missing}}", "ERROR t.html:1: invalid value; expected string"},
      {"{{printf}}", "ERROR t.html:1: wrong number of args for printf: want at least 1 got 0"},
      // html, js and urlquery take a single text as it is, else what print makes of them
      {R"({{len (html "<")}} {{len (js "<")}} {{len (urlquery "a b" 1)}} {{len (html)}})",
       "4 6 4 0"},
      {"{{call .title}}", "ERROR t.html:1: error calling call: non-function of type string"},
      {"{{call .missing}}", "ERROR t.html:1: error calling call: call of nil"},
      {"{{call}}", "ERROR t.html:1: wrong number of args for call: want at least 1 got 0"},
  });
}

// These call the time values' methods and print times, months and weekdays: they pass once
// CallMethod and the time printing of time_value.cpp exist.
TEST(HtmlLanguage, MethodCallsOnTimes) {
  // Plain integers stand for nanoseconds where a duration is expected: adding 1500 makes the
  // difference -1.5µs. Rounding works on the instant, not on the local clock: 00:30 at +01:00 is
  // 23:30 UTC, whose nearest multiple of 24 hours is midnight UTC, printed as 01:00. The plus
  // signs appear as &#43; because the page escapes them.
  expectAll({
      {"{{.t.Year}} {{.t.Month}} {{.t.Day}} {{.t.Weekday}} {{.t.UTC.Hour}}",
       "2024 March 10 Sunday 23"},
      {R"({{.t.Format "02.01.2006 15:04"}}|{{$t := .t}}{{$t.Format "2006"}}|{{(.t).Year}})",
       "10.03.2024 00:30|2024|2024"},
      {R"({{"02.01.2006" | .t.Format}}|{{(.t.AddDate 0 1 0).Format "02.01."}})",
       "10.03.2024|10.04."},
      {"{{eq .t.Month 3}} {{lt .t.Weekday 1}} {{.month.String}} {{.wd}}",
       "true true March Tuesday"},
      {"{{.t}}", "2024-03-10 00:30:00 &#43;0100 &#43;0100"},
      {"{{.t.Nope}}", "ERROR t.html:1: can't evaluate field Nope in type time.Time"},
      // A difference is a duration: printed, compared and formatted as one.
      {"{{(.t.AddDate 0 0 1).Sub .t}}|{{.t.Sub .tutc}}|{{.tutc.Sub (.t.Add 1500)}}",
       "24h0m0s|0s|-1.5µs"},
      {"{{$d := (.t.AddDate 0 0 1).Sub .t}}{{$d.Hours}} {{$d.Minutes}} {{$d.Round 7200000000000}}"
       " {{lt $d 0}} {{eq $d 86400000000000}} {{printf \"%d|%v|%T\" $d $d $d}}",
       "24 1440 24h0m0s false true 86400000000000|24h0m0s|time.Duration"},
      {"{{.t.Truncate 3600000000000}}|{{.t.Round 86400000000000}}|{{.t.Add (.t.Sub .tutc)}}",
       "2024-03-10 00:00:00 &#43;0100 &#43;0100|2024-03-10 01:00:00 &#43;0100 &#43;0100|"
       "2024-03-10 00:30:00 &#43;0100 &#43;0100"},
      {"[{{.t.Location}}] [{{.tutc.Location}}] {{.t.IsDST}} {{eq .tutc.Location .t.UTC.Location}}",
       "[] [UTC] false true"},
      {"{{.t.Truncate .t}}",
       "ERROR t.html:1: wrong type for value; expected time.Duration; got time.Time"},
  });
}

// Uses printf's verbs: passes once AppendSprintf exists.
TEST(HtmlFunctions, Printf) {
  // The verb decides how a month prints: %v gives its name and %d its number, from the same value.
  // The piped "x" follows the written arguments, so it fills the second %s and the result is y-x.
  expectAll({
      {R"({{range $i, $e := .list}}{{printf "%d. %s;" $i $e}}{{end}})", "0. a;1. b;2. c;"},
      {R"({{printf "%v|%d" .month .month}} {{"x" | printf "%s-%s" "y"}})", "March|3 y-x"},
  });
}

// RenderOne puts the same "ERROR " before a failed parse and a failed render, so these rows fix
// the message and the line but don't show by themselves which stage refused the template.
TEST(HtmlLanguage, ParseErrorsNameFileAndLine) {
  expectAll({
      {"a\n{{if .x}}", "ERROR t.html:2: unexpected EOF in {{if}} of line 2"},
      {"{{end}}", "ERROR t.html:1: unexpected {{end}}"},
      {"\n\n{{.x | nope}}", "ERROR t.html:3: function \"nope\" not defined"},
      {"{{$x}}", "ERROR t.html:1: undefined variable \"$x\""},
      {"{{if true}}{{$y := 1}}{{end}}{{$y}}", "ERROR t.html:1: undefined variable \"$y\""},
      {"{{break}}", "ERROR t.html:1: {{break}} outside {{range}}"},
      {"{{\"unterminated}}", "ERROR t.html:1: unterminated quoted string"},
      {"x\n{{/* open", "ERROR t.html:2: unclosed comment"},
      {"{{.a", "ERROR t.html:1: unclosed action"},
      {"{{}}", "ERROR t.html:1: missing value for command"},
      {"{{if true}}{{define \"a\"}}{{end}}{{end}}",
       "ERROR t.html:1: {{define}} is only allowed at the top level"},
      {"{{template \"missing\"}}", "ERROR t.html:1: no such template \"missing\""},
      {"{{(((1}}", "ERROR t.html:1: unclosed left paren"},
  });
}

TEST(HtmlLanguage, ExecutionErrorsNameFileAndLine) {
  // The row over .n is a success and sits beside the failures as a contrast: an int can be ranged
  // over with one variable, but not with two, and a float not at all.
  expectAll({
      {"\n{{.rec.Nope}}", "ERROR t.html:2: can't evaluate field Nope in type record"},
      {"{{range .n}}{{.}}{{end}}", "012"},
      {"{{range .f}}{{end}}", "ERROR t.html:1: range can't iterate over 2.5"},
      {"{{range $i, $e := 3}}{{end}}",
       "ERROR t.html:1: can't use 3 to iterate over more than one variable"},
      {"a\n{{if true}}\n{{len 3}}{{end}}", "ERROR t.html:3: error calling len: len of type int"},
  });
}

// A definition that calls itself without a condition must end in an ordinary error, not exhaust
// the native stack and take the process down.
TEST(HtmlLanguage, RunawayRecursionIsAnError) {
  // "r" writes nothing and has no exit, so nothing but the nesting limit can end the render. It
  // needs no data, so the call leaves RenderOne's default nil value in place.
  const std::string got =
      RenderOne("{{define \"r\"}}{{template \"r\" .}}{{end}}{{template \"r\"}}");
  EXPECT_EQ(got, "ERROR t.html:1: template calls nested too deeply");
}

// The counterpart of the runaway case: here the data ends the recursion, and the nesting limit
// must not get in the way.
TEST(HtmlLanguage, RecursionOverData) {
  // Two levels: "a" has the single child "b", whose kids list is present but empty. That empty
  // list is what stops the descent, because range then runs its body zero times. The table rows
  // always use pageData(), so this test calls RenderOne with its own data.
  const Value tree(
      Map{{"name", Value("a")},
          {"kids", Value(List{Value(Map{{"name", Value("b")}, {"kids", Value(List{})}})})}});
  // The dot moves with the call: range sets it to the child and {{template "n" .}} passes it on,
  // so .name is "a" outside and "b" inside. The definition closes the tags it opens, so the nested
  // call returns to HTML text, where the outer copy goes on with its own closing tags.
  EXPECT_EQ(RenderOne("{{define \"n\"}}<li>{{.name}}<ul>{{range .kids}}{{template \"n\" .}}{{end}}"
                      "</ul></li>{{end}}{{template \"n\" .}}",
                      tree),
            "<li>a<ul><li>b<ul></ul></li></ul></li>");
}

}  // namespace
}  // namespace html
