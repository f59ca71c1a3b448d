/*
 * Runs the printing functions on tables of arguments and compares the text they append with the
 * exact text expected. Plain printing goes through Printed, AppendSprint and AppendSprintln. The
 * format tests pass rows of format, arguments and wanted text to expectRows, which calls
 * AppendSprintf through the local sprintf helper. Many rows join several verbs with a bar, so that
 * padding at either end of a result shows up in the comparison. Cases share only constants: each
 * starts from a string of its own.
 */
#include "template/print/format.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "template/time/time_value.h"

namespace tmpl {
namespace {

using namespace std::chrono_literals;

// The items are put into a List before the Value is made, so one item or none still gives a list:
// list({}) prints as [].
Value list(std::initializer_list<Value> items) { return Value(List(items)); }
// A bare literal becomes a text, so markup needs this wrapper. The two print alike under %v but
// differ under %T and in error forms: template.HTML against string.
Value markup(std::string_view s) { return Value(Markup(std::string(s))); }

// One AppendSprintf case. The arguments are used up from left to right by the verbs of the format,
// so a row with several verbs needs them in that order unless it uses indexes.
struct Row {
  // Only a view: the text must outlive the row, which the string literals used here do.
  std::string_view format;
  std::vector<Value> args;
  // Owned, unlike the format, because some expectations are put together at run time, such as 67
  // zeros followed by a 1, or the text of a time.
  std::string want;
};

// AppendSprintf adds to what the string already holds, so each call starts from an empty one.
// Calls in these tests reach this function and not the C one of the same name, since a string_view
// does not convert to the char pointer that one takes.
std::string sprintf(std::string_view format, std::span<const Value> args) {
  std::string out;
  detail::AppendSprintf(format, args, out);
  return out;
}

// EXPECT_EQ lets the loop go on after a mismatch, so one run shows every failing row. The format
// is added to the message because all rows fail at the same source line and could not be told
// apart otherwise.
void expectRows(std::span<const Row> rows) {
  for (const Row& r : rows) EXPECT_EQ(sprintf(r.format, r.args), r.want) << "format " << r.format;
}

const double kInf = std::numeric_limits<double>::infinity();
// Tests compare the printed text of this value, never the value itself, as a NaN is not equal even
// to itself.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Maps come out sorted by key whatever order they are written in (b, a, c prints as a, b, c),
// while records keep the order of their fields. The smallest 64-bit integer is a case of its own
// because its magnitude, 9223372036854775808, does not fit the signed type, so negating it first
// would overflow.
TEST(PrintedTest, EveryKindAsPercentV) {
  // Value() is null. Inside a record it still takes up a place and prints as <nil>.
  const Value record(Record{{"ID", 7}, {"Title", "x"}, {"Note", Value()}});
  const struct {
    // The entries convert to Value from their C++ types, so true has to arrive as a bool and not
    // as the number 1, and a literal as a text.
    Value v;
    std::string_view want;
  } kRows[] = {
      {Value(), "<nil>"},
      {true, "true"},
      {false, "false"},
      {0, "0"},
      {-42, "-42"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
      {"text <as> is", "text <as> is"},
      {markup("<b>x</b>"), "<b>x</b>"},
      {Month{12}, "December"},
      {Weekday{2}, "Tuesday"},
      {Duration{-1'500'000'000}, "-1.5s"},
      {Location{}, "UTC"},
      {Location{.kind = Location::Kind::kFixed}, ""},
      {list({1, "a", Value(), 2.5, list({})}), "[1 a <nil> 2.5 []]"},
      {Value(Map{{"b", list({2, 3})}, {"a", 1}, {"c", Value()}}), "map[a:1 b:[2 3] c:<nil>]"},
      {Value(Map{}), "map[]"},
      {record, "{7 x <nil>}"},
      {Value(Record{{"Author", Value(Record{{"Name", "Ann"}})}, {"Tags", list({"a", "b"})}}),
       "{{Ann} [a b]}"},
      {list({Month{1}, Weekday{0}}), "[January Sunday]"},
  };
  for (const auto& r : kRows) EXPECT_EQ(Printed(r.v), r.want);
}

// The shortest digits that read back, in exponent form below 1e-4 and from 1e6 on.
TEST(PrintedTest, Floats) {
  // The pairs sit on both sides of the limits: 999999 is written out and 1e6 is not, 0.0001 is
  // written out and 1e-5 is not. The sum 0.1 + 0.2 needs 17 digits because 0.3 reads back as a
  // different double. Negative zero keeps its sign.
  const struct {
    // A double and not a Value, so that whole numbers such as 3 and 123456 are printed as floats
    // rather than as ints.
    double v;
    std::string_view want;
  } kRows[] = {
      {1e6, "1e+06"},
      {1234567.5, "1.2345675e+06"},
      {1e-5, "1e-05"},
      {123456, "123456"},
      {999999, "999999"},
      {0.0001, "0.0001"},
      {0.00001234, "1.234e-05"},
      {3, "3"},
      {1.5, "1.5"},
      {-0.0, "-0"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e21, "1e+21"},
      {1e100, "1e+100"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {kNaN, "NaN"},
      {kInf, "+Inf"},
      {-kInf, "-Inf"},
  };
  for (const auto& r : kRows) EXPECT_EQ(Printed(r.v), r.want) << r.v;
}

// In Sprint a text on either side removes the space, so 1, "a", 2 gives 1a2, and Sprintln gives 1
// a 2. Months count as non-texts although they print as names, and so does null. With no arguments
// Sprintln still writes its line feed.
TEST(SprintTest, SpacesBetweenOperandsWhenNeitherIsAText) {
  const struct {
    std::vector<Value> args;
    std::string_view print;
    std::string_view println;
  } kRows[] = {
      {{}, "", "\n"},
      {{1, 2}, "1 2", "1 2\n"},
      {{"a", 1}, "a1", "a 1\n"},
      {{1, "a", 2}, "1a2", "1 a 2\n"},
      {{"a", "b"}, "ab", "a b\n"},
      {{markup("<b>"), 1}, "<b>1", "<b> 1\n"},  // markup is a string type
      {{Value(), Value()}, "<nil> <nil>", "<nil> <nil>\n"},
      {{1.5, true}, "1.5 true", "1.5 true\n"},
      {{list({1}), list({2})}, "[1] [2]", "[1] [2]\n"},
      {{Month{1}, Month{2}}, "January February", "January February\n"},
  };
  for (const auto& r : kRows) {
    // Both functions append, so each gets a fresh string; sharing one would put the Sprint text in
    // front of the Sprintln text.
    std::string print;
    detail::AppendSprint(r.args, print);
    EXPECT_EQ(print, r.print);
    std::string println;
    detail::AppendSprintln(r.args, println);
    EXPECT_EQ(println, r.println);
  }
}

// Zeros go between sign and digits: %010d of -12345 is -000012345. A minus flag or a precision
// turns zero padding off, so %08.3d of 7 is five spaces and 007. Zero with precision 0 has no
// digits, which leaves only the width. With the zero flag the 0x prefix is not counted: %#010x of
// 255 has ten digits after it, while %-#8x pads to eight with the prefix included.
TEST(SprintfTest, Integers) {
  // Negative numbers print in other bases as a sign and a magnitude (-ff), but %U reads the bits
  // as unsigned, so -1 gives sixteen Fs. Character literals arrive as integers. For %c and %q, a
  // value that is no valid code point (-1, the surrogate 0xD800, 0x110000) becomes U+FFFD. %#U
  // adds the quoted character only when it is printable, so a line feed shows its number alone.
  const Row kRows[] = {
      {"%d|%v", {12345, -12345}, "12345|-12345"},
      {"%d", {std::numeric_limits<std::int64_t>::min()}, "-9223372036854775808"},
      {"%5d|%-5d|%05d|%+d|% d|%+d", {42, 42, 42, 42, 42, -42}, "   42|42   |00042|+42| 42|-42"},
      {"%010d|%-010d|%+010d|% 010d",
       {-12345, 5, 5, 5},
       "-000012345|5         |+000000005| 000000005"},
      {"%.3d|%08.3d|%-8.3d|%.3d", {7, 7, 7, -7}, "007|     007|007     |-007"},
      {"%.0d|%.d|%6.0d|%06.0d|", {0, 0, 0, 0}, "||      |      |"},
      {"%068d", {1}, std::string(67, '0') + "1"},
      {"%+.68d", {42}, "+" + std::string(66, '0') + "42"},
      {"%x|%X|%#x|%#X|%x|%#x", {255, 255, 255, 0, -255, -255}, "ff|FF|0xff|0X0|-ff|-0xff"},
      {"%#010x|%#.4x|%-#8x|", {255, 255, 255}, "0x00000000ff|0x00ff|0xff    |"},
      {"%x", {std::numeric_limits<std::int64_t>::min()}, "-8000000000000000"},
      {"%o|%#o|%#o|%O|%O|%#O", {8, 8, 0, 8, -8, 8}, "10|010|0|0o10|-0o10|0o010"},
      {"%b|%b|%#b|%#b|%.8b", {5, -6, 7, -6, 5}, "101|-110|0b111|-0b110|00000101"},
      {"%c|%c|%c|%3c|%-3c|%03c", {'x', 0xe4, 0x1F600, 'x', 'x', 'x'}, "x|ä|😀|  x|x  |00x"},
      {"%c|%c|%c", {-1, 0xD800, 0x110000}, "\uFFFD|\uFFFD|\uFFFD"},
      {"%q|%q|%q|%q|%q|%q", {'x', 0, '\n', '\'', '"', 0x7F}, R"('x'|'\x00'|'\n'|'\''|'"'|'\x7f')"},
      {"%q|%+q|%q|%q|%q",
       {0x263A, 0x263A, 0x0E00, 0x10FFFF, -1},
       "'☺'|'\\u263a'|'\\u0e00'|'\\U0010ffff'|'\uFFFD'"},
      {"%5q|%-5q|%05q", {'x', 'x', 'x'}, "  'x'|'x'  |00'x'"},
      {"%U|%U|%U|%U", {0, 0x1234, 0x1F600, -1}, "U+0000|U+1234|U+1F600|U+FFFFFFFFFFFFFFFF"},
      {"%#U|%#U|%#U|%.8U", {'x', '\n', 0x1F600, 2}, "U+0078 'x'|U+000A|U+1F600 '😀'|U+00000002"},
      {"%#14.6U|%#-14.6U|%#014.6U",
       {0x2318, 0x2318, 0x2318},
       "  U+002318 '⌘'|U+002318 '⌘'  |  U+002318 '⌘'"},
      {"%v|%+v|%#v|%#v", {5, 5, 5, -5}, "5|5|5|-5"},
  };
  expectRows(kRows);
}

// Width and precision count characters for %s but precision counts bytes for %x: %.5s keeps five
// Japanese characters, while %.1x keeps only e6, the first of the three bytes of one. For hex
// texts zeros go in front of the whole result, prefix included: %#08x of the byte ab is 00000xab,
// unlike an integer, where they follow the 0x.
TEST(SprintfTest, Texts) {
  const Row kRows[] = {
      {"%s|%v|%5s|%-5s|%05s|%-05s|",
       {"abc", "abc", "abc", "abc", "abc", "abc"},
       "abc|abc|  abc|abc  |00abc|abc  |"},
      {"%.2s|%.0s|%.5s|%2s|%5.1s",
       {"abc", "abc", "日本語日本語", "☺", "日本語"},
       "ab||日本語日本| ☺|    日"},
      {"%s|%s", {markup("<b>x</b>"), ""}, "<b>x</b>|"},
      {"%x|%X|% x|% X|%#x|%#X|%# x|%# X",
       {"xyz", "xyz", "xyz", "xyz", "xyz", "xyz", "xyz", "xyz"},
       "78797a|78797A|78 79 7a|78 79 7A|0x78797a|0X78797A|0x78 0x79 0x7a|0X78 0X79 0X7A"},
      {"%x|%.1x|%.2X", {"\xff\xf0\x0f", "日本語", "日本語"}, "fff00f|e6|E697"},
      {"%8x|%08x|%#08x|%-8x|",
       {"\xab", "\xab", "\xab", "\xab"},
       "      ab|000000ab|00000xab|ab      |"},
      {"% 010x|%# 010x|%# -010X|",
       {"\xab\xcd", "\xab\xcd", "\xab\xcd"},
       "00000ab cd|00xab 0xcd|0XAB 0XCD |"},
      {"%x|%2x|% 02x|%-02x|", {"", "", "", ""}, "|  |00|  |"},
  };
  expectRows(kRows);
}

// %#q uses backquotes when the text can stand between them unchanged. A backquote, a line feed, an
// invalid byte or a byte order mark forces the double-quoted form, but a tab does not. The sharp
// flag wins over plus where both are given. Precision cuts the text before it is quoted and width
// counts the quotes: %10.1q gives seven spaces and three characters.
TEST(SprintfTest, QuotedTexts) {
  // The literals with \xff are split in two because a C++ hex escape takes in every hex digit that
  // follows: written in one piece, the letters d, e and f would become part of the escape.
  const Row kRows[] = {
      {"%q|%q|%#q", {"abc", "", ""}, "\"abc\"|\"\"|``"},
      {"%q", {"\a\b\f\n\r\t\v\"\\"}, R"("\a\b\f\n\r\t\v\"\\")"},
      {"%#q|%#q|%#q|%#q", {"abc", "\"", "`", "\n"}, "`abc`|`\"`|\"`\"|\"\\n\""},
      {"%q|%+q|%#q|%#+q",
       {"日本語", "日本語", "日本語", "日本語"},
       R"("日本語"|"\u65e5\u672c\u8a9e"|`日本語`|`日本語`)"},
      {"%q|% q|%+q", {"☺", "☺", "☺"}, R"("☺"|"☺"|"\u263a")"},
      {"%q|%+q|%#q",
       {"abc\xff"
        "def",
        "abc\xff"
        "def",
        "abc\xff"
        "def"},
       R"("abc\xffdef"|"abc\xffdef"|"abc\xffdef")"},
      // Not printable: unassigned, format characters, the soft hyphen, a byte order mark.
      {"%q|%q|%q|%q|%#q",
       {"\U0010ffff", "\u0378", "\u200b", "\u00ad", "\ufeff"},
       R"("\U0010ffff"|"\u0378"|"\u200b"|"\u00ad"|"\ufeff")"},
      // Printable: letters, marks and symbols, also those new in Unicode 15.0.
      {"%q|%q|%q|%q",
       {"é\u0301", "\U0001F600", "\U0001E030", "\U00031350"},
       "\"é\u0301\"|\"\U0001F600\"|\"\U0001E030\"|\"\U00031350\""},
      {"%10q|%+10q|%-10q|%010q|%+010q|%-010q",
       {"⌘", "⌘", "⌘", "⌘", "⌘", "⌘"},
       R"(       "⌘"|  "\u2318"|"⌘"       |0000000"⌘"|00"\u2318"|"⌘"       )"},
      {"%#8q|%#-8q|%.3q|%10.1q",
       {"\n", "\t", "日本語日本語", "日本語日本語"},
       "    \"\\n\"|`\t`     |\"日本語\"|       \"日\""},
  };
  expectRows(kRows);
}

// Rounding works on the exact binary value: 0.25 is a true half and goes to the even 0.2, while
// 1.005 is stored slightly below its decimal form and gives 1.00. Hex digits round the same way,
// and a carry can reach the exponent: 1.998046875 is 0x1.ff8, so %.2x gives 0x1.00p+01.
TEST(SprintfTest, Floats) {
  // Precision 0 counts as 1 for %g, so 123 becomes 1e+02. The sharp flag keeps the point and the
  // trailing zeros. Infinities and NaN are padded with spaces even under the zero flag, since
  // zeros would not make a number of them. Plus wins over space when both flags are set.
  const Row kRows[] = {
      {"%e|%e|%E|%e|%e",
       {1.0, 1234.5678e3, -1e-9, 0.0, 1e100},
       "1.000000e+00|1.234568e+06|-1.000000E-09|0.000000e+00|1.000000e+100"},
      {"%f|%f|%F|%f|%.3f",
       {1234.5678e3, -1e-9, 1.5, 1e20, -0.0},
       "1234567.800000|-0.000000|1.500000|100000000000000000000.000000|-0.000"},
      {"%g|%g|%g|%G|%g|%g",
       {1234.5678e3, 1.23456789e-3, 1e21, 1e-9, 100000.0, 1e6},
       "1.2345678e+06|0.00123456789|1e+21|1E-09|100000|1e+06"},
      {"%.3g|%.3g|%.8g|%.3g|%.3g|%.0g",
       {1234.0, 100.0, 1234567.0, 0.0001234, 0.00001234, 123.0},
       "1.23e+03|100|1234567|0.000123|1.23e-05|1e+02"},
      // Exact values rounded to the nearest, halves to even.
      {"%.0f|%.0f|%.0f|%.1f|%.2f|%.0e", {0.5, 1.5, 2.5, 0.25, 1.005, 2.5}, "0|2|2|0.2|1.00|2e+00"},
      {"%.30f", {0.1}, "0.100000000000000005551115123126"},
      {"%.68f", {-1.0}, "-1." + std::string(68, '0')},
      {"%+.3e|%+.3g|% .3e|% .3E|%+.3f|%+.3F",
       {0.0, 0.0, 1.0, -1.0, -1.0, -1.0},
       "+0.000e+00|+0| 1.000e+00|-1.000E+00|-1.000|-1.000"},
      {"%07.2f|%07.2f|% 07.2f|%+07.2f|%-07.2f|%+-07.2f|%+10.2f|%7.2f",
       {1.0, -1.0, 1.0, 1.0, 1.0, 1.0, 1.0, -1.0},
       "0001.00|-001.00| 001.00|+001.00|1.00   |+1.00  |     +1.00|  -1.00"},
      {"%20e|%-20f|%20.8e",
       {1.2345e3, 1.23456789e3, 1.2345e3},
       "        1.234500e+03|1234.567890         |      1.23450000e+03"},
      {"%#g|%#g|%#g|%#g|%#g|%#g",
       {-1.0, 1.1, 123456.0, 1234567.0, 1230000.0, 1e-323},
       "-1.00000|1.10000|123456.|1.234567e+06|1.23000e+06|1.00000e-323"},
      {"%#.0f|%#.0e|%#.0g|%#.4g|%#.4g|%#9.4g",
       {1.0, 1.0, 1100000.0, 0.012, 0.0, 1.0},
       "1.|1.e+00|1.e+06|0.01200|0.000|    1.000"},
      {"%x|%X|%x|%x|%x|%x",
       {1.0, -1.0, 0.1, 5e-324, 0.0, 1e300},
       "0x1p+00|-0X1P+00|0x1.999999999999ap-04|0x1p-1074|0x0p+00|0x1.7e43c8800759cp+996"},
      {"%.3x|%+.3x|% .3X|%.2x|%.1x|%.1x",
       {1.0, 0.0, -1.0, 1.998046875, 1.03125, 1.09375},
       "0x1.000p+00|+0x0.000p+00|-0X1.000P+00|0x1.00p+01|0x1.0p+00|0x1.2p+00"},
      {"%#x|%#.0x|%#.4x|%#X",
       {1.0, 123.0, 123.0, 1.0},
       "0x1.0000p+00|0x1.p+07|0x1.ec00p+06|0X1.P+00"},
      {"%b|%b|%b|%#b|%.4b",
       {1.0, -1.0, 0.0, 1.0, 1.0},
       "4503599627370496p-52|-4503599627370496p-52|0p-1074|4503599627370496p-52|4503599627370496p-"
       "52"},
      {"%f|%.1f|% f|%v|%+v|%x",
       {kInf, -kInf, kNaN, kNaN, kInf, -kInf},
       "+Inf|-Inf| NaN|NaN|+Inf|-Inf"},
      {"%20e|% 20F|%+020e|%-020E|% +8g|% -8G|",
       {kInf, kInf, kInf, kNaN, kNaN, kNaN},
       "                +Inf|                 Inf|                +Inf|NaN                 |    "
       "+NaN| NaN    |"},
      {"%6v|%-6v|%06v|%.2v", {1.5, 1.5, -1.5, 3.14159}, "   1.5|1.5   |-001.5|3.1"},
  };
  expectRows(kRows);
}

TEST(SprintfTest, Bools) {
  // The zero flag pads letters too, as it does for texts: %06t of true is 00true.
  const Row kRows[] = {
      {"%t|%v|%6t|%-6t|%06t|", {true, false, true, true, true}, "true|false|  true|true  |00true|"},
  };
  expectRows(kRows);
}

// A verb applies to each element of a list, map or record; nil inside them is <nil>.
TEST(SprintfTest, ListsMapsAndRecords) {
  // Under %d each field takes a different path: 7 fits, the text turns into an error form, and the
  // null is plain <nil> with no error, unlike a null given directly as an argument.
  const Value record(Record{{"ID", 7}, {"Title", "x"}, {"Note", Value()}});
  // A record within a record shows that %+v passes its flag down: the inner field is named as
  // well.
  const Value nested(
      Record{{"Author", Value(Record{{"Name", "Ann"}})}, {"Tags", list({"a", "b"})}});
  // Flags, width and precision go to each element, not to the brackets. In %03.0v of 0, 2.0 and
  // "x", the zero has no digits and leaves three spaces, 2.0 becomes 002, and the text is cut to
  // nothing and padded to 000. Map keys get the verb as well, so %d reports the key "a" as a
  // mismatch while its value prints normally.
  const Row kRows[] = {
      {"%v", {list({1, "hello", 2.5, Value()})}, "[1 hello 2.5 <nil>]"},
      {"%d|%x|%#x|%02d",
       {list({1, 2, 15}), list({1, 2, 15}), list({1, 2, 15}), list({1, 2})},
       "[1 2 15]|[1 2 f]|[0x1 0x2 0xf]|[01 02]"},
      {"%q|%x|%s",
       {list({"a", "b"}), list({"ab", "c"}), list({1, "a"})},
       R"(["a" "b"]|[6162 63]|[%!s(int=1) a])"},
      {"%d|%5d|%6v",
       {list({1, Value()}), list({Value()}), list({1, "ab"})},
       "[1 <nil>]|[<nil>]|[     1     ab]"},
      {"%06v|%03.6v|%03.0v",
       {list({-10.0, 10}), list({1, 2.0, "x"}), list({0, 2.0, "x"})},
       "[-00010 000010]|[000001 002 00x]|[    002 000]"},
      {"%v|%v|%v", {list({}), list({list({1}), list({})}), Value(Map{})}, "[]|[[1] []]|map[]"},
      {"%v|%d|%q",
       {Value(Map{{"b", 2}, {"a", list({1, 2})}}), Value(Map{{"a", 1}}), Value(Map{{"k", "v"}})},
       R"(map[a:[1 2] b:2]|map[%!d(string=a):1]|map["k":"v"])"},
      {"%v|%+v|%d",
       {record, record, record},
       "{7 x <nil>}|{ID:7 Title:x Note:<nil>}|{7 %!d(string=x) <nil>}"},
      {"%v|%+v", {nested, nested}, "{{Ann} [a b]}|{Author:{Name:Ann} Tags:[a b]}"},
      {"%v|%+v", {Value(Record{}), list({record})}, "{}|[{ID:7 Title:x Note:<nil>}]"},
      {"%z", {Value(Record{{"ID", 7}})}, "{%!z(int=7)}"},
  };
  expectRows(kRows);
}

// %#v writes Go syntax, with the types Go gives the values a template sees.
TEST(SprintfTest, GoSyntax) {
  // A null is <nil> at the top but interface {}(nil) inside a container. A record writes its whole
  // type before its values, with each field type taken from the value it holds, so a nested record
  // repeats its type: once in the outer type and once at its own value. Months are written as
  // plain numbers and markup as a quoted string.
  const Row kRows[] = {
      {"%#v|%#v|%#v|%#v|%#v", {42, -1.5, 1.0, 1e6, true}, "42|-1.5|1|1e+06|true"},
      {"%#v|%#v|%#v|%#v", {"x\n", markup("<b>"), Month{2}, Value()}, R"("x\n"|"<b>"|2|<nil>)"},
      {"%#v",
       {list({1, "a", Value(), list({})})},
       R"([]interface {}{1, "a", interface {}(nil), []interface {}{}})"},
      {"%#v|%#v",
       {Value(Map{{"b", "x"}, {"a", 1}}), Value(Map{})},
       R"(map[string]interface {}{"a":1, "b":"x"}|map[string]interface {}{})"},
      {"%#v",
       {Value(Record{{"ID", 7}, {"Title", "x"}, {"Note", Value()}})},
       R"(struct { ID int; Title string; Note interface {} }{ID:7, Title:"x", Note:interface {}(nil)})"},
      {"%#v|%#v",
       {Value(Record{{"A", Value(Record{{"B", 1}})}}), Value(Record{})},
       "struct { A struct { B int } }{A:struct { B int }{B:1}}|struct {}{}"},
  };
  expectRows(kRows);
}

// Months and weekdays print their names for the verbs that take a text, numbers otherwise.
TEST(SprintfTest, MonthsAndWeekdays) {
  const Value dec = Month{12};
  const Value jan = Month{1};
  // Month{65} printing as A under %c shows that number verbs use the stored value without regard
  // to the range of months. An error form for a wrong verb shows the number (time.Month=1),
  // whereas an extra argument is printed as by %v and shows the name.
  const Row kRows[] = {
      {"%v|%s|%q|%10s|%-10v|%.3s",
       {dec, dec, dec, dec, dec, dec},
       "December|December|\"December\"|  December|December  |Dec"},
      {"%x|%X|% x", {jan, jan, jan}, "4a616e75617279|4A616E75617279|4a 61 6e 75 61 72 79"},
      {"%d|%02d|%b|%o|%U|%c", {dec, Month{3}, dec, dec, jan, Month{65}}, "12|03|1100|14|U+0001|A"},
      {"%t|%e", {jan, jan}, "%!t(time.Month=1)|%!e(time.Month=1)"},
      {"%v|%d|%s|%b", {Weekday{2}, Weekday{2}, Weekday{6}, Weekday{6}}, "Tuesday|2|Saturday|110"},
      {"%v|%d", {list({jan, Month{2}}), list({jan, Month{2}})}, "[January February]|[1 2]"},
      {"", {jan, Weekday{0}}, "%!(EXTRA time.Month=January, time.Weekday=Sunday)"},
  };
  expectRows(kRows);
}

TEST(SprintfTest, Times) {
  // 12:00:00.5 at +01:00
  const Time t{std::chrono::sys_days{std::chrono::year{2024} / 2 / 29} + 11h + 500ms,
               3600s,
               {},
               Location::Kind::kFixed};
  // The same instant at offset 0, so its clock reads 11:00 where t reads 12:00. Its location is
  // written as time.UTC, that of t as time.Location("").
  const Time utc{t.instant, 0s};
  std::string s;
  // The wanted text is made by the time printer itself, so these rows check how each verb uses it,
  // not the layout. The truncated rows do fix the start: ten characters are the date, four the
  // year.
  detail::AppendTimeString(t, s);
  const Row kRows[] = {
      {"%v|%s|%q", {t, t, t}, s + "|" + s + "|\"" + s + "\""},
      {"%.10s|%-12.4v|", {t, t}, "2024-02-29|2024        |"},
      {"%v", {list({t})}, "[" + s + "]"},
      // Go would print the struct's internal fields here.
      {"%d|%t", {t, list({t})}, "%!d(time.Time=" + s + ")|[%!t(time.Time=" + s + ")]"},
      {"%#v|%#v",
       {t, utc},
       "time.Date(2024, time.February, 29, 12, 0, 0, 500000000, time.Location(\"\"))|"
       "time.Date(2024, time.February, 29, 11, 0, 0, 500000000, time.UTC)"},
      {"", {t}, "%!(EXTRA time.Time=" + s + ")"},
  };
  expectRows(kRows);
}

// A duration is an integer with a String method; a location a pointer with one.
TEST(SprintfTest, DurationsAndLocations) {
  // One hour in nanoseconds. Text verbs work on 1h0m0s, and %x writes the bytes of that text (31
  // 68 30 6d 30 73); %d and %#v use the number, as does the error form for %f.
  const Value hour(Duration{3'600'000'000'000});
  const Value utc(Location{});
  // Midnight UTC plus 3600 seconds, so the clock in the expected text reads 1. The local kind is
  // written as time.Local and the abbreviation does not appear.
  Time local{std::chrono::sys_days{std::chrono::year{2024} / 2 / 29},
             3600s,
             {'C', 'E', 'T'},
             Location::Kind::kLocal};
  // A duration also serves as a width: Duration{3} for the star pads 7 to three characters. A
  // location has no number behind it, so both %d and %#v give an error form. One of fixed kind
  // without a name prints as nothing, which leaves the two bars at the end of its row.
  const Row kRows[] = {
      {"%v|%s|%d|%q|%x|%5.2v|%T",
       {hour, hour, hour, hour, hour, hour, hour},
       "1h0m0s|1h0m0s|3600000000000|\"1h0m0s\"|3168306d3073|   1h|time.Duration"},
      {"%#v|%f|%v|%*d",
       {hour, hour, list({hour}), Duration{3}, 7},
       "3600000000000|%!f(time.Duration=3600000000000)|[1h0m0s]|  7"},
      {"%v|%s|%q|%T|%d|%#v|%v|",
       {utc, utc, utc, utc, utc, utc, Location{.kind = Location::Kind::kFixed}},
       "UTC|UTC|\"UTC\"|*time.Location|%!d(*time.Location=UTC)|%!v(*time.Location=UTC)||"},
      {"%#v", {local}, "time.Date(2024, time.February, 29, 1, 0, 0, 0, time.Local)"},
  };
  expectRows(kRows);
}

TEST(SprintfTest, TypeNames) {
  // The type name is treated as a text, so width and precision apply: %.2T of an int is "in". Null
  // has no type and gives <nil>. Record types are built from the fields, down through nested
  // values.
  const Row kRows[] = {
      {"%T %T %T %T %T", {1, 1.5, "x", markup("x"), true}, "int float64 string template.HTML bool"},
      {"%T %T %T %T",
       {Value(), Month{1}, Weekday{1}, Time{}},
       "<nil> time.Month time.Weekday time.Time"},
      {"%T|%T", {list({}), Value(Map{})}, "[]interface {}|map[string]interface {}"},
      {"%T|%T",
       {Value(Record{{"ID", 7}, {"Tags", list({})}}), Value(Record{})},
       "struct { ID int; Tags []interface {} }|struct {}"},
      {"%6T|%-6T|%.2T|", {1, 1, 1}, "   int|int   |in|"},
  };
  expectRows(kRows);
}

// What Go writes into the text for a verb that does not fit, a missing or an extra argument.
TEST(SprintfTest, ErrorForms) {
  // A verb that does not fit still uses up its argument, and its flags apply to the value shown:
  // %5d of "hi" pads inside the parentheses. A format that ends before its verb gives NOVERB; so
  // does a width too large to read, and the rest of the format is then dropped, which is why no d
  // follows. After a point without digits the next character is the verb, so %.-3d reports the
  // minus and prints 3d as text.
  const Row kRows[] = {
      {"%d|%s|%t|%d|%d",
       {"hello", 1, 1, 1.5, true},
       "%!d(string=hello)|%!s(int=1)|%!t(int=1)|%!d(float64=1.5)|%!d(bool=true)"},
      {"%d|%s|%x",
       {markup("<b>"), true, true},
       "%!d(template.HTML=<b>)|%!s(bool=true)|%!x(bool=true)"},
      {"%5d|%-5s|", {"hi", true}, "%!d(string=   hi)|%!s(bool=true )|"},
      {"%d|%s|%v|%5v|%-7v|",
       {Value(), Value(), Value(), Value(), Value()},
       "%!d(<nil>)|%!s(<nil>)|<nil>|<nil>|<nil>  |"},
      {"%p|%p|%p|%w|%w",
       {1, list({1}), Value(), "x", 1},
       "%!p(int=1)|%!p([]interface {}=[1])|%!p(<nil>)|%!w(string=x)|%!w(int=1)"},
      {"%☠|%☠|%☠",
       {0, Value(), list({0, "a"})},
       "%!☠(int=0)|%!☠(<nil>)|[%!☠(int=0) %!☠(string=a)]"},
      {"%\xff", {1}, "%!\uFFFD(int=1)"},
      {"%d", {}, "%!d(MISSING)"},
      {"%d %s", {1}, "1 %!s(MISSING)"},
      {"", {1, "x", Value()}, "%!(EXTRA int=1, string=x, <nil>)"},
      {"no args", {"hello"}, "no args%!(EXTRA string=hello)"},
      {"%d",
       {1, markup("<b>"), list({1, 2}), 2.5},
       "1%!(EXTRA template.HTML=<b>, []interface {}=[1 2], float64=2.5)"},
      {"%s %", {"hello"}, "hello %!(NOVERB)"},
      {"%s %.2", {"hello"}, "hello %!(NOVERB)"},
      {"%-1", {100}, "%!(NOVERB)%!(EXTRA int=100)"},
      {"%010.2", {"12345"}, "%!(NOVERB)%!(EXTRA string=12345)"},
      {"%184467440737095516170v", {0}, "%!(NOVERB)%!(EXTRA int=0)"},
      {"%2147483648d", {42}, "%!(NOVERB)%!(EXTRA int=42)"},
      {"%.", {3}, "%!.(int=3)"},
      {"%]d", {2, 1}, "%!](int=2)d%!(EXTRA int=1)"},
      {"%.-3d", {42}, "%!-(int=42)3d"},
      {"%d%%|%-5%|100%%", {5}, "5%|%|100%"},
  };
  expectRows(kRows);
}

TEST(SprintfTest, WidthAndPrecisionFromArguments) {
  // Arguments are taken in the order width, precision, value: 8, 3, 3.14159 gives 3.142 padded to
  // eight. A negative width means left-aligned and cancels the zero flag, but a negative precision
  // is an error. A star argument of the wrong type or size is still used up and the value then
  // prints without it; with no argument at all, both the width and the value are reported.
  const Row kRows[] = {
      {"%*d|%-*d|%*d|%0*d|", {5, 1, 5, 1, -5, 1, -5, 1}, "    1|1    |1    |1    |"},
      {"%.*f|%*.*f|%.*s", {2, 3.14159, 8, 3, 3.14159, 1, "abc"}, "3.14|   3.142|a"},
      {"%*d|%*d", {Month{3}, 1, Weekday{2}, 1}, "  1| 1"},
      {"%*d", {"x", 1}, "%!(BADWIDTH)1"},
      {"%*d", {1.5, 1}, "%!(BADWIDTH)1"},
      {"%*d", {10000000, 1}, "%!(BADWIDTH)1"},
      {"%*d", {}, "%!(BADWIDTH)%!d(MISSING)"},
      {"%.*d", {"x", 1}, "%!(BADPREC)1"},
      {"%.*d", {-1, 5}, "%!(BADPREC)5"},
      {"%.*d", {2000000, 5}, "%!(BADPREC)5"},
  };
  expectRows(kRows);
}

TEST(SprintfTest, ArgumentIndexes) {
  // Indexes count from 1, and later verbs go on from there: after %#[1]o come arguments 2 and 3. A
  // bad index does not move the position, so "%d %[3]d %d" with two arguments still ends with the
  // second. Once an index has been used, leftover arguments are not reported as extra. An index
  // must stand directly before the star or verb it serves; %[1].2d is therefore a bad index.
  const Row kRows[] = {
      {"%[1]d|%[2]d|%[2]d %[1]d", {1, 2}, "1|2|2 1"},
      {"%[2]*[1]d", {2, 5}, "    2"},
      {"%[3]*.[2]*[1]f", {12.0, 2, 6}, " 12.00"},
      {"%[1]*.[2]*[3]f", {6, 2, 12.0}, " 12.00"},
      {"%[1]*.[3]f", {6, 3, 12.0}, "    12"},
      {"%d %d %d %#[1]o %#o %#o", {11, 12, 13}, "11 12 13 013 014 015"},
      {"%d %d %d %#[1]o %#o %#o %#o", {11, 12, 13}, "11 12 13 013 014 015 %!o(MISSING)"},
      {"%[d", {2, 1}, "%!d(BADINDEX)"},
      {"%[]d|%[-3]d|%[99]d", {2, 1}, "%!d(BADINDEX)|%!d(BADINDEX)|%!d(BADINDEX)"},
      {"%[1].2d|%[1]2d", {5, 6}, "%!d(BADINDEX)|%!d(BADINDEX)"},
      {"%3.[2]d|%.[2]d", {7}, "%!d(BADINDEX)|%!d(BADINDEX)"},
      {"%[5]d %[2]d %d", {1, 2, 3}, "%!d(BADINDEX) 2 3"},
      {"%d %[3]d %d", {1, 2}, "1 %!d(BADINDEX) 2"},
      {"%[3]", {2, 1}, "%!(NOVERB)"},
      {"%.[]", {}, "%!](BADINDEX)"},
  };
  expectRows(kRows);
}

}  // namespace
}  // namespace tmpl
