// Time values as Go's time package shows them: layouts, the printed form, RFC 3339 and methods.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "template/print/format.h"
#include "template/time/time_value.h"

namespace tmpl::detail {
namespace {

using namespace std::chrono_literals;

// The time whose wall clock at `offset` reads the given date and time: in UTC at offset 0,
// otherwise in a zone fixed at the offset.
Time wall(int y, unsigned mo, unsigned d, int h, int mi, int s, std::int64_t ns,
          std::chrono::seconds offset) {
  using namespace std::chrono;
  // Subtracting the offset turns the wall clock into a UTC instant: 15:04:05 at -7h is stored as
  // 22:04:05 UTC. The sum is kept in nanoseconds, so the date has to lie roughly between the years
  // 1677 and 2262. Offset 0 gives the UTC location here, so a fixed zone at zero needs
  // fixedAtZero.
  return Time{.instant = sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} +
                         seconds{s} + nanoseconds{ns} - offset,
              .offset = offset,
              .location = offset == 0s ? Location::Kind::kUtc : Location::Kind::kFixed};
}

// The same instant in a zone without a name fixed at offset 0, as a column with zone gives it.
Time fixedAtZero(Time t) {
  // The parameter is a copy, so the shared constants stay as they are. The instant and offset do
  // not change, yet the zone then prints as +0000 instead of UTC.
  t.location = Location::Kind::kFixed;
  return t;
}

// Nanosecond counts, the unit of a Duration. The tables pass them both wrapped in Duration and as
// plain integers, and the methods that take a duration accept either.
constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kHour = 60 * kMinute;
// The two ends differ in magnitude by one, so negating the minimum does not fit in 64 bits. The
// rows for printing, Abs and Round at the ends rest on this.
constexpr std::int64_t kMinNanos = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMaxNanos = std::numeric_limits<std::int64_t>::max();

// Monday, the reference moment itself, with a fraction.
const Time kRef = wall(2006, 1, 2, 15, 4, 5, 123456789, -7h);
// Saturday, day 314 of a leap year, midnight UTC.
const Time kMidnight = wall(2024, 11, 9, 0, 0, 0, 0, 0s);
// Wednesday, day 45, in the evening at a half-hour offset west of UTC.
const Time kFeb = wall(2024, 2, 14, 21, 9, 7, 500000000, -(3h + 30min));
// An offset with seconds, as old local mean times have.
const Time kOddOffset = wall(2024, 2, 14, 9, 0, 0, 0, 5h + 30min + 15s);
// One nanosecond before the epoch.
const Time kBeforeEpoch{.instant = std::chrono::sys_time<std::chrono::nanoseconds>{-1ns}};

std::string formatted(const Time& t, std::string_view layout) {
  std::string out;
  AppendTimeFormat(t, layout, out);
  return out;
}

std::string printed(const Time& t) {
  std::string out;
  AppendTimeString(t, out);
  return out;
}

// A method's result with its kind made visible.
std::string shown(const std::expected<Value, std::string>& r) {
  // Failures become text with an ERROR prefix, so one table can hold good results and errors side
  // by side.
  if (!r) return "ERROR " + r.error();
  switch (r->GetKind()) {
    case Value::Kind::kInt:
      return std::to_string(r->AsInt());
    // Each kind gets its own spelling, so a row checks the type of the result as well as its
    // value: an integer is bare, text is in quotes, and a month is Month(1) rather than 1 or
    // January.
    case Value::Kind::kBool:
      return r->AsBool() ? "true" : "false";
    case Value::Kind::kText:
      return "\"" + r->AsText() + "\"";
    case Value::Kind::kTime:
      return printed(r->AsTime());
    case Value::Kind::kMonth:
      return "Month(" + std::to_string(r->AsMonth().number) + ")";
    case Value::Kind::kWeekday:
      return "Weekday(" + std::to_string(r->AsWeekday().number) + ")";
    // Printed keeps small values visible: one nanosecond in hours is 2.777777777777778e-13, which
    // six fixed decimals would show as zero.
    case Value::Kind::kFloat:
      return Printed(*r);
    case Value::Kind::kDuration:
      return "Duration(" + Printed(*r) + ")";
    case Value::Kind::kLocation:
      return "Location(" + Printed(*r) + ")";
    // No row expects this text, so a result of a kind not listed above fails its comparison
    // instead of passing unnoticed.
    default:
      return "unexpected kind";
  }
}

struct LayoutCase {
  std::string layout;
  Time time;
  std::string want;
};

// The rows with kRef take one element at a time. Most of them give back the layout itself, since
// kRef is the moment that layouts are spelled with, so they would also pass if the layout were
// merely copied. The rows with the other times are the ones that prove a value was really put in.
TEST(TimeFormat, EachElement) {
  // Fractions written with zeros keep their width and those written with nines drop trailing
  // zeros: half a second is .500 for .000 but .5 for .99, and a zero fraction takes its separator
  // away too, so 05.999 at midnight is 00. Offsets are cut to what the element can hold: -03:30
  // under -07 is -03, and the 15 seconds of kOddOffset show only under -070000 and -07:00:00. MST
  // falls back to a numeric offset when the time has no zone name.
  const std::vector<LayoutCase> cases = {
      {"2006", kRef, "2006"},
      {"06", kRef, "06"},
      {"January", kRef, "January"},
      {"Jan", kRef, "Jan"},
      {"01", kRef, "01"},
      {"1", kRef, "1"},
      {"Monday", kRef, "Monday"},
      {"Mon", kRef, "Mon"},
      {"02", kRef, "02"},
      {"_2", kRef, " 2"},
      {"2", kRef, "2"},
      {"002", kRef, "002"},
      {"__2", kRef, "  2"},
      {"15", kRef, "15"},
      {"03", kRef, "03"},
      {"3", kRef, "3"},
      {"04", kRef, "04"},
      {"4", kRef, "4"},
      {"05", kRef, "05"},
      {"5", kRef, "5"},
      {"PM", kRef, "PM"},
      {"pm", kRef, "pm"},
      {".000", kRef, ".123"},
      {",000", kRef, ",123"},
      {".999", kRef, ".123"},
      {",999999999", kRef, ",123456789"},
      {".000000000000", kRef, ".123456789"},
      {".99", kRef, ".12"},
      {"MST", kRef, "-0700"},
      {"-0700", kRef, "-0700"},
      {"-07:00", kRef, "-07:00"},
      {"-07", kRef, "-07"},
      {"-070000", kRef, "-070000"},
      {"-07:00:00", kRef, "-07:00:00"},
      {"Z0700", kRef, "-0700"},
      {"Z07:00", kRef, "-07:00"},
      {"Z07", kRef, "-07"},
      {"Z070000", kRef, "-070000"},
      {"Z07:00:00", kRef, "-07:00:00"},
      // Midnight, UTC, a day of the month below ten and of the year above a hundred.
      {"2006-01-02 15:04:05", kMidnight, "2024-11-09 00:00:00"},
      {"3 03 PM pm", kMidnight, "12 12 AM am"},
      {"_2|__2|002", kMidnight, " 9|314|314"},
      {"Jan January Mon Monday", kMidnight, "Nov November Sat Saturday"},
      {"05.000|05.999|05,9", kMidnight, "00.000|00|00"},
      {"1 2 3 4 5", kMidnight, "11 9 12 0 0"},
      {"MST", kMidnight, "UTC"},
      {"MST Z07:00 -0700", fixedAtZero(kMidnight), "+0000 Z +0000"},
      {"-0700 -07:00 -07 -070000 -07:00:00", kMidnight, "+0000 +00:00 +00 +000000 +00:00:00"},
      {"Z0700 Z07:00 Z07 Z070000 Z07:00:00", kMidnight, "Z Z Z Z Z"},
      // Evening, west of UTC by a half hour.
      {"3:04:05 PM", kFeb, "9:09:07 PM"},
      {"_2|__2|002|06", kFeb, "14| 45|045|24"},
      {"MST -07 -07:00:00 Z07:00", kFeb, "-0330 -03 -03:30:00 -03:30"},
      {".9 .99 .000", kFeb, ".5 .5 .500"},
      {"MST -0700 -070000 -07:00:00 Z07:00", kOddOffset, "+0530 +0530 +053015 +05:30:15 +05:30"},
      {"2006-01-02T15:04:05.999999999Z07:00", kRef, "2006-01-02T15:04:05.123456789-07:00"},
      {"02.01.2006. u 15:04 – ž", kRef, "02.01.2006. u 15:04 – ž"},
      {"", kRef, ""},
  };
  // EXPECT lets the loop go on after a mismatch, so one run reports each bad row, named by its
  // layout.
  for (const auto& c : cases) {
    EXPECT_EQ(formatted(c.time, c.layout), c.want) << c.layout;
  }
}

// Where one spelling starts another, the element is chosen as Go's layout scanner chooses it.
TEST(TimeFormat, AmbiguousSpellings) {
  // The scan goes left to right and takes the longest spelling that is complete, then starts again
  // on what is left. So 115 is the month 11 and then 15, the hour 00, and -07:00:0 is -07:00
  // followed by a literal :0. A lower-case letter blocks only the short names Jan and Mon: Mondays
  // still gives Saturdays, and MSTx gives UTCx.
  const std::vector<LayoutCase> cases = {
      {"Janet", kMidnight, "Janet"},  // a lower-case letter after Jan makes it a word
      {"Janu", kMidnight, "Janu"},
      {"Jan.", kMidnight, "Nov."},
      {"Ja", kMidnight, "Ja"},
      {"Month", kMidnight, "Month"},
      {"Mond", kMidnight, "Mond"},
      {"Mondays", kMidnight, "Saturdays"},
      {"Mon-", kMidnight, "Sat-"},
      {"Mo", kMidnight, "Mo"},
      {"MSTx", kMidnight, "UTCx"},
      {"20060102", kMidnight, "20241109"},
      {"200", kMidnight, "900"},          // a day, then two zeros that begin nothing
      {"_2006", kMidnight, "_2024"},      // an underscore, then the year
      {"__2006", kMidnight, "314024"},    // day of the year, a zero, the short year
      {"0002", kMidnight, "0314"},        // a zero, then the day of the year
      {"16", kMidnight, "116"},           // a month, then a plain 6
      {"115", kMidnight, "1100"},         // a month, then the hour
      {"P pM Pm", kMidnight, "P pM Pm"},  // neither PM nor pm
      {".01", kMidnight, ".11"},          // a digit after the zeros: a dot, then the month
      {".990", kMidnight, ".990"},
      {"05.9x", kRef, "05.1x"},
      {"Z", kMidnight, "Z"},
      {"-", kMidnight, "-"},
      {"-07:0", kMidnight, "+00:0"},
      {"Z07:0", kMidnight, "Z:0"},
      {"-07:00:0", kFeb, "-03:30:0"},
      {"-0700:00", kFeb, "-0330:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatted(c.time, c.layout), c.want) << c.layout;
  }
}

TEST(TimeFormat, PrintedForm) {
  // Same kind of fixed zone as the other +0100 rows, but with an abbreviation, which takes the
  // place of the second offset at the end of the printed form.
  Time cet = wall(2024, 1, 5, 8, 0, 0, 0, 1h);
  cet.zone = {'C', 'E', 'T'};
  // The fraction loses its trailing zeros, so 120000 ns prints as .00012, and a whole second has
  // no fraction at all. One nanosecond before the epoch has to borrow from the second, minute,
  // hour, day and year; dividing toward zero would show 1970 instead. A default Time is the epoch
  // in UTC.
  const std::vector<std::pair<Time, std::string>> cases = {
      {kRef, "2006-01-02 15:04:05.123456789 -0700 -0700"},
      {kMidnight, "2024-11-09 00:00:00 +0000 UTC"},
      {wall(2024, 2, 29, 12, 0, 0, 500000000, 1h), "2024-02-29 12:00:00.5 +0100 +0100"},
      {wall(2024, 2, 29, 12, 0, 0, 120000, 1h), "2024-02-29 12:00:00.00012 +0100 +0100"},
      {kOddOffset, "2024-02-14 09:00:00 +0530 +0530"},
      {kBeforeEpoch, "1969-12-31 23:59:59.999999999 +0000 UTC"},
      {Time{}, "1970-01-01 00:00:00 +0000 UTC"},
      {cet, "2024-01-05 08:00:00 +0100 CET"},
      {fixedAtZero(kMidnight), "2024-11-09 00:00:00 +0000 +0000"},
  };
  for (const auto& [time, want] : cases) {
    EXPECT_EQ(printed(time), want);
  }
}

TEST(TimeFormat, Rfc3339) {
  // Offset zero is written as Z and other offsets as hours and minutes, so the 15 seconds of
  // kOddOffset are dropped and +05:30 remains.
  const std::vector<std::pair<Time, std::string>> cases = {
      {wall(2024, 2, 29, 12, 0, 0, 500000000, 1h), "2024-02-29T12:00:00.5+01:00"},
      {kMidnight, "2024-11-09T00:00:00Z"},
      {kRef, "2006-01-02T15:04:05.123456789-07:00"},
      {kFeb, "2024-02-14T21:09:07.5-03:30"},
      {kOddOffset, "2024-02-14T09:00:00+05:30"},
      {kBeforeEpoch, "1969-12-31T23:59:59.999999999Z"},
  };
  for (const auto& [time, want] : cases) {
    // AppendTimeRfc3339 adds to the string it is given, so each row needs a fresh one.
    std::string out;
    AppendTimeRfc3339(time, out);
    EXPECT_EQ(out, want);
  }
}

TEST(DurationFormat, PrintedForm) {
  // Below one second a single unit is used with a decimal fraction: 999999999 ns is 999.999999ms.
  // From one second up the form is hours, minutes and seconds, where leading zero units are left
  // out but later ones stay, so an hour is 1h0m0s. The last row ends in 808 where the one before
  // ends in 807, which a plain negation of the minimum could not produce.
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {0, "0s"},
      {1, "1ns"},
      {-1, "-1ns"},
      {999, "999ns"},
      {1'000, "1µs"},
      {1'500, "1.5µs"},
      {1'000'001, "1.000001ms"},
      {100'000'000, "100ms"},
      {kSecond - 1, "999.999999ms"},
      {kSecond, "1s"},
      {kSecond + 1, "1.000000001s"},
      {kSecond * 3 / 2, "1.5s"},
      {90 * kSecond, "1m30s"},
      {kHour, "1h0m0s"},
      {11 * kHour, "11h0m0s"},
      {100 * kHour + kSecond, "100h0m1s"},
      {-(1412 * kHour + 30 * kMinute + kSecond / 2), "-1412h30m0.5s"},
      {kMaxNanos, "2562047h47m16.854775807s"},
      {kMinNanos, "-2562047h47m16.854775808s"},
  };
  for (const auto& [nanos, want] : cases) {
    std::string out;
    AppendDurationString(Duration{nanos}, out);
    EXPECT_EQ(out, want) << nanos;
  }
}

TEST(TimeFormat, Names) {
  // Months count from 1 and weekdays from 0, which is Sunday. Both ends of each range are checked
  // to catch a shift by one.
  EXPECT_EQ(MonthName(Month{1}), "January");
  EXPECT_EQ(MonthName(Month{12}), "December");
  EXPECT_EQ(WeekdayName(Weekday{0}), "Sunday");
  EXPECT_EQ(WeekdayName(Weekday{6}), "Saturday");
}

// The receiver is a Value, so one table can mix times, durations, months, weekdays and locations.
struct MethodCase {
  Value receiver;
  std::string method;
  std::vector<Value> args;
  std::string want;  // as `shown` writes it
};

// Calls each method by name, the way its row spells it, and compares the text from shown. A
// failure names only the method; where rows share one, the wanted text tells them apart.
void expectCalls(const std::vector<MethodCase>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(shown(CallMethod(c.receiver, c.method, c.args)), c.want) << c.method;
  }
}

TEST(TimeMethods, Results) {
  // kRef's 15:04:05 at -7h is 22:04:05 in UTC. Equal, Before, Compare and Sub must treat the two
  // as one moment, although their clocks and offsets differ.
  const Time sameInstantUtc = wall(2006, 1, 2, 22, 4, 5, 123456789, 0s);
  // Adding -123456790 ns to a fraction of .123456789 leaves -1 ns, so the second drops from 5 to
  // 4. For a step of 24 hours kRef counts as 22:04:05 UTC: Truncate goes back to midnight UTC,
  // 17:00 the day before at -7h, and Round, being past noon, goes on to the next one, 17:00 the
  // same day. kOddOffset is 03:29:45 UTC, cut to 03:00, which its clock shows as 08:30:15. In the
  // rows from 1678 to 2262 both times fit the clock but the 584 years between them do not fit a
  // Duration, so Sub stops at its limits.
  expectCalls({
      {kRef, "Year", {}, "2006"},
      {kRef, "Month", {}, "Month(1)"},
      {kRef, "Day", {}, "2"},
      {kRef, "Hour", {}, "15"},
      {kRef, "Minute", {}, "4"},
      {kRef, "Second", {}, "5"},
      {kRef, "Nanosecond", {}, "123456789"},
      {kRef, "YearDay", {}, "2"},
      {kRef, "Weekday", {}, "Weekday(1)"},
      {kRef, "Unix", {}, "1136239445"},
      {kRef, "UnixMilli", {}, "1136239445123"},
      {kRef, "UnixMicro", {}, "1136239445123456"},
      {kRef, "UnixNano", {}, "1136239445123456789"},
      {kRef, "IsZero", {}, "false"},
      {Time{}, "IsZero", {}, "false"},
      {kRef, "String", {}, "\"2006-01-02 15:04:05.123456789 -0700 -0700\""},
      {kRef, "Format", {Value("02.01.2006. 15:04")}, "\"02.01.2006. 15:04\""},
      {kRef, "UTC", {}, "2006-01-02 22:04:05.123456789 +0000 UTC"},
      {kRef, "Before", {Value(kMidnight)}, "true"},
      {kRef, "After", {Value(kMidnight)}, "false"},
      {kRef, "Equal", {Value(sameInstantUtc)}, "true"},
      {kRef, "Equal", {Value(kMidnight)}, "false"},
      {kRef, "Before", {Value(sameInstantUtc)}, "false"},
      {kRef, "Compare", {Value(kMidnight)}, "-1"},
      {kRef, "Compare", {Value(sameInstantUtc)}, "0"},
      {kMidnight, "Compare", {Value(kRef)}, "1"},
      {kRef, "Add", {Value(-123456790)}, "2006-01-02 15:04:04.999999999 -0700 -0700"},
      {kRef,
       "Add",
       {Value(std::int64_t{36} * 3600 * 1000000000)},
       "2006-01-04 03:04:05.123456789 -0700 -0700"},
      // Midnight on a Saturday in a leap year; the last day of a leap year.
      {kMidnight, "Hour", {}, "0"},
      {kMidnight, "Weekday", {}, "Weekday(6)"},
      {kMidnight, "YearDay", {}, "314"},
      {kMidnight, "Unix", {}, "1731110400"},
      {wall(2024, 12, 31, 23, 0, 0, 0, 0s), "YearDay", {}, "366"},
      // The wall clock is read at the time's own offset.
      {kFeb, "Hour", {}, "21"},
      {kFeb, "UTC", {}, "2024-02-15 00:39:07.5 +0000 UTC"},
      {kFeb, "Day", {}, "14"},
      // Before the epoch the Unix counts round down, as the wall clock does.
      {kBeforeEpoch, "Unix", {}, "-1"},
      {kBeforeEpoch, "UnixMilli", {}, "-1"},
      {kBeforeEpoch, "UnixMicro", {}, "-1"},
      {kBeforeEpoch, "UnixNano", {}, "-1"},
      {kBeforeEpoch, "Year", {}, "1969"},
      {kBeforeEpoch, "Second", {}, "59"},
      {kBeforeEpoch, "Nanosecond", {}, "999999999"},
      {kBeforeEpoch, "Weekday", {}, "Weekday(3)"},
      {kBeforeEpoch, "YearDay", {}, "365"},
      // Differences, with the duration's ends where the clock's do not fit.
      {kRef, "Sub", {Value(sameInstantUtc)}, "Duration(0s)"},
      {kMidnight, "Sub", {Value(kRef)}, "Duration(165241h55m54.876543211s)"},
      {kRef, "Sub", {Value(kMidnight)}, "Duration(-165241h55m54.876543211s)"},
      {wall(1678, 1, 1, 0, 0, 0, 0, 0s),
       "Sub",
       {Value(wall(2262, 1, 1, 0, 0, 0, 0, 0s))},
       "Duration(-2562047h47m16.854775808s)"},
      {wall(2262, 1, 1, 0, 0, 0, 0, 0s),
       "Sub",
       {Value(wall(1678, 1, 1, 0, 0, 0, 0, 0s))},
       "Duration(2562047h47m16.854775807s)"},
      // Truncate and Round work on the time since year 1 in UTC, not on the wall clock: a day
      // ends at midnight UTC whatever the offset.
      {kRef, "Truncate", {Value(kHour)}, "2006-01-02 15:00:00 -0700 -0700"},
      {kRef, "Truncate", {Value(24 * kHour)}, "2006-01-01 17:00:00 -0700 -0700"},
      {kOddOffset, "Truncate", {Value(kHour)}, "2024-02-14 08:30:15 +0530 +0530"},
      {kRef, "Truncate", {Value(kSecond)}, "2006-01-02 15:04:05 -0700 -0700"},
      {kRef, "Truncate", {Value(Duration{kMinute})}, "2006-01-02 15:04:00 -0700 -0700"},
      {kRef, "Truncate", {Value(0)}, "2006-01-02 15:04:05.123456789 -0700 -0700"},
      {kRef, "Truncate", {Value(-kHour)}, "2006-01-02 15:04:05.123456789 -0700 -0700"},
      {kBeforeEpoch, "Truncate", {Value(kSecond)}, "1969-12-31 23:59:59 +0000 UTC"},
      {kRef, "Round", {Value(kSecond)}, "2006-01-02 15:04:05 -0700 -0700"},
      {kRef, "Round", {Value(kMinute)}, "2006-01-02 15:04:00 -0700 -0700"},
      {kRef, "Round", {Value(24 * kHour)}, "2006-01-02 17:00:00 -0700 -0700"},
      {kFeb, "Round", {Value(kSecond)}, "2024-02-14 21:09:08 -0330 -0330"},  // halfway: up
      {kRef, "Round", {Value(Duration{0})}, "2006-01-02 15:04:05.123456789 -0700 -0700"},
      {fixedAtZero(kMidnight), "Round", {Value(kHour)}, "2024-11-09 00:00:00 +0000 +0000"},
      // Where a time is shown, and whether summer time is in force there.
      {kRef, "Location", {}, "Location()"},
      {kMidnight, "Location", {}, "Location(UTC)"},
      {fixedAtZero(kMidnight), "Location", {}, "Location()"},
      {kRef, "IsDST", {}, "false"},
      {kMidnight, "IsDST", {}, "false"},
      {Location{}, "String", {}, "\"UTC\""},
      {Location{.kind = Location::Kind::kFixed, .offset = 3600s}, "String", {}, "\"\""},
      {Month{12}, "String", {}, "\"December\""},
      {Weekday{2}, "String", {}, "\"Tuesday\""},
  });
}

// Go's documented examples for Duration's Round and Truncate, and the rest of its methods.
TEST(DurationMethods, Results) {
  // An hour, 15 minutes and 30.918273645 seconds, so different steps round in different
  // directions: to one second it goes up to 31, to two seconds down to 30, and to ten minutes 75.5
  // minutes become 80.
  const Duration d{kHour + 15 * kMinute + 30 * kSecond + 918'273'645};
  // Exactly halfway between two seconds and negative, which tells the rules apart: Round gives
  // -2s, away from zero, and Truncate gives -1s, toward zero.
  const Duration half{-(kSecond * 3 / 2)};
  // Rounding the largest value to tens would need a number ending in 810, past the limit, so the
  // limit itself comes back; Abs of the smallest value gives the largest for the same reason.
  // Whole-unit counts drop the fraction toward zero, so -1999 ns is -1 microsecond, unlike the
  // Unix counts of a Time, which round down.
  expectCalls({
      {d, "Round", {Value(1)}, "Duration(1h15m30.918273645s)"},
      {d, "Round", {Value(1'000)}, "Duration(1h15m30.918274s)"},
      {d, "Round", {Value(1'000'000)}, "Duration(1h15m30.918s)"},
      {d, "Round", {Value(kSecond)}, "Duration(1h15m31s)"},
      {d, "Round", {Value(2 * kSecond)}, "Duration(1h15m30s)"},
      {d, "Round", {Value(kMinute)}, "Duration(1h16m0s)"},
      {d, "Round", {Value(10 * kMinute)}, "Duration(1h20m0s)"},
      {d, "Round", {Value(Duration{kHour})}, "Duration(1h0m0s)"},
      {d, "Truncate", {Value(1'000)}, "Duration(1h15m30.918273s)"},
      {d, "Truncate", {Value(kSecond)}, "Duration(1h15m30s)"},
      {d, "Truncate", {Value(10 * kMinute)}, "Duration(1h10m0s)"},
      {d, "Truncate", {Value(Duration{kHour})}, "Duration(1h0m0s)"},
      // Not positive: unchanged. Halfway: away from zero. Beyond the range: its end.
      {d, "Round", {Value(0)}, "Duration(1h15m30.918273645s)"},
      {d, "Truncate", {Value(-1)}, "Duration(1h15m30.918273645s)"},
      {half, "Round", {Value(kSecond)}, "Duration(-2s)"},
      {half, "Truncate", {Value(kSecond)}, "Duration(-1s)"},
      {Duration{kMaxNanos}, "Round", {Value(10)}, "Duration(2562047h47m16.854775807s)"},
      {Duration{kMinNanos}, "Round", {Value(10)}, "Duration(-2562047h47m16.854775808s)"},
      {Duration{90 * kMinute}, "Hours", {}, "1.5"},
      {Duration{90 * kSecond}, "Minutes", {}, "1.5"},
      {half, "Seconds", {}, "-1.5"},
      {Duration{1}, "Hours", {}, "2.777777777777778e-13"},
      {half, "Milliseconds", {}, "-1500"},
      {Duration{-1'999}, "Microseconds", {}, "-1"},
      {half, "Nanoseconds", {}, "-1500000000"},
      {half, "String", {}, "\"-1.5s\""},
      {half, "Abs", {}, "Duration(1.5s)"},
      {Duration{kMinNanos}, "Abs", {}, "Duration(2562047h47m16.854775807s)"},
      {d, "Days", {}, "ERROR can't evaluate field Days in type time.Duration"},
      {d, "Round", {Value("1s")}, "ERROR wrong type for value; expected time.Duration; got string"},
      {Location{}, "Name", {}, "ERROR can't evaluate field Name in type *time.Location"},
  });
}

TEST(TimeMethods, AddDateNormalises) {
  struct Case {
    Time time;
    std::int64_t years, months, days;
    std::string want;
  };
  // Years, months and days are added to the date first, and a day that does not exist then runs
  // over into the next month. January 31 plus a month is February 31: March 2 in 2024, with its 29
  // days, and March 3 in 2023. In the row with all three, 2024-11-30 becomes month 25, day 0 of
  // 2023, which is day 0 of January 2025 and so December 31, 2024. In the last row, working on the
  // UTC date, February 29, would end on March 30 instead of April 1.
  const std::vector<Case> cases = {
      {wall(2024, 1, 31, 10, 0, 0, 0, 0s), 0, 1, 0, "2024-03-02 10:00:00 +0000 UTC"},
      {wall(2023, 1, 31, 10, 0, 0, 0, 0s), 0, 1, 0, "2023-03-03 10:00:00 +0000 UTC"},
      {wall(2024, 2, 29, 10, 0, 0, 0, 0s), 1, 0, 0, "2025-03-01 10:00:00 +0000 UTC"},
      {wall(2024, 3, 31, 10, 0, 0, 0, 0s), 0, -1, 0, "2024-03-02 10:00:00 +0000 UTC"},
      {wall(2024, 3, 1, 10, 0, 0, 0, 0s), 0, 0, -1, "2024-02-29 10:00:00 +0000 UTC"},
      {wall(2024, 1, 15, 10, 0, 0, 0, 0s), 0, -13, 0, "2022-12-15 10:00:00 +0000 UTC"},
      {wall(2024, 1, 15, 10, 0, 0, 0, 0s), 0, 0, 366, "2025-01-15 10:00:00 +0000 UTC"},
      {wall(2024, 12, 31, 10, 0, 0, 0, 0s), 0, 1, 0, "2025-01-31 10:00:00 +0000 UTC"},
      {wall(2024, 11, 30, 10, 0, 0, 0, 0s), -1, 14, -30, "2024-12-31 10:00:00 +0000 UTC"},
      {wall(2024, 1, 31, 10, 0, 0, 250000000, 0s), 0, 0, 0, "2024-01-31 10:00:00.25 +0000 UTC"},
      // The date moves on the time's own wall clock (here still February in UTC) and keeps its
      // offset.
      {wall(2024, 3, 1, 1, 0, 0, 0, 5h + 30min), 0, 1, 0, "2024-04-01 01:00:00 +0530 +0530"},
  };
  for (const auto& c : cases) {
    // The three counts are added to the failure message, since many rows share the same method and
    // similar times.
    EXPECT_EQ(shown(CallMethod(c.time, "AddDate", std::vector<Value>{c.years, c.months, c.days})),
              c.want)
        << printed(c.time) << " + " << c.years << " " << c.months << " " << c.days;
  }
}

TEST(TimeMethods, Errors) {
  // Big enough that adding it to a month or a day, or turning days into nanoseconds, overflows 64
  // bits. AddDate has to report the range error rather than return a wrapped date.
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // Method names are case-sensitive, so year is unknown. A wrong number of arguments and a wrong
  // type have separate messages, and an empty Value has its own wording because it has no type to
  // name. A Month is not taken as an int, nor Markup as a string. In the last row the receiver
  // fits the clock, which ends within that same second, but rounding it to a day goes up to April
  // 12, past the end.
  expectCalls({
      {kRef, "Foo", {}, "ERROR can't evaluate field Foo in type time.Time"},
      {kRef, "year", {}, "ERROR can't evaluate field year in type time.Time"},
      {Month{1}, "Year", {}, "ERROR can't evaluate field Year in type time.Month"},
      {Weekday{1}, "Foo", {}, "ERROR can't evaluate field Foo in type time.Weekday"},
      {kRef, "Format", {}, "ERROR wrong number of args for Format: want 1 got 0"},
      {kRef, "Year", {Value(1)}, "ERROR wrong number of args for Year: want 0 got 1"},
      {kRef,
       "AddDate",
       {Value(1), Value(2)},
       "ERROR wrong number of args for AddDate: want 3 got 2"},
      {Month{1}, "String", {Value(1)}, "ERROR wrong number of args for String: want 0 got 1"},
      {kRef, "Before", {Value("x")}, "ERROR wrong type for value; expected time.Time; got string"},
      {kRef, "Equal", {Value(3)}, "ERROR wrong type for value; expected time.Time; got int"},
      {kRef, "Format", {Value(1)}, "ERROR wrong type for value; expected string; got int"},
      {kRef,
       "Format",
       {Value(Markup("x"))},
       "ERROR wrong type for value; expected string; got template.HTML"},
      {kRef,
       "AddDate",
       {Value(1), Value("2"), Value(3)},
       "ERROR wrong type for value; expected int; got string"},
      {kRef,
       "AddDate",
       {Value(1), Value(Month{2}), Value(3)},
       "ERROR wrong type for value; expected int; got time.Month"},
      {kRef,
       "Add",
       {Value(1.5)},
       "ERROR wrong type for value; expected time.Duration; got float64"},
      {kRef, "Equal", {Value()}, "ERROR invalid value; expected time.Time"},
      // Beyond what the nanosecond clock holds.
      {kRef,
       "AddDate",
       {Value(300), Value(0), Value(0)},
       "ERROR AddDate: the time is out of range (years 1677 to 2262 only)"},
      {kRef,
       "AddDate",
       {Value(0), Value(kMax), Value(0)},
       "ERROR AddDate: the time is out of range (years 1677 to 2262 only)"},
      {kRef,
       "AddDate",
       {Value(0), Value(0), Value(kMax)},
       "ERROR AddDate: the time is out of range (years 1677 to 2262 only)"},
      {kRef, "Add", {Value(kMax)}, "ERROR Add: the time is out of range (years 1677 to 2262 only)"},
      {kRef, "Sub", {Value(kHour)}, "ERROR wrong type for value; expected time.Time; got int"},
      {kRef,
       "Truncate",
       {Value(1.5)},
       "ERROR wrong type for value; expected time.Duration; got float64"},
      {kRef, "Round", {}, "ERROR wrong number of args for Round: want 1 got 0"},
      {wall(2262, 4, 11, 23, 47, 16, 0, 0s),
       "Round",
       {Value(24 * kHour)},
       "ERROR Round: the time is out of range (years 1677 to 2262 only)"},
  });
}

TEST(TimeMethods, HasMethods) {
  EXPECT_TRUE(HasMethods(Value(kRef)));
  EXPECT_TRUE(HasMethods(Value(Month{3})));
  EXPECT_TRUE(HasMethods(Value(Weekday{3})));
  EXPECT_TRUE(HasMethods(Value(Duration{3})));
  EXPECT_TRUE(HasMethods(Value(Location{})));
  // Plain numbers and text have no methods, even when the text happens to spell the name of one.
  EXPECT_FALSE(HasMethods(Value(3)));
  EXPECT_FALSE(HasMethods(Value("Year")));
}

// The process's zone, here central European time with its summer time (as a POSIX rule, so no
// zone files are needed).
class LocalZone : public ::testing::Test {
 protected:
  void SetUp() override {
    // The text is copied before setenv runs, since the pointer from getenv may no longer be good
    // after the variable changes. When TZ is not set, saved_ stays empty, and TearDown relies on
    // that.
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    // POSIX counts offsets westward, so -1 means one hour ahead of UTC. Summer time runs from the
    // last Sunday of March at 02:00 to the last Sunday of October at 03:00 local time; in 2024
    // these are March 31 and October 27, the dates the tests below use.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  }
  void TearDown() override {
    // The environment belongs to the whole process, so a zone left behind would change later
    // tests. Unset and empty must be kept apart: without TZ the zone is named Local, with an empty
    // TZ it is UTC.
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
  }

  // Goes through CallMethod as a template call would, and reads the result without checking it, so
  // it is only for times on which Local succeeds.
  static Time Local(const Time& t) { return CallMethod(t, "Local", {})->AsTime(); }

 private:
  std::optional<std::string> saved_;
};

TEST_F(LocalZone, ShowsTheZoneInForce) {
  // Two UTC instants, one on each side of the October change: midnight shows as 01:00 CET and noon
  // as 14:00 CEST. Local changes how the instant is shown, not the instant.
  const Time winter = Local(kMidnight);
  const Time summer = Local(wall(2024, 7, 1, 12, 0, 0, 0, 0s));
  EXPECT_EQ(printed(winter), "2024-11-09 01:00:00 +0100 CET");
  EXPECT_EQ(printed(summer), "2024-07-01 14:00:00 +0200 CEST");
  EXPECT_EQ(formatted(summer, "MST Z07:00 -0700"), "CEST +02:00 +0200");
  std::string rfc;
  AppendTimeRfc3339(summer, rfc);
  EXPECT_EQ(rfc, "2024-07-01T14:00:00+02:00");
  EXPECT_EQ(shown(CallMethod(summer, "UTC", {})), "2024-07-01 12:00:00 +0000 UTC");
  EXPECT_EQ(shown(CallMethod(summer, "Hour", {})), "14");
  EXPECT_EQ(shown(CallMethod(summer, "Equal", std::vector<Value>{winter})), "false");
  EXPECT_EQ(shown(CallMethod(summer, "IsDST", {})), "true");
  EXPECT_EQ(shown(CallMethod(winter, "IsDST", {})), "false");
  EXPECT_EQ(shown(CallMethod(summer, "Location", {})), "Location(CET-1CEST,M3.5.0,M10.5.0/3)");
  // Counts elapsed time, not the distance between the clocks. From July 1, 12:00 UTC to November
  // 9, 00:00 UTC is 130.5 days, or 3132 hours; subtracting the local readings, 14:00 and 01:00,
  // would give 3131.
  EXPECT_EQ(shown(CallMethod(summer, "Sub", std::vector<Value>{winter})), "Duration(-3132h0m0s)");
}

// Local's name, as Go gives it for each setting of TZ.
TEST_F(LocalZone, IsNamedAsTzNamesIt) {
  // An empty optional stands for TZ not being set. A leading colon is dropped before the name is
  // chosen, and /etc/localtime counts as Local while another path is kept whole as the name.
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {std::nullopt, "Local"},
      {"", "UTC"},
      {":", "UTC"},
      {"UTC", "UTC"},
      {"Europe/Sarajevo", "Europe/Sarajevo"},
      {":Europe/Sarajevo", "Europe/Sarajevo"},
      {"/etc/localtime", "Local"},
      {":/usr/share/zoneinfo/Asia/Tokyo", "/usr/share/zoneinfo/Asia/Tokyo"},
  };
  for (const auto& [tz, want] : cases) {
    if (tz) {
      setenv("TZ", tz->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // TZ changes on each pass, so the expected names hold only if LocationName follows the current
    // setting rather than one remembered from an earlier row.
    EXPECT_EQ(LocationName(Location{.kind = Location::Kind::kLocal}), want) << tz.value_or("unset");
  }
}

// Date arithmetic on a local time follows the zone's rules, as Go's does for time.Local.
TEST_F(LocalZone, ArithmeticFollowsTheZone) {
  // The offset in time only helps to write the starting clock reading; Local then replaces it with
  // the zone's own rules before the method is called.
  struct Case {
    Time time;  // before Local
    std::string method;
    std::vector<Value> args;
    std::string want;
  };
  // AddDate keeps the clock reading, so noon to noon over March 31 is only 23 hours. Add keeps the
  // elapsed time: 01:30 CET is 00:30 UTC, and an hour later the clock shows 03:30 CEST. Truncate
  // and Round work in UTC and then look the offset up again: 01:40 CET is 00:40 UTC, which rounds
  // to 01:00 UTC, the moment of the change, shown as 03:00 CEST.
  const std::vector<Case> cases = {
      // Across the change to summer time the day is 23 hours long.
      {wall(2024, 3, 30, 12, 0, 0, 0, 1h), "AddDate", {0, 0, 1}, "2024-03-31 12:00:00 +0200 CEST"},
      // A wall-clock reading the change skips lands after it.
      {wall(2024, 3, 30, 2, 30, 0, 0, 1h), "AddDate", {0, 0, 1}, "2024-03-31 03:30:00 +0200 CEST"},
      // One the change back repeats is read in winter time.
      {wall(2024, 10, 26, 2, 30, 0, 0, 2h), "AddDate", {0, 0, 1}, "2024-10-27 02:30:00 +0100 CET"},
      {wall(2024, 3, 31, 1, 30, 0, 0, 1h),
       "Add",
       {std::int64_t{3600} * 1000000000},
       "2024-03-31 03:30:00 +0200 CEST"},
      {kMidnight, "Local", {}, "2024-11-09 01:00:00 +0100 CET"},
      // A day starts at midnight UTC; the zone in force then is shown.
      {wall(2024, 3, 31, 12, 0, 0, 0, 2h),
       "Truncate",
       {24 * kHour},
       "2024-03-31 01:00:00 +0100 CET"},
      {wall(2024, 3, 31, 1, 40, 0, 0, 1h), "Round", {kHour}, "2024-03-31 03:00:00 +0200 CEST"},
  };
  for (const auto& c : cases) {
    // Local is applied to the row's time first, so the row whose method is Local calls it twice
    // and shows that a second call changes nothing.
    EXPECT_EQ(shown(CallMethod(Local(c.time), c.method, c.args)), c.want) << printed(c.time);
  }
}

}  // namespace
}  // namespace tmpl::detail
