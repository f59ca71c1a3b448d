/*
 * Prints template values as text by the rules of Go's fmt. The Append functions at the end write
 * to the caller's string, either straight away for texts and integers or through a Printer. Printf
 * splits the format into literal text and directives, collects each directive's flags, width and
 * precision in f_, and hands one argument with its verb to PrintArg. From there PrintValue picks a
 * Print method by the value's kind, that method picks a Fmt method by the verb, and the Fmt method
 * reads f_ to render and pad. A verb that does not suit the value becomes an error text in the
 * output, not a failure.
 */
#include "template/print/format.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "template/print/internal/float_format.h"
#include "template/print/quote.h"
#include "template/time/time_value.h"
#include "template/utf8.h"

namespace tmpl {
namespace {

using Kind = Value::Kind;

// The entry at index 16 is the letter of the 0x prefix, so the prefix takes the same case as the
// digits.
constexpr std::string_view kLowerDigits = "0123456789abcdefx";
constexpr std::string_view kUpperDigits = "0123456789ABCDEFX";

// Widths are measured in decoded runes, not bytes: "é" is two bytes but fills one column of a
// width.
std::size_t runeCount(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); i += detail::RuneAt(s, i).len) ++n;
  return n;
}

void appendRune(char32_t r, std::string& out) {
  utf8::Append(detail::IsValidRune(r) ? r : utf8::kReplacement, out);
}

// ---- Values as Go's fmt prints them ----

constexpr bool isStringKind(Kind k) { return k == Kind::kText || k == Kind::kMarkup; }

// Go's name for the type of a template value: data and literals are int, float64, string and
// so on; a record is an anonymous struct of its fields.
void appendTypeName(const Value& v, std::string& out) {
  // By kind, in the order of Value::Kind, up to records; nil is an empty interface's.
  static constexpr std::string_view kNames[] = {"interface {}",
                                                "bool",
                                                "int",
                                                "float64",
                                                "string",
                                                "template.HTML",
                                                "time.Time",
                                                "time.Month",
                                                "time.Weekday",
                                                "time.Duration",
                                                "*time.Location",
                                                "[]interface {}",
                                                "map[string]interface {}"};
  // Stops the build when a kind is added before kRecord without a name here. It checks the count
  // only, so reordering the kinds still needs the names moved by hand.
  static_assert(std::size(kNames) == static_cast<std::size_t>(Kind::kRecord));
  if (v.GetKind() != Kind::kRecord) {
    out += kNames[static_cast<std::size_t>(v.GetKind())];
    return;
  }
  // A record with a text and an integer field gives struct { Name string; Age int }; a record
  // inside it is spelled out in turn by the recursion.
  const auto& fields = v.AsRecord().Fields();
  if (fields.empty()) {
    out += "struct {}";
    return;
  }
  out += "struct {";
  for (std::size_t i = 0; i < fields.size(); ++i) {
    out += i == 0 ? " " : "; ";
    out += fields[i].first;
    out += ' ';
    appendTypeName(fields[i].second, out);
  }
  out += " }";
}

// As Go's Time.GoString: time.Date(2024, time.February, 29, 12, 0, 0, 0, time.UTC), time.Local
// for the process's zone, time.Location("") for a zone fixed at an offset.
void appendTimeGoString(const Time& t, std::string& out) {
  using namespace std::chrono;
  // Adding the offset gives the wall clock of the time's own zone, which is what the printed date
  // and time must show.
  const auto local = t.instant + t.offset;
  // floor rounds down, not toward zero, so the time of day stays non-negative before 1970: one
  // second before the epoch is the previous day at 23:59:59.
  const auto day = floor<days>(local);
  const year_month_day ymd{day};
  const hh_mm_ss<nanoseconds> hms{local - day};
  // In the order time.Date takes its arguments after the month: day, hour, minute, second,
  // nanosecond.
  const long long dayAndClock[] = {static_cast<unsigned>(ymd.day()), hms.hours().count(),
                                   hms.minutes().count(), hms.seconds().count(),
                                   hms.subseconds().count()};
  char buf[24];
  out += "time.Date(";
  out.append(buf, std::to_chars(buf, buf + sizeof buf, static_cast<int>(ymd.year())).ptr);
  out += ", time.";
  out += detail::MonthName(Month{static_cast<int>(static_cast<unsigned>(ymd.month()))});
  for (const long long n : dayAndClock) {
    out += ", ";
    out.append(buf, std::to_chars(buf, buf + sizeof buf, n).ptr);
  }
  switch (t.location) {
    case Location::Kind::kUtc:
      out += ", time.UTC)";
      return;
    case Location::Kind::kLocal:
      out += ", time.Local)";
      return;
    case Location::Kind::kFixed:
      out += ", time.Location(\"\"))";
      return;
  }
}

// What one directive asked for. Printf starts each directive from a fresh Flags, so nothing
// carries over from the one before. wid is never negative once parsed, and prec counts only when
// precPresent is set.
struct Flags {
  bool minus = false;
  bool plus = false;
  bool sharp = false;
  bool space = false;
  bool zero = false;
  bool plusV = false;   // %+v: record field names
  bool sharpV = false;  // %#v: Go syntax
  bool widPresent = false;
  bool precPresent = false;
  int wid = 0;
  int prec = 0;
};

// Go's fmt printer (its pp and fmt types) over template values.
class Printer {
 public:
  explicit Printer(std::string& out) : out_(out) {}

  void Printf(std::string_view format, std::span<const Value> args);
  void PrintArg(const Value& v, char32_t verb);

 private:
  // Padding to the width, zeros on the left when `zeros` (Go's zero flag, never on the right).
  void WritePadding(int n, bool zeros) {
    // A zero or negative n writes nothing, so callers can pass width minus length without
    // checking. With the minus flag the fill is spaces even if zeros were asked for, since zeros
    // on the right would change a number.
    if (n > 0) out_.append(static_cast<std::size_t>(n), zeros && !f_.minus ? '0' : ' ');
  }
  void Pad(std::string_view s, bool zeros) {
    if (!f_.widPresent || f_.wid == 0) {
      out_ += s;
      return;
    }
    const int width = f_.wid - static_cast<int>(runeCount(s));
    if (!f_.minus) WritePadding(width, zeros);
    out_ += s;
    if (f_.minus) WritePadding(width, zeros);
  }
  // The zero flag applies to texts as well: %05s of "ab" gives 000ab. Callers that must not be
  // filled with zeros pass false to the other overload.
  void Pad(std::string_view s) { Pad(s, f_.zero); }

  // Cuts after prec runes, never inside one: %.2s of "héllo" counts n down 1, 0, -1 and stops at
  // byte 3, giving "hé". Precision 0 leaves nothing.
  std::string_view Truncate(std::string_view s) const {
    if (!f_.precPresent) return s;
    int n = f_.prec;
    for (std::size_t i = 0; i < s.size(); i += detail::RuneAt(s, i).len) {
      if (--n < 0) return s.substr(0, i);
    }
    return s;
  }

  void FmtInteger(std::int64_t v, int base, char32_t verb, std::string_view digits);
  void FmtUnicode(std::uint64_t u);
  void FmtC(std::uint64_t c);
  void FmtQc(std::uint64_t c);
  void FmtFloat(double v, char verb, int prec);
  void FmtS(std::string_view s) { Pad(Truncate(s)); }
  void FmtSx(std::string_view s, std::string_view digits);
  void FmtQ(std::string_view s);

  template <class PrintAsV>
  void BadVerb(char32_t verb, std::string_view typeName, PrintAsV printAsV);
  void BadVerb(char32_t verb, const Value& v);

  void PrintValue(const Value& v, char32_t verb, bool nested);
  void PrintBool(const Value& v, char32_t verb);
  void PrintInteger(const Value& v, std::int64_t i, char32_t verb);
  void PrintFloat(const Value& v, char32_t verb);
  void PrintString(std::string_view s, char32_t verb, std::string_view typeName);
  void PrintTime(const Value& v, char32_t verb);
  void PrintLocation(const Value& v, char32_t verb);
  void PrintStringer(const Value& v, char32_t verb);
  void PrintList(const Value& v, char32_t verb);
  void PrintMap(const Value& v, char32_t verb);
  void PrintRecord(const Value& v, char32_t verb);

  std::string& out_;
  Flags f_;
  bool erroring_ = false;  // inside %!verb(type=value): values print without their String method
};

void Printer::FmtInteger(std::int64_t v, int base, char32_t verb, std::string_view digits) {
  // The flags not tested here have no effect on this path: zero and minus need a width, and sharp
  // adds no prefix in base 10.
  if (base == 10 && !f_.widPresent && !f_.precPresent && !f_.plus && !f_.space) {  // plain %d
    char buf[24];
    out_.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
    return;
  }
  const bool negative = v < 0;
  // The sign is dropped in unsigned arithmetic because the smallest int64 has no positive
  // counterpart; negated this way it becomes 2^63 as it should.
  std::uint64_t u = static_cast<std::uint64_t>(v);
  if (negative) u = -u;
  // Leading zeros come from a precision or, without one, from the zero flag and the width.
  int prec = 0;
  if (f_.precPresent) {
    prec = f_.prec;
    if (prec == 0 && u == 0) {  // prints nothing but the padding
      if (f_.widPresent) WritePadding(f_.wid, false);
      return;
    }
  } else if (f_.zero && !f_.minus && f_.widPresent) {
    // Zero fill is turned into a minimum digit count, less one for a sign: %05d of -42 gives prec
    // 4 and so -0042. A base prefix is not deducted, so %#08x of 255 is 0x000000ff, ten
    // characters.
    prec = f_.wid;
    if (negative || f_.plus || f_.space) --prec;
  }
  // Large enough for 64 binary digits, the longest case. Signs, prefixes and filling zeros go to
  // num instead, since a precision can be far longer than this buffer.
  char buf[64];
  char* const end = buf + sizeof buf;
  char* p = end;
  do {
    *--p = digits[u % static_cast<unsigned>(base)];
    u /= static_cast<unsigned>(base);
  } while (u != 0);
  const auto ndigits = static_cast<int>(end - p);
  std::string num;
  if (negative) {
    num += '-';
  } else if (f_.plus) {
    num += '+';
  } else if (f_.space) {
    num += ' ';
  }
  if (verb == 'O') num += "0o";
  // Octal gets its leading 0 only if the digits will not already start with one: %#o of 8 is 010,
  // while %#.4o is 0010 from the precision alone.
  if (f_.sharp) {
    if (base == 2) {
      num += "0b";
    } else if (base == 8 && *p != '0' && prec <= ndigits) {
      num += '0';
    } else if (base == 16) {
      num += '0';
      num += digits[16];
    }
  }
  if (prec > ndigits) num.append(static_cast<std::size_t>(prec - ndigits), '0');
  num.append(p, end);
  // Any zeros are already in num, after the sign and prefix, so what is left of the width is
  // filled with spaces.
  Pad(num, false);
}

// At least four upper-case digits. Each digit written uses up one of prec, and what remains
// becomes zeros: 0x41 uses two of four and gives U+0041.
void Printer::FmtUnicode(std::uint64_t u) {
  const std::uint64_t value = u;
  int prec = f_.precPresent && f_.prec > 4 ? f_.prec : 4;
  char buf[16];
  char* const end = buf + sizeof buf;
  char* p = end;
  do {
    *--p = kUpperDigits[u & 0xF];
    u >>= 4;
    --prec;
  } while (u != 0);
  std::string num = "U+";
  if (prec > 0) num.append(static_cast<std::size_t>(prec), '0');
  num.append(p, end);
  // The range test comes before the cast to char32_t, as u may be any 64-bit pattern, such as that
  // of a negative integer.
  if (f_.sharp && value <= detail::kMaxRune && detail::IsPrint(static_cast<char32_t>(value))) {
    num += " '";
    utf8::Append(static_cast<char32_t>(value), num);
    num += '\'';
  }
  Pad(num, false);
}

// Compares all 64 bits before narrowing; otherwise 0x100000041 would lose its top bits and print
// as "A".
void Printer::FmtC(std::uint64_t c) {
  std::string s;
  appendRune(c > detail::kMaxRune ? utf8::kReplacement : static_cast<char32_t>(c), s);
  Pad(s);
}

void Printer::FmtQc(std::uint64_t c) {
  std::string s;
  detail::AppendQuotedRune(c, f_.plus, s);
  Pad(s);
}

// Keeps a sign in num[0] throughout, so the steps below can test and move it without first asking
// whether there is one. A prec of -1 asks AppendFloat for the shortest digits; a precision from
// the directive replaces it.
void Printer::FmtFloat(double v, char verb, int prec) {
  if (f_.precPresent) prec = f_.prec;
  std::string num = "+";
  detail::AppendFloat(v, verb, prec, num);
  // AppendFloat writes its own sign for negative numbers and infinities, which makes the added
  // plus a second one: "+-1.5" becomes "-1.5".
  if (num[1] == '-' || num[1] == '+') num.erase(0, 1);
  if (f_.space && num[0] == '+' && !f_.plus) num[0] = ' ';
  if (num[1] == 'I' || num[1] == 'N') {  // no zero padding for infinities and NaN
    // NaN loses the placeholder plus unless a sign or space was asked for. An infinity keeps its
    // sign in either case, so positive infinity prints as +Inf.
    if (num[1] == 'N' && !f_.space && !f_.plus) num.erase(0, 1);
    Pad(num, false);
    return;
  }
  // The sharp flag keeps the decimal point and, for %g and %x, the trailing zeros.
  if (f_.sharp && verb != 'b') {
    // Counts the significant digits still owed. For the verbs not listed it starts at 0 and can
    // only fall, so they gain a decimal point but no zeros. Example: %#g of 1 starts at 6, the
    // digit 1 leaves 5, and the result is 1.00000.
    int digits = 0;
    if (verb == 'g' || verb == 'G' || verb == 'x') digits = prec == -1 ? 6 : prec;
    std::string tail;  // the exponent
    bool hasPoint = false;
    bool sawNonzero = false;
    for (std::size_t i = 1; i < num.size(); ++i) {
      const char c = num[i];
      if (c == '.') {
        hasPoint = true;
      } else if (c == 'p' || c == 'P' || ((c == 'e' || c == 'E') && verb != 'x' && verb != 'X')) {
        tail = num.substr(i);
        // Shortening num here also ends the loop, which keeps the exponent's digits out of the
        // count.
        num.resize(i);
      } else {
        sawNonzero = sawNonzero || c != '0';
        if (sawNonzero) --digits;
      }
    }
    if (!hasPoint) {
      if (num.size() == 2 && num[1] == '0') --digits;  // a lone 0 counts once
      num += '.';
    }
    if (digits > 0) num.append(static_cast<std::size_t>(digits), '0');
    num += tail;
  }
  if (f_.plus || num[0] != '+') {
    // With zeros to the left the sign comes before them.
    if (f_.zero && !f_.minus && f_.widPresent && f_.wid > static_cast<int>(num.size())) {
      out_ += num[0];
      WritePadding(f_.wid - static_cast<int>(num.size()), true);
      out_.append(num, 1);
      return;
    }
    Pad(num);
    return;
  }
  // The plus was only the placeholder; without the plus flag it is not printed and does not count
  // toward the width.
  Pad(std::string_view(num).substr(1));
}

// Writes straight to out_ without building a string for Pad, so it works out the final width in
// advance. The precision limits input bytes here, not runes as in Truncate.
void Printer::FmtSx(std::string_view s, std::string_view digits) {
  std::size_t length = s.size();
  if (f_.precPresent && static_cast<std::size_t>(std::max(f_.prec, 0)) < length) {
    length = static_cast<std::size_t>(f_.prec);
  }
  // Must return before the width is computed, where the space flag would count length - 1
  // separators.
  if (length == 0) {
    if (f_.widPresent) WritePadding(f_.wid, f_.zero);
    return;
  }
  // Two digits a byte, with the space flag separated by spaces and each with its own 0x under
  // the sharp flag, without it one 0x in front.
  auto width = static_cast<int>(2 * length);
  // With both flags "hi" takes 9 columns, 0x68 0x69: four digits, doubled for the two prefixes,
  // plus one separator.
  if (f_.space) {
    if (f_.sharp) width *= 2;
    width += static_cast<int>(length) - 1;
  } else if (f_.sharp) {
    width += 2;
  }
  if (f_.widPresent && f_.wid > width && !f_.minus) WritePadding(f_.wid - width, f_.zero);
  if (f_.sharp && !f_.space) {
    out_ += '0';
    out_ += digits[16];
  }
  for (std::size_t i = 0; i < length; ++i) {
    if (f_.space) {
      if (i > 0) out_ += ' ';
      if (f_.sharp) {
        out_ += '0';
        out_ += digits[16];
      }
    }
    // char may be signed, and a byte of 0x80 or more would then give a negative index into digits.
    const auto c = static_cast<unsigned char>(s[i]);
    out_ += digits[c >> 4];
    out_ += digits[c & 0xF];
  }
  if (f_.widPresent && f_.wid > width && f_.minus) WritePadding(f_.wid - width, false);
}

void Printer::FmtQ(std::string_view s) {
  // Truncates before quoting, so the precision counts runes of the text itself and the closing
  // quote is never cut off: %.2q of "hello" is "he" with both its quotes.
  s = Truncate(s);
  std::string quoted;
  if (f_.sharp && detail::CanBackquote(s)) {
    quoted += '`';
    quoted += s;
    quoted += '`';
  } else {
    detail::AppendQuoted(s, f_.plus, quoted);
  }
  Pad(quoted);
}

// %!verb(type=value), the value printed as %v would print it, without String methods.
template <class PrintAsV>
void Printer::BadVerb(char32_t verb, std::string_view typeName, PrintAsV printAsV) {
  // Also ends what would be an endless recursion: %#v of a location is itself a bad verb, and
  // printAsV comes back to it with 'v'. While this is set, every kind accepts 'v', so calls never
  // nest and a plain reset to false below is enough. The width still applies to the value inside:
  // %5z of 42 gives %!z(int=   42).
  erroring_ = true;
  out_ += "%!";
  appendRune(verb, out_);
  out_ += '(';
  out_ += typeName;
  out_ += '=';
  printAsV();
  out_ += ')';
  erroring_ = false;
}

void Printer::BadVerb(char32_t verb, const Value& v) {
  // Nil is reported without a type, so it cannot use the type=value form below.
  if (v.IsNull()) {
    out_ += "%!";
    appendRune(verb, out_);
    out_ += "(<nil>)";
    return;
  }
  std::string typeName;
  appendTypeName(v, typeName);
  BadVerb(verb, typeName, [&] { PrintArg(v, 'v'); });
}

void Printer::PrintBool(const Value& v, char32_t verb) {
  if (verb == 't' || verb == 'v') {
    Pad(v.AsBool() ? "true" : "false");
  } else {
    BadVerb(verb, v);
  }
}

void Printer::PrintInteger(const Value& v, std::int64_t i, char32_t verb) {
  // The bit pattern for the verbs that treat the number as a code point. A negative integer
  // becomes a huge value, so %c prints the replacement character and %U of -1 prints sixteen F
  // digits.
  const auto u = static_cast<std::uint64_t>(i);
  switch (verb) {
    case 'v':
    case 'd':
      FmtInteger(i, 10, verb, kLowerDigits);
      return;
    case 'b':
      FmtInteger(i, 2, verb, kLowerDigits);
      return;
    case 'o':
    // Both are octal; FmtInteger sees the verb and adds 0o for 'O'.
    case 'O':
      FmtInteger(i, 8, verb, kLowerDigits);
      return;
    case 'x':
      FmtInteger(i, 16, verb, kLowerDigits);
      return;
    case 'X':
      FmtInteger(i, 16, verb, kUpperDigits);
      return;
    case 'c':
      FmtC(u);
      return;
    case 'q':
      FmtQc(u);
      return;
    case 'U':
      FmtUnicode(u);
      return;
    default:
      BadVerb(verb, v);
  }
}

void Printer::PrintFloat(const Value& v, char32_t verb) {
  switch (verb) {
    case 'v':
      FmtFloat(v.AsFloat(), 'g', -1);
      return;
    case 'b':
    case 'g':
    case 'G':
    case 'x':
    case 'X':
      FmtFloat(v.AsFloat(), static_cast<char>(verb), -1);
      return;
    case 'f':
    case 'e':
    case 'E':
      FmtFloat(v.AsFloat(), static_cast<char>(verb), 6);
      return;
    case 'F':
      // AppendFloat has no 'F' and would treat it as a general format, so it is passed on as 'f'.
      FmtFloat(v.AsFloat(), 'f', 6);
      return;
    default:
      BadVerb(verb, v);
  }
}

// Also prints map keys and the text forms of times, months, weekdays, durations and locations.
// typeName is used only in the bad verb message, so it must name the original value's type, not
// string.
void Printer::PrintString(std::string_view s, char32_t verb, std::string_view typeName) {
  switch (verb) {
    case 'v':
      if (f_.sharpV) {
        FmtQ(s);
      } else {
        FmtS(s);
      }
      return;
    case 's':
      FmtS(s);
      return;
    case 'x':
      FmtSx(s, kLowerDigits);
      return;
    case 'X':
      FmtSx(s, kUpperDigits);
      return;
    case 'q':
      FmtQ(s);
      return;
    default:
      // Recurses once at most, because 'v' is handled above.
      BadVerb(verb, typeName, [&] { PrintString(s, 'v', typeName); });
  }
}

// The same verbs that PrintString accepts. Keep the two in step: a verb added only here would send
// a time or month to PrintString just to be rejected there.
constexpr bool isStringerVerb(char32_t verb) {
  return verb == 'v' || verb == 's' || verb == 'x' || verb == 'X' || verb == 'q';
}

// Go prints a time.Time through its String method for the verbs that take a text and through
// GoString for %#v. For other verbs Go would print the struct's internal fields; this prints
// %!d(time.Time=2006-01-02 15:04:05 +0000 UTC) instead.
void Printer::PrintTime(const Value& v, char32_t verb) {
  std::string text;
  if (f_.sharpV && !erroring_) {
    appendTimeGoString(v.AsTime(), text);
    FmtS(text);
    return;
  }
  if (!erroring_ && !isStringerVerb(verb)) {
    BadVerb(verb, v);
    return;
  }
  detail::AppendTimeString(v.AsTime(), text);
  if (erroring_) {
    // Goes to FmtS because PrintString would put quotes around the text when the directive was in
    // Go syntax.
    FmtS(text);
  } else {
    PrintString(text, verb, "time.Time");
  }
}

// A month, weekday or duration through its String method.
void Printer::PrintStringer(const Value& v, char32_t verb) {
  std::string text;
  switch (v.GetKind()) {
    case Kind::kMonth:
      text = detail::MonthName(v.AsMonth());
      break;
    case Kind::kWeekday:
      text = detail::WeekdayName(v.AsWeekday());
      break;
    default:
      detail::AppendDurationString(v.AsDuration(), text);
      break;
  }
  std::string typeName;
  appendTypeName(v, typeName);
  PrintString(text, verb, typeName);
}

// Likewise a *time.Location by its name: %!d(*time.Location=UTC) where Go would show the
// struct's internal fields.
void Printer::PrintLocation(const Value& v, char32_t verb) {
  const std::string name = detail::LocationName(v.AsLocation());
  if (erroring_) {
    FmtS(name);
  } else if (f_.sharpV || !isStringerVerb(verb)) {
    // Comes back here through PrintArg with erroring_ set and then takes the branch above, giving
    // for example %!v(*time.Location=UTC) for %#v.
    BadVerb(verb, v);
  } else {
    PrintString(name, verb, "*time.Location");
  }
}

// The verb and flags apply to each element, not to the list as a whole: %03d of 1 and 2 gives [001
// 002]. An empty list prints just its brackets.
void Printer::PrintList(const Value& v, char32_t verb) {
  out_ += f_.sharpV ? "[]interface {}{" : "[";
  bool first = true;
  for (const Value& e : v.AsList()) {
    if (!first) out_ += f_.sharpV ? ", " : " ";
    first = false;
    PrintValue(e, verb, true);
  }
  out_ += f_.sharpV ? '}' : ']';
}

void Printer::PrintMap(const Value& v, char32_t verb) {
  out_ += f_.sharpV ? "map[string]interface {}{" : "map[";
  bool first = true;
  for (const auto& [key, e] : v.AsMap()) {
    if (!first) out_ += f_.sharpV ? ", " : " ";
    first = false;
    // Keys take the same verb as the values, so %d of a map from "a" to 1 gives
    // map[%!d(string=a):1].
    PrintString(key, verb, "string");
    out_ += ':';
    PrintValue(e, verb, true);
  }
  out_ += f_.sharpV ? '}' : ']';
}

void Printer::PrintRecord(const Value& v, char32_t verb) {
  if (f_.sharpV) appendTypeName(v, out_);
  out_ += '{';
  bool first = true;
  for (const auto& [name, e] : v.AsRecord().Fields()) {
    if (!first) out_ += f_.sharpV ? ", " : " ";
    first = false;
    // Field names are written as they are, outside the width and verb: %v gives {Ann 30} and %+v
    // gives {Name:Ann Age:30}.
    if (f_.plusV || f_.sharpV) {
      out_ += name;
      out_ += ':';
    }
    PrintValue(e, verb, true);
  }
  out_ += '}';
}

// A value with a verb; `nested` inside a list, map or record, where nil is an empty interface
// and prints as <nil> whatever the verb.
void Printer::PrintValue(const Value& v, char32_t verb, bool nested) {
  switch (v.GetKind()) {
    case Kind::kNull:
      // A nested nil ignores the width as well as the verb, while a nil argument printed with %v
      // is padded.
      if (nested) {
        out_ += f_.sharpV ? "interface {}(nil)" : "<nil>";
      } else if (verb == 'v') {
        Pad("<nil>");
      } else {
        BadVerb(verb, v);
      }
      return;
    case Kind::kBool:
      PrintBool(v, verb);
      return;
    case Kind::kInt:
      PrintInteger(v, v.AsInt(), verb);
      return;
    case Kind::kFloat:
      PrintFloat(v, verb);
      return;
    case Kind::kText:
      PrintString(v.AsText(), verb, "string");
      return;
    case Kind::kMarkup:
      PrintString(v.AsMarkup().Str(), verb, "template.HTML");
      return;
    case Kind::kTime:
      PrintTime(v, verb);
      return;
    case Kind::kMonth:
    case Kind::kWeekday:
    case Kind::kDuration:
      // A Stringer: its String for the verbs that take a text, otherwise its number.
      if (!erroring_ && !f_.sharpV && isStringerVerb(verb)) {
        PrintStringer(v, verb);
      } else {
        PrintInteger(v, v.AsInteger(), verb);
      }
      return;
    case Kind::kLocation:
      PrintLocation(v, verb);
      return;
    case Kind::kList:
      PrintList(v, verb);
      return;
    case Kind::kMap:
      PrintMap(v, verb);
      return;
    case Kind::kRecord:
      PrintRecord(v, verb);
      return;
  }
}

// Handles the verbs that concern an argument as a whole. Elements go through PrintValue instead,
// so %T of a list names the list's type and not those of its elements.
void Printer::PrintArg(const Value& v, char32_t verb) {
  switch (verb) {
    case 'T': {
      if (v.IsNull()) {
        Pad("<nil>");
        return;
      }
      std::string typeName;
      appendTypeName(v, typeName);
      FmtS(typeName);
      return;
    }
    case 'p':  // no value here has an address to show
    case 'w':  // wraps an error, which no value here is
      BadVerb(verb, v);
      return;
    default:
      PrintValue(v, verb, false);
  }
}

// Go does not take a width or precision past a million.
constexpr bool tooLarge(long long n) { return n > 1'000'000 || n < -1'000'000; }

struct Num {
  int num = 0;
  bool isNum = false;
  std::size_t next = 0;
};

// The decimal number at s[start, end); an absurdly long one consumes everything.
Num parseNum(std::string_view s, std::size_t start, std::size_t end) {
  Num n{0, false, start};
  // Returning end as the next position makes Printf run out of format, so it reports %!(NOVERB).
  if (start >= end) return {0, false, end};
  for (; n.next < end && s[n.next] >= '0' && s[n.next] <= '9'; ++n.next) {
    // Tested before the next digit is added, so num cannot go past 10,000,009 and never overflows
    // an int.
    if (tooLarge(n.num)) return {0, false, end};
    n.num = n.num * 10 + (s[n.next] - '0');
    n.isNum = true;
  }
  return n;
}

// An integer argument for a `*` width or precision.
struct IntArg {
  int num = 0;
  bool isInt = false;
  std::size_t nextArg = 0;
};

IntArg intFromArg(std::span<const Value> args, std::size_t argNum) {
  IntArg a{0, false, argNum};
  // With no argument left nothing is consumed and isInt stays false, which Printf reports as a bad
  // width or precision.
  if (argNum >= args.size()) return a;
  const Value& v = args[argNum];
  long long n = 0;
  if (v.IsInteger()) {
    n = v.AsInteger();
    a.isInt = true;
  }
  // An argument of the wrong type or size is still used up, so the verb takes the one after it.
  a.nextArg = argNum + 1;
  if (tooLarge(n)) {
    n = 0;
    a.isInt = false;
  }
  a.num = static_cast<int>(n);
  return a;
}

struct ArgIndex {
  int index = 0;        // zero-based
  std::size_t wid = 0;  // bytes consumed, the brackets included
  bool ok = false;
};

// The `[n]` at the start of s.
ArgIndex parseArgNumber(std::string_view s) {
  // The shortest valid index, [1], has three bytes. Here and when no closing bracket is found,
  // only the opening bracket is consumed.
  if (s.size() < 3) return {0, 1, false};
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (s[i] == ']') {
      const Num n = parseNum(s, 1, i);
      if (!n.isNum || n.next != i) return {0, i + 1, false};
      // [0] gives index -1 with ok set; the caller checks the range.
      return {n.num - 1, i + 1, true};
    }
  }
  return {0, 1, false};
}

// Reads each directive in a fixed order: flags, width, precision, verb, with an optional [n]
// before a star or the verb. argNum is the next argument, and stars advance it too. With 12 and 6,
// %[2]*[1]d takes the width 6 from the second argument, then goes back to the first and prints 12
// after four spaces.
void Printer::Printf(std::string_view format, std::span<const Value> args) {
  const std::size_t end = format.size();
  std::size_t argNum = 0;
  bool afterIndex = false;  // the previous item was an index such as [3]
  bool reordered = false;
  bool goodArgNum = true;
  // An explicit [n] at format[i]: moves argNum to it when valid.
  const auto argNumber = [&](std::size_t& i) {
    if (i >= end || format[i] != '[') return false;
    // Set even for an invalid index, since any index turns off the check for unused arguments at
    // the end.
    reordered = true;
    const ArgIndex a = parseArgNumber(format.substr(i));
    i += a.wid;
    if (a.ok && a.index >= 0 && static_cast<std::size_t>(a.index) < args.size()) {
      argNum = static_cast<std::size_t>(a.index);
      return true;
    }
    // An index out of range still returns true, as it was well formed, but the directive will end
    // in BADINDEX.
    goodArgNum = false;
    return a.ok;
  };
  const auto setFlag = [this](char c) {
    switch (c) {
      case '#':
        f_.sharp = true;
        return true;
      case '0':
        f_.zero = true;
        return true;
      case '+':
        f_.plus = true;
        return true;
      case '-':
        f_.minus = true;
        return true;
      case ' ':
        f_.space = true;
        return true;
      default:
        return false;
    }
  };
  for (std::size_t i = 0; i < end;) {
    goodArgNum = true;
    const std::size_t literal = i;
    while (i < end && format[i] != '%') ++i;
    out_.append(format, literal, i - literal);
    if (i >= end) break;
    ++i;
    f_ = Flags{};
    while (i < end && setFlag(format[i])) ++i;
    afterIndex = argNumber(i);
    if (i < end && format[i] == '*') {
      ++i;
      const IntArg w = intFromArg(args, argNum);
      f_.wid = w.num;
      f_.widPresent = w.isInt;
      argNum = w.nextArg;
      // The error text is written at once and the directive goes on without a width, so the value
      // still follows it.
      if (!f_.widPresent) out_ += "%!(BADWIDTH)";
      if (f_.wid < 0) {  // a negative width pads on the right
        f_.wid = -f_.wid;
        f_.minus = true;
        // The fill now goes on the right, where zeros must not appear.
        f_.zero = false;
      }
      afterIndex = false;
    } else {
      const Num w = parseNum(format, i, end);
      f_.wid = w.num;
      f_.widPresent = w.isNum;
      i = w.next;
      if (afterIndex && f_.widPresent) goodArgNum = false;  // %[3]2d
    }
    // A point that ends the format is not read as a precision but becomes the verb, so "%." with 3
    // prints %!.(int=3).
    if (i + 1 < end && format[i] == '.') {
      ++i;
      if (afterIndex) goodArgNum = false;  // %[3].2d
      afterIndex = argNumber(i);
      if (i < end && format[i] == '*') {
        ++i;
        const IntArg p = intFromArg(args, argNum);
        f_.prec = p.num;
        f_.precPresent = p.isInt;
        argNum = p.nextArg;
        if (f_.prec < 0) {  // a negative precision means none
          f_.prec = 0;
          f_.precPresent = false;
        }
        // Reached for a missing, non-integer or negative argument alike; the value is then printed
        // with no precision.
        if (!f_.precPresent) out_ += "%!(BADPREC)";
        afterIndex = false;
      } else {
        const Num p = parseNum(format, i, end);
        f_.prec = p.num;
        f_.precPresent = true;  // a lone point is precision 0
        i = p.next;
      }
    }
    // Skipped if an index was just read, so only one can stand directly before the verb.
    if (!afterIndex) afterIndex = argNumber(i);
    if (i >= end) {
      out_ += "%!(NOVERB)";
      // Leaves the loop only; arguments not yet used are still listed below.
      break;
    }
    // Decodes a whole rune, so a verb outside ASCII is repeated intact in the error text.
    const utf8::Decoded verb = detail::RuneAt(format, i);
    i += verb.len;
    // Comes before the index and argument checks, so %% works with no arguments left and never
    // uses one up.
    if (verb.cp == '%') {  // takes no argument, ignores width and precision
      out_ += '%';
    } else if (!goodArgNum) {
      out_ += "%!";
      appendRune(verb.cp, out_);
      out_ += "(BADINDEX)";
    } else if (argNum >= args.size()) {
      out_ += "%!";
      appendRune(verb.cp, out_);
      out_ += "(MISSING)";
    } else {
      if (verb.cp == 'v' || verb.cp == 'w') {
        // %#v is Go syntax and %+v names record fields; neither is the flag itself.
        f_.sharpV = std::exchange(f_.sharp, false);
        f_.plusV = std::exchange(f_.plus, false);
      }
      PrintArg(args[argNum], verb.cp);
      // Counts on from an explicit index as well: after %[3]d a plain verb takes the fourth
      // argument.
      ++argNum;
    }
  }
  // Unused arguments, unless the format picked them by index.
  if (!reordered && argNum < args.size()) {
    // Clears the last directive's flags, which would otherwise pad or sign the values listed here.
    // "%d" with 1 and "a" gives 1%!(EXTRA string=a).
    f_ = Flags{};
    out_ += "%!(EXTRA ";
    for (std::size_t k = argNum; k < args.size(); ++k) {
      if (k > argNum) out_ += ", ";
      if (args[k].IsNull()) {
        out_ += "<nil>";
      } else {
        appendTypeName(args[k], out_);
        out_ += '=';
        PrintArg(args[k], 'v');
      }
    }
    out_ += ')';
  }
}

}  // namespace

void AppendPrinted(const Value& v, std::string& out) {
  // These shortcuts must give exactly what %v without flags gives, because the other kinds, and
  // texts and integers inside lists, take the Printer's way.
  switch (v.GetKind()) {  // what pages print most, without the printer's generality
    case Kind::kText:
      out += v.AsText();
      return;
    case Kind::kInt: {
      char buf[24];
      out.append(buf, std::to_chars(buf, buf + sizeof buf, v.AsInt()).ptr);
      return;
    }
    case Kind::kMarkup:
      out += v.AsMarkup().Str();
      return;
    default:
      Printer(out).PrintArg(v, 'v');
  }
}

std::string Printed(const Value& v) {
  std::string out;
  AppendPrinted(v, out);
  return out;
}

namespace detail {

void AppendSprint(std::span<const Value> args, std::string& out) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    // A space goes only between two neighbours that are both not strings: 1, 2, "a", 3 gives 1
    // 2a3. Markup counts as a string here.
    if (i > 0 && !isStringKind(args[i - 1].GetKind()) && !isStringKind(args[i].GetKind()))
      out += ' ';
    AppendPrinted(args[i], out);
  }
}

// Unlike AppendSprint it separates all arguments, strings included, and ends the line even when
// there are none.
void AppendSprintln(std::span<const Value> args, std::string& out) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ' ';
    AppendPrinted(args[i], out);
  }
  out += '\n';
}

void AppendSprintf(std::string_view format, std::span<const Value> args, std::string& out) {
  Printer(out).Printf(format, args);
}

}  // namespace detail
}  // namespace tmpl
