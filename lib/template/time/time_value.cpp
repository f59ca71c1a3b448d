/*
 * Gives times, months, weekdays, durations and locations in templates the methods and printed
 * forms of Go's time package. CallMethod picks a method table by the receiver's kind, checks the
 * number and kinds of the arguments and runs the entry, whose helpers work on an instant counted
 * in nanoseconds since 1970 and on a Civil reading derived from it. A moved instant that no longer
 * fits the count travels as nullopt and ends as an error text, whereas durations saturate.
 * Formatting splits a layout into chunks, remembers the last few splits per thread, and appends
 * each literal and element in turn. Times in the process's zone have their offset looked up again
 * whenever the instant changes.
 */
#include "template/time/time_value.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tmpl::detail {
namespace {

using Instant = std::chrono::sys_time<std::chrono::nanoseconds>;

// The reference time's own digits act as field names here, so changing one changes which field is
// printed. The run of nines drops trailing zeros, and drops the separator too when the fraction is
// zero.
constexpr std::string_view kStringLayout = "2006-01-02 15:04:05.999999999 -0700 MST";
constexpr std::string_view kRfc3339NanoLayout = "2006-01-02T15:04:05.999999999Z07:00";
constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

constexpr std::string_view kMonthNames[] = {"January",   "February", "March",    "April",
                                            "May",       "June",     "July",     "August",
                                            "September", "October",  "November", "December"};
constexpr std::string_view kWeekdayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                              "Thursday", "Friday", "Saturday"};

// Rounds the quotient down, where C++ division rounds toward zero: floorDiv(-1, 86400) has q = 0
// and a remainder, with signs that differ, so it gives -1. Callers rely on this for times before
// 1970 and pass a positive b; zero is not handled.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return a % b != 0 && (a < 0) != (b < 0) ? q - 1 : q;
}

// Uses floor rather than duration_cast, so an instant 1 ns before 1970 lies in second -1 and not
// in second 0.
std::int64_t unixSeconds(Instant instant) {
  return std::chrono::floor<std::chrono::seconds>(instant).time_since_epoch().count();
}

// The name ends at the first NUL, or at the end of the array when it fills it completely, so no
// terminator is required. The view points into `t` and must not outlive it.
std::string_view zoneName(const Time& t) {
  return {t.zone.data(),
          static_cast<std::size_t>(std::find(t.zone.begin(), t.zone.end(), '\0') - t.zone.begin())};
}

bool inLocalZone(const Time& t) { return t.location == Location::Kind::kLocal; }

// The wall-clock reading of a time at its own offset.
struct Civil {
  int year;
  int month;  // 1-12
  int day;
  int yearDay;  // 1-366
  int weekday;  // 0 (Sunday) to 6
  int hour;
  int minute;
  int second;
  std::int64_t nanosecond;
};

// Adds the offset to the instant and then splits the sum as if it were UTC, so the calendar
// arithmetic needs no notion of a zone. The offset is in whole seconds and therefore leaves the
// fraction of the second alone.
Civil civilOf(const Time& t) {
  using namespace std::chrono;
  const std::int64_t whole = unixSeconds(t.instant);
  const std::int64_t wall = whole + t.offset.count();
  // Rounding down keeps secondOfDay within 0 to 86399 before 1970 as well. A wall value of -1
  // gives day -1 and second 86399, which reads as 23:59:59 on 31 December 1969.
  const std::int64_t dayNumber = floorDiv(wall, kSecondsPerDay);
  const int secondOfDay = static_cast<int>(wall - dayNumber * kSecondsPerDay);
  const sys_days day{days{dayNumber}};
  const year_month_day date{day};
  return Civil{
      .year = static_cast<int>(date.year()),
      .month = static_cast<int>(static_cast<unsigned>(date.month())),
      .day = static_cast<int>(static_cast<unsigned>(date.day())),
      .yearDay = static_cast<int>((day - sys_days{date.year() / January / 1}).count()) + 1,
      .weekday = static_cast<int>(weekday{day}.c_encoding()),
      .hour = secondOfDay / 3600,
      .minute = secondOfDay / 60 % 60,
      .second = secondOfDay % 60,
      .nanosecond = t.instant.time_since_epoch().count() - whole * kNanosPerSecond,
  };
}

// The instant `seconds` + `nanos` after the epoch, when the nanosecond clock can hold it.
std::optional<Instant> instantAt(std::int64_t seconds, std::int64_t nanos) {
  std::int64_t count = 0;
  // The builtins store a wrapped result when they overflow, so count may be used only after both
  // steps report success. The multiplication has to come first because the addition builds on its
  // result.
  if (__builtin_mul_overflow(seconds, kNanosPerSecond, &count) ||
      __builtin_add_overflow(count, nanos, &count)) {
    return std::nullopt;
  }
  return Instant{std::chrono::nanoseconds{count}};
}

// The process's zone at an instant, as localtime_r reports it (TZ is read again each time, so a
// changed TZ takes effect).
struct LocalZone {
  // Seconds east of UTC, the sign convention of tm_gmtoff; wall-clock time is UTC plus this value.
  std::int64_t offset = 0;
  // The braces fill the array with NULs, which lets zoneName find the end of a name shorter than
  // the array.
  decltype(Time::zone) name{};
  bool summer = false;  // daylight saving time is in force
};

LocalZone localZoneAt(std::int64_t seconds) {
  LocalZone zone;
  // localtime_r is not required to look at TZ again by itself, so without this call a changed TZ
  // could go unnoticed.
  tzset();
  const auto t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  // When localtime_r fails, this name and the zero offset of a fresh LocalZone stand, so the time
  // is shown as UTC instead of raising an error.
  const char* name = "UTC";
  if (localtime_r(&t, &tm) != nullptr) {
    zone.offset = tm.tm_gmtoff;
    zone.summer = tm.tm_isdst > 0;
    if (tm.tm_zone != nullptr) name = tm.tm_zone;
  }
  const std::string_view text(name);
  // A name longer than the array is cut to its size. The characters are copied because tm_zone
  // points to storage owned by the C library, which a later tzset may change.
  std::copy_n(text.begin(), std::min(text.size(), zone.name.size()), zone.name.begin());
  return zone;
}

// Offset and name belong to this one instant: a January and a July time in the same zone may
// differ in both. Code that moves a local time must therefore build the result here or through
// shownLike, not copy the old offset.
Time localTime(Instant instant) {
  const LocalZone zone = localZoneAt(unixSeconds(instant));
  return Time{.instant = instant,
              .offset = std::chrono::seconds{zone.offset},
              .zone = zone.name,
              .location = Location::Kind::kLocal};
}

// The same instant shown where `like` is shown: in the process's zone, in UTC or at its fixed
// offset.
Time shownLike(const Time& like, Instant instant) {
  // A fixed or UTC offset holds for every instant and can be carried over. A local one is looked
  // up afresh, since the move may have crossed a daylight saving change.
  return inLocalZone(like)
             ? localTime(instant)
             : Time{.instant = instant, .offset = like.offset, .location = like.location};
}

// As Go names time.Local: by TZ (without a leading colon) when it is set, "Local" when the zone
// comes from /etc/localtime, "UTC" when TZ names no zone.
std::string localName() {
  const char* tz = std::getenv("TZ");
  if (tz == nullptr) return "Local";
  std::string_view name(tz);
  // The colon goes before the comparisons below, so \":/etc/localtime\" also counts as \"Local\"
  // and a TZ of just \":\" gives \"UTC\".
  if (name.starts_with(':')) name.remove_prefix(1);
  if (name.empty()) return "UTC";
  if (name == "/etc/localtime") return "Local";
  return std::string(name);
}

// Go's AddDate: the wall-clock date moved by whole years, months and days, normalised as Go's
// Date normalises (31 January + 1 month is 2 or 3 March), at the same clock reading.
std::optional<Time> addDate(const Time& t, std::int64_t years, std::int64_t months,
                            std::int64_t days) {
  using namespace std::chrono;
  // The reading at t's own offset is the starting point, so a move by one day keeps the clock
  // reading even where the local day lasts 23 or 25 hours, unless that reading is skipped in the
  // zone.
  const Civil c = civilOf(t);
  std::int64_t month0 = 0;
  std::int64_t year = 0;
  // The months are counted from 0 so that floorDiv by 12 yields the years to carry. The operands
  // of || run left to right, which guarantees that month0 and year are set before the third
  // addition reads them.
  if (__builtin_add_overflow(c.month - 1, months, &month0) ||
      __builtin_add_overflow(c.year, years, &year) ||
      __builtin_add_overflow(year, floorDiv(month0, 12), &year)) {
    return std::nullopt;
  }
  // Leaves month0 within 0 to 11, for negative sums too. January minus one month gives month0 = -1
  // and a carry of -1 year, and -1 + 12 = 11 is December of the year before.
  month0 -= floorDiv(month0, 12) * 12;
  // Far beyond what the nanosecond clock holds, and within what std::chrono::year holds.
  if (year < -30000 || year > 30000) return std::nullopt;
  // The first of a month exists in every month, so this conversion is valid whatever the day of
  // `t`. Days are then added as plain day numbers, which is what rolls 31 February over into
  // March.
  const sys_days first{std::chrono::year{static_cast<int>(year)} /
                       std::chrono::month{static_cast<unsigned>(month0 + 1)} / 1};
  std::int64_t dayNumber = first.time_since_epoch().count();
  std::int64_t wall = 0;
  // The days come straight from a template and may be huge, so each step is checked. The clock
  // reading is below 86400 seconds and is added last, giving the target reading as if it were UTC.
  if (__builtin_add_overflow(dayNumber, c.day - 1, &dayNumber) ||
      __builtin_add_overflow(dayNumber, days, &dayNumber) ||
      __builtin_mul_overflow(dayNumber, kSecondsPerDay, &wall) ||
      __builtin_add_overflow(wall, c.hour * 3600 + c.minute * 60 + c.second, &wall)) {
    return std::nullopt;
  }
  // This is the final answer for UTC and fixed offsets. For the process's zone it is replaced
  // below, because the offset at the target date may differ from that of `t`.
  std::int64_t seconds = wall - t.offset.count();
  if (inLocalZone(t)) {
    // As Go's Date finds the offset of a wall-clock reading: the offset in force at that reading
    // taken as UTC, unless the instant it gives lies in another period of the zone.
    const std::int64_t guess = localZoneAt(wall).offset;
    // Take a zone that goes from +1 h to +2 h at 01:00 UTC, and the skipped reading 02:30. Taken
    // as UTC it lies after the change, so guess is 7200; 02:30 minus 2 h is 00:30 UTC, before the
    // change, where the offset is 3600. The result is 01:30 UTC, shown as 03:30. With a zero guess
    // the second lookup is left out, as the reading already is the UTC time.
    seconds = guess == 0 ? wall : wall - localZoneAt(wall - guess).offset;
  }
  const auto instant = instantAt(seconds, c.nanosecond);
  if (!instant) return std::nullopt;
  // A local result gets its offset and zone name from its own instant, so they can differ from
  // those of `t`.
  return shownLike(t, *instant);
}

// Moves the instant by elapsed time, unlike addDate: 24 hours added across a daylight saving
// change shift the clock reading by the size of the change. Returns nullopt when the sum leaves
// the 64-bit count.
std::optional<Time> addNanoseconds(const Time& t, std::int64_t nanos) {
  std::int64_t count = 0;
  if (__builtin_add_overflow(t.instant.time_since_epoch().count(), nanos, &count)) {
    return std::nullopt;
  }
  return shownLike(t, Instant{std::chrono::nanoseconds{count}});
}

// The two ends are not symmetric: the negation of kMinDuration does not fit in 64 bits, so code
// that flips a sign must treat that value apart.
constexpr std::int64_t kMinDuration = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMaxDuration = std::numeric_limits<std::int64_t>::max();

// Go's Sub: t - u, saturated at the ends of the duration's range.
Duration sub(const Time& t, const Time& u) {
  std::int64_t d = 0;
  if (__builtin_sub_overflow(t.instant.time_since_epoch().count(),
                             u.instant.time_since_epoch().count(), &d)) {
    // On overflow d holds a wrapped value with a misleading sign, so the order of the instants
    // decides which end to return. An earlier `t` means the true difference is hugely negative.
    return Duration{t.instant < u.instant ? kMinDuration : kMaxDuration};
  }
  return Duration{d};
}

// x + x < y without overflow, for x and y not negative, as Go's lessThanHalf.
bool lessThanHalf(std::int64_t x, std::int64_t y) {
  // Each operand is at most 2^63 - 1, so its double fits in 64 unsigned bits. The comparison is
  // strict, so an exact half does not count as less and the rounding functions move it away: for x
  // = 5 and y = 10, 10 < 10 is false.
  return static_cast<std::uint64_t>(x) + static_cast<std::uint64_t>(x) <
         static_cast<std::uint64_t>(y);
}

// The remainder of the time since Go's zero time (1 January of year 1, UTC) divided by `d` (> 0):
// Go's Truncate and Round work on that absolute time, not on the wall clock.
std::int64_t sinceZeroModulo(const Time& t, std::int64_t d) {
  // This distance is about 6.2e19 ns, beyond the 9.2e18 that 64 bits hold, hence the 128-bit
  // arithmetic. It also exceeds the magnitude of any 64-bit instant, so the sum below stays
  // positive and the remainder is never negative.
  constexpr __int128 kZeroToUnix = static_cast<__int128>(62'135'596'800) * kNanosPerSecond;
  const __int128 sinceZero = kZeroToUnix + t.instant.time_since_epoch().count();
  // The remainder is smaller than `d`, so narrowing it back to 64 bits loses nothing.
  return static_cast<std::int64_t>(sinceZero % d);
}

// Moves back to the last multiple of `d`, and returns the time unchanged when `d` is zero or
// negative. With 24 hours the result is midnight UTC, which a time shown at +02:00 prints as
// 02:00.
std::optional<Time> truncateTime(const Time& t, std::int64_t d) {
  if (d <= 0) return t;
  return addNanoseconds(t, -sinceZeroModulo(t, d));
}

std::optional<Time> roundTime(const Time& t, std::int64_t d) {
  if (d <= 0) return t;
  const std::int64_t r = sinceZeroModulo(t, d);
  // An exact half goes to the later multiple. With d = 60 s, a remainder of 29 s moves back by 29
  // s, while one of 30 s moves forward by 30 s. Either move can leave the range near its ends and
  // then yields nullopt.
  return addNanoseconds(t, lessThanHalf(r, d) ? -r : d - r);
}

// Go's Duration.Truncate and Round: toward zero / halfway away from zero, saturating.
Duration truncateDuration(Duration d, std::int64_t m) {
  if (m <= 0) return d;
  // The remainder takes the sign of the dividend, so subtracting it moves toward zero: -7 % 5 is
  // -2 and -7 + 2 is -5. The magnitude only shrinks, so no overflow check is needed.
  return Duration{d.nanoseconds - d.nanoseconds % m};
}

Duration roundDuration(Duration d, std::int64_t m) {
  if (m <= 0) return d;
  const std::int64_t n = d.nanoseconds;
  std::int64_t r = n % m;
  std::int64_t rounded = 0;
  // The negative side mirrors the positive one with r turned into a magnitude. For n = -8 and m =
  // 5, r becomes 3, which is not less than half of 5, so n moves by m - r = 2 to -10; for n = -7,
  // r is 2 and the result is -5.
  if (n < 0) {
    r = -r;
    if (lessThanHalf(r, m)) return Duration{n + r};
    return Duration{__builtin_sub_overflow(n, m - r, &rounded) ? kMinDuration : rounded};
  }
  if (lessThanHalf(r, m)) return Duration{n - r};
  return Duration{__builtin_add_overflow(n, m - r, &rounded) ? kMaxDuration : rounded};
}

// Go's Hours, Minutes and Seconds: the whole units plus the rest as a fraction of one.
double inUnits(Duration d, std::int64_t unit) {
  // Splitting first keeps precision that a direct conversion of a large nanosecond count to double
  // would lose. Both parts carry the same sign: -90 minutes in hours is -1 plus -0.5, which gives
  // -1.5.
  const std::int64_t whole = d.nanoseconds / unit;
  const std::int64_t rest = d.nanoseconds % unit;
  return static_cast<double>(whole) + static_cast<double>(rest) / static_cast<double>(unit);
}

// Appends x in decimal, zero-padded to `width` digits after any sign, as Go's time package does.
void appendInt(std::string& out, std::int64_t x, int width) {
  // The sign does not count toward the width, so -5 at width 2 prints as -05. Width 0 means no
  // padding, and zero itself still prints one digit.
  if (x < 0) out += '-';
  const std::uint64_t magnitude =
      x < 0 ? 0 - static_cast<std::uint64_t>(x) : static_cast<std::uint64_t>(x);
  // Twenty digits hold the largest 64-bit unsigned value, so to_chars cannot run out of room and
  // its error code needs no check.
  char digits[20];
  char* end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
  for (auto pad = width - (end - digits); pad > 0; --pad) out += '0';
  out.append(digits, end);
}

// The layout elements, one per spelling of the reference time's fields.
enum class Element : std::uint8_t {
  kNone,
  kLongMonth,     // January
  kMonth,         // Jan
  kNumMonth,      // 1
  kZeroMonth,     // 01
  kLongWeekday,   // Monday
  kWeekday,       // Mon
  kDay,           // 2
  kUnderDay,      // _2
  kZeroDay,       // 02
  kUnderYearDay,  // __2
  kZeroYearDay,   // 002
  kHour,          // 15
  kHour12,        // 3
  kZeroHour12,    // 03
  kMinute,        // 4
  kZeroMinute,    // 04
  kSecond,        // 5
  kZeroSecond,    // 05
  kLongYear,      // 2006
  kYear,          // 06
  kPM,            // PM
  kPm,            // pm
  kZoneName,      // MST
  kOffset,        // -0700 and the other forms of kOffsetForms
  kFraction,      // .000 .999 ,000 ,999
};

// "01" to "06".
constexpr Element kZeroElements[] = {Element::kZeroMonth,  Element::kZeroDay,
                                     Element::kZeroHour12, Element::kZeroMinute,
                                     Element::kZeroSecond, Element::kYear};

// The spelling is what nextChunk matches in a layout, and the flags tell appendOffset what to
// print after the sign and the hours, which appear in every form.
struct OffsetForm {
  std::string_view spelling;
  bool colons;
  bool minutes;
  bool seconds;
};

// In the order Go tries them, longest first; a form starting with Z prints Z at offset 0.
constexpr OffsetForm kOffsetForms[] = {
    {"-070000", false, true, true},  {"-07:00:00", true, true, true},
    {"-0700", false, true, false},   {"-07:00", true, true, false},
    {"-07", false, false, false},    {"Z070000", false, true, true},
    {"Z07:00:00", true, true, true}, {"Z0700", false, true, false},
    {"Z07:00", true, true, false},   {"Z07", false, false, false},
};

// Describes its text by lengths, not by views, so a remembered list of chunks can be applied to
// any other string with the same contents.
struct Chunk {
  std::size_t literal = 0;  // bytes of text copied before the element
  Element element = Element::kNone;
  std::size_t length = 0;  // bytes of the element's spelling
  // Set only for kOffset. It points into the static kOffsetForms table and so stays valid for as
  // long as a chunk is remembered.
  const OffsetForm* offset = nullptr;
  std::size_t digits = 0;  // of a fraction
  char separator = '.';    // of a fraction
  bool trimmed = false;    // a fraction of nines
};

// An index past the end yields false, so \"Jan\" at the very end of a layout still counts as the
// month.
bool lowerAt(std::string_view s, std::size_t i) {
  return i < s.size() && s[i] >= 'a' && s[i] <= 'z';
}
bool digitAt(std::string_view s, std::size_t i) {
  return i < s.size() && s[i] >= '0' && s[i] <= '9';
}

// The first element of a layout and the text before it, as Go's nextStdChunk finds them.
Chunk nextChunk(std::string_view layout) {
  const auto at = [layout](std::size_t i, std::string_view s) {
    return layout.substr(i).starts_with(s);
  };
  const auto found = [](std::size_t i, Element e, std::size_t length) {
    return Chunk{.literal = i, .element = e, .length = length};
  };
  for (std::size_t i = 0; i < layout.size(); ++i) {
    switch (layout[i]) {
      case 'J':
        // The long name is tested first because the short one is its prefix. The check for a
        // following lower-case letter keeps words such as \"Janet\" as plain text.
        if (at(i, "January")) return found(i, Element::kLongMonth, 7);
        if (at(i, "Jan") && !lowerAt(layout, i + 3)) return found(i, Element::kMonth, 3);
        break;
      case 'M':
        if (at(i, "Monday")) return found(i, Element::kLongWeekday, 6);
        if (at(i, "Mon") && !lowerAt(layout, i + 3)) return found(i, Element::kWeekday, 3);
        if (at(i, "MST")) return found(i, Element::kZoneName, 3);
        break;
      case '0':
        if (i + 1 < layout.size() && layout[i + 1] >= '1' && layout[i + 1] <= '6') {
          // The second digit indexes the table directly, '1' giving entry 0, so the table's order
          // must follow the digits. Note that 06 is the year and not a sixth clock field.
          return found(i, kZeroElements[layout[i + 1] - '1'], 2);
        }
        if (at(i, "002")) return found(i, Element::kZeroYearDay, 3);
        break;
      case '1':
        // Any '1' in a layout is an element: 15 is the hour and every other one is the month, so
        // \"10\" prints the month followed by a literal 0. The digits 2 to 5 likewise never stay
        // plain text unless a longer element takes them in.
        return at(i, "15") ? found(i, Element::kHour, 2) : found(i, Element::kNumMonth, 1);
      case '2':
        return at(i, "2006") ? found(i, Element::kLongYear, 4) : found(i, Element::kDay, 1);
      case '_':
        if (at(i, "_2")) {
          // "_2006" is a literal underscore and the year.
          return at(i, "_2006") ? found(i + 1, Element::kLongYear, 4)
                                : found(i, Element::kUnderDay, 2);
        }
        // \"__2\" does not start with \"_2\", so it passes the test above and is recognised here
        // as the day of the year padded with spaces.
        if (at(i, "__2")) return found(i, Element::kUnderYearDay, 3);
        break;
      case '3':
        return found(i, Element::kHour12, 1);
      case '4':
        return found(i, Element::kMinute, 1);
      case '5':
        return found(i, Element::kSecond, 1);
      case 'P':
        if (at(i, "PM")) return found(i, Element::kPM, 2);
        break;
      case 'p':
        if (at(i, "pm")) return found(i, Element::kPm, 2);
        break;
      case '-':
      case 'Z':
        // The index i + 1 is at most the layout's size, where substr still returns an empty view,
        // so a '-' or 'Z' at the very end is simply text.
        if (!at(i + 1, "07")) break;  // how every offset form goes on
        // The first match wins, so the table's order matters: with \"-07\" ahead of \"-0700\" the
        // minutes would be left behind as text.
        for (const OffsetForm& form : kOffsetForms) {
          if (at(i, form.spelling)) {
            Chunk chunk = found(i, Element::kOffset, form.spelling.size());
            chunk.offset = &form;
            return chunk;
          }
        }
        break;
      case '.':
      case ',':
        // A run of zeros or nines is a fraction only when no other digit follows it.
        if (i + 1 < layout.size() && (layout[i + 1] == '0' || layout[i + 1] == '9')) {
          std::size_t j = i + 1;
          while (j < layout.size() && layout[j] == layout[i + 1]) ++j;
          if (!digitAt(layout, j)) {
            // The length covers the separator and the digit count does not: \".000\" gives length
            // 4 and 3 digits. A run followed by another digit, as in \".0005\", never gets here,
            // and its separator stays text.
            Chunk chunk = found(i, Element::kFraction, j - i);
            chunk.digits = j - i - 1;
            chunk.separator = layout[i];
            chunk.trimmed = layout[i + 1] == '9';
            return chunk;
          }
        }
        break;
      default:
        break;
    }
  }
  // With no element left, the whole rest is literal and the element is kNone with length 0, which
  // appendElement ignores.
  return Chunk{.literal = layout.size()};
}

// A layout taken apart: each chunk's text, then its element, up to the text after the last.
using Chunks = std::vector<Chunk>;

// Each pass consumes at least one byte, either an element's spelling or the whole remaining text,
// so the loop ends. The literal and element lengths add up to the layout's size: \"15:04\" becomes
// {0, kHour, 2} and {1, kZeroMinute, 2}. An empty layout gives no chunks.
Chunks chunksOf(std::string_view layout) {
  Chunks chunks;
  while (!layout.empty()) {
    chunks.push_back(nextChunk(layout));
    layout.remove_prefix(chunks.back().literal + chunks.back().length);
  }
  return chunks;
}

// The chunks of `layout`, remembered for the last few layouts this thread formatted: pages
// format the same few over and over.
const Chunks& knownChunks(std::string_view layout) {
  struct Known {
    std::string layout;
    Chunks chunks;
  };
  // Each thread has its own entries, so no lock is needed. The returned reference stays good only
  // until this thread replaces that entry, which can happen after a few new layouts, so callers
  // should use it at once and not store it.
  thread_local std::array<Known, 4> known;  // an unused one holds the empty layout, rightly
  thread_local std::size_t replaced = 0;
  for (const Known& k : known) {
    if (k.layout == layout) return k.chunks;
  }
  // Entries are replaced in turn, regardless of how recently they were used. More than four
  // layouts in steady rotation would therefore be split again each time.
  Known& k = known[replaced++ % known.size()];
  k.layout = layout;
  k.chunks = chunksOf(layout);
  return k.chunks;
}

void appendOffset(std::string& out, std::int64_t offset, const OffsetForm& form) {
  // Only an offset of exactly zero prints as Z; the Z forms print any other offset with sign and
  // digits like the forms that start with a minus.
  if (offset == 0 && form.spelling[0] == 'Z') {
    out += 'Z';
    return;
  }
  // Whole minutes decide the sign, as in Go.
  std::int64_t minutes = offset / 60;
  std::int64_t seconds = offset;
  if (minutes < 0) {
    out += '-';
    minutes = -minutes;
    seconds = -seconds;
  } else {
    out += '+';
  }
  // For -19800 seconds, minutes is -330, so a minus is written and 330 splits into 05 and 30,
  // giving -0530 or -05:30. The short form stops after the hours and prints just -05.
  appendInt(out, minutes / 60, 2);
  if (form.colons) out += ':';
  if (form.minutes) appendInt(out, minutes % 60, 2);
  if (form.seconds) {
    if (form.colons) out += ':';
    appendInt(out, seconds % 60, 2);
  }
}

void appendFraction(std::string& out, std::int64_t nanosecond, const Chunk& chunk) {
  // All nine digits are laid out with leading zeros first, so cutting after n digits truncates and
  // never rounds. 120000000 ns prints as .120 for \".000\" and as .12 for \".999\".
  char digits[9];
  for (int i = 8; i >= 0; --i, nanosecond /= 10)
    digits[i] = static_cast<char>('0' + nanosecond % 10);
  // A layout may ask for more digits than a nanosecond count has; the surplus is ignored and not
  // padded.
  std::size_t n = std::min<std::size_t>(chunk.digits, 9);
  if (chunk.trimmed) {
    while (n > 0 && digits[n - 1] == '0') --n;
    // Returning before the separator is written keeps a whole second from ending in a bare point.
    if (n == 0) return;
  }
  out += chunk.separator;
  out.append(digits, n);
}

void appendElement(std::string& out, const Time& t, const Civil& c, const Chunk& chunk) {
  // Midnight and noon both read 12 on a twelve-hour clock, and 13 becomes 1.
  const int hour12 = c.hour % 12 == 0 ? 12 : c.hour % 12;
  switch (chunk.element) {
    case Element::kNone:
      return;
    case Element::kLongMonth:
      out += kMonthNames[c.month - 1];
      return;
    case Element::kMonth:
      out += kMonthNames[c.month - 1].substr(0, 3);
      return;
    case Element::kNumMonth:
      return appendInt(out, c.month, 0);
    case Element::kZeroMonth:
      return appendInt(out, c.month, 2);
    case Element::kLongWeekday:
      out += kWeekdayNames[c.weekday];
      return;
    case Element::kWeekday:
      out += kWeekdayNames[c.weekday].substr(0, 3);
      return;
    case Element::kDay:
      return appendInt(out, c.day, 0);
    case Element::kUnderDay:
      if (c.day < 10) out += ' ';
      return appendInt(out, c.day, 0);
    case Element::kZeroDay:
      return appendInt(out, c.day, 2);
    case Element::kUnderYearDay:
      if (c.yearDay < 100) out += c.yearDay < 10 ? "  " : " ";
      return appendInt(out, c.yearDay, 0);
    case Element::kZeroYearDay:
      return appendInt(out, c.yearDay, 3);
    case Element::kHour:
      return appendInt(out, c.hour, 2);
    case Element::kHour12:
      return appendInt(out, hour12, 0);
    case Element::kZeroHour12:
      return appendInt(out, hour12, 2);
    case Element::kMinute:
      return appendInt(out, c.minute, 0);
    case Element::kZeroMinute:
      return appendInt(out, c.minute, 2);
    case Element::kSecond:
      return appendInt(out, c.second, 0);
    case Element::kZeroSecond:
      return appendInt(out, c.second, 2);
    case Element::kLongYear:
      return appendInt(out, c.year, 4);
    case Element::kYear:
      return appendInt(out, (c.year < 0 ? -c.year : c.year) % 100, 2);
    case Element::kPM:
      out += c.hour >= 12 ? "PM" : "AM";
      return;
    case Element::kPm:
      out += c.hour >= 12 ? "pm" : "am";
      return;
    case Element::kZoneName:
      if (!zoneName(t).empty()) {
        // A name stored with the time comes first, then the fixed word for UTC; a time with
        // neither is named by its offset.
        out += zoneName(t);
      } else if (t.location == Location::Kind::kUtc) {
        out += "UTC";
      } else {
        // The index depends on the order of kOffsetForms, so a form inserted ahead of this one
        // would change how nameless zones print.
        appendOffset(out, t.offset.count(), kOffsetForms[2]);  // -0700, as Go names a nameless zone
      }
      return;
    case Element::kOffset:
      // The pointer can be followed without a test because nextChunk sets it whenever it reports
      // kOffset.
      return appendOffset(out, t.offset.count(), *chunk.offset);
    case Element::kFraction:
      return appendFraction(out, c.nanosecond, chunk);
  }
}

// What a method's parameter takes; the template's integers serve for ints and durations alike.
enum class Param : std::uint8_t { kTime, kInt, kDuration, kText };

// These names appear only in CallMethod's error texts. The return after the switch serves a value
// outside the enumeration.
std::string_view paramType(Param p) {
  switch (p) {
    case Param::kTime:
      return "time.Time";
    case Param::kInt:
      return "int";
    case Param::kDuration:
      return "time.Duration";
    case Param::kText:
      return "string";
  }
  return "";
}

// Decides what CallMethod lets through to a method, and so which As accessors the method may use.
// Kinds must match exactly, with no conversion between, say, int and text.
bool fits(Param p, const Value& v) {
  switch (p) {
    case Param::kTime:
      return v.GetKind() == Value::Kind::kTime;
    case Param::kInt:
      return v.GetKind() == Value::Kind::kInt;
    case Param::kDuration:
      // Two kinds pass here, so methods must read a duration argument through nanosOf and not call
      // AsDuration on it directly.
      return v.GetKind() == Value::Kind::kInt || v.GetKind() == Value::Kind::kDuration;
    case Param::kText:
      return v.GetKind() == Value::Kind::kText;
  }
  return false;
}

// The Go type a value stands for, as Go's errors name it.
std::string_view goType(const Value& v) {
  switch (v.GetKind()) {
    case Value::Kind::kNull:
      return "<nil>";
    case Value::Kind::kBool:
      return "bool";
    case Value::Kind::kInt:
      return "int";
    case Value::Kind::kFloat:
      return "float64";
    case Value::Kind::kText:
      return "string";
    case Value::Kind::kMarkup:
      return "template.HTML";
    case Value::Kind::kTime:
      return "time.Time";
    case Value::Kind::kMonth:
      return "time.Month";
    case Value::Kind::kWeekday:
      return "time.Weekday";
    case Value::Kind::kDuration:
      return "time.Duration";
    case Value::Kind::kLocation:
      return "*time.Location";
    case Value::Kind::kList:
      return "[]interface {}";
    case Value::Kind::kMap:
      return "map[string]interface {}";
    case Value::Kind::kRecord:
      return "struct";
  }
  return "";
}

using Result = std::expected<Value, std::string>;
using Args = std::span<const Value>;

struct Method {
  std::string_view name;
  // Only the first `arity` entries mean anything. The rest are value-initialised to the first
  // enumerator, kTime, and must not be read as parameters.
  std::array<Param, 3> params;
  std::size_t arity;
  // The entries index their arguments and read them by kind without checking, so they must be
  // reached through CallMethod, which has compared both with params and arity.
  Result (*call)(const Value& receiver, Args args);
};

// Turns the empty result of the checked arithmetic into a message that starts with the method's
// name. The years follow from a signed 64-bit nanosecond count around 1970, which reaches about
// 292 years either way.
Result timeOrRangeError(std::optional<Time> t, std::string_view method) {
  if (!t) {
    return std::unexpected(std::string(method) +
                           ": the time is out of range (years 1677 to 2262 only)");
  }
  return Value(*t);
}

// Unix, UnixMilli and UnixMicro divide this count with floorDiv, so 1 ns before 1970 is -1 in each
// of them and not 0.
std::int64_t unixNanos(const Value& v) { return v.AsTime().instant.time_since_epoch().count(); }

// A duration argument: a duration, or an integer of nanoseconds as a template writes one.
std::int64_t nanosOf(const Value& v) {
  return v.GetKind() == Value::Kind::kDuration ? v.AsDuration().nanoseconds : v.AsInt();
}

Result durationText(Duration d) {
  std::string out;
  AppendDurationString(d, out);
  return Value(std::move(out));
}

Result formatted(const Time& t, std::string_view layout) {
  std::string out;
  out.reserve(layout.size() + 8);  // most elements print about as long as they are spelt
  AppendTimeFormat(t, layout, out);
  return Value(std::move(out));
}

// Found by name through a linear search, so the order of entries has no effect. The lambdas
// capture nothing, which is what lets them convert to plain function pointers in a constant table.
constexpr Method kTimeMethods[] = {
    {"Add",
     {Param::kDuration},
     1,
     [](const Value& r, Args a) {
       return timeOrRangeError(addNanoseconds(r.AsTime(), nanosOf(a[0])), "Add");
     }},
    {"AddDate",
     {Param::kInt, Param::kInt, Param::kInt},
     3,
     [](const Value& r, Args a) {
       return timeOrRangeError(addDate(r.AsTime(), a[0].AsInt(), a[1].AsInt(), a[2].AsInt()),
                               "AddDate");
     }},
    {"After",
     {Param::kTime},
     1,
     [](const Value& r, Args a) -> Result { return r.AsTime().instant > a[0].AsTime().instant; }},
    {"Before",
     {Param::kTime},
     1,
     [](const Value& r, Args a) -> Result { return r.AsTime().instant < a[0].AsTime().instant; }},
    {"Compare",
     {Param::kTime},
     1,
     [](const Value& r, Args a) -> Result {
       // Compares instants alone, like After, Before and Equal, so the same moment shown at two
       // different offsets counts as equal.
       const auto order = r.AsTime().instant <=> a[0].AsTime().instant;
       return order < 0 ? -1 : order > 0 ? 1 : 0;
     }},
    {"Day", {}, 0, [](const Value& r, Args) -> Result { return civilOf(r.AsTime()).day; }},
    {"Equal",
     {Param::kTime},
     1,
     [](const Value& r, Args a) -> Result { return r.AsTime().instant == a[0].AsTime().instant; }},
    {"Format",
     {Param::kText},
     1,
     [](const Value& r, Args a) { return formatted(r.AsTime(), a[0].AsText()); }},
    {"Hour", {}, 0, [](const Value& r, Args) -> Result { return civilOf(r.AsTime()).hour; }},
    {"IsDST",
     {},
     0,
     [](const Value& r, Args) -> Result {
       const Time& t = r.AsTime();
       // The zone is looked up only for local times; UTC and fixed offsets always answer false,
       // even if the offset happens to match a summer one.
       return inLocalZone(t) && localZoneAt(unixSeconds(t.instant)).summer;
     }},
    // Go's zero time (1 January of year 1, UTC) lies outside what the nanosecond clock holds, so
    // no time here is zero; 1970 is an instant like any other, as it is in Go.
    {"IsZero", {}, 0, [](const Value&, Args) -> Result { return false; }},
    {"Local",
     {},
     0,
     [](const Value& r, Args) -> Result { return Value(localTime(r.AsTime().instant)); }},
    {"Location",
     {},
     0,
     [](const Value& r, Args) -> Result {
       const Time& t = r.AsTime();
       // Only a fixed location is defined by its offset. The local zone's offset varies with the
       // instant, so it is left at zero there and must not be read as the zone's real one.
       const bool fixed = t.location == Location::Kind::kFixed;
       return Value(
           Location{.kind = t.location, .offset = fixed ? t.offset : std::chrono::seconds{}});
     }},
    {"Minute", {}, 0, [](const Value& r, Args) -> Result { return civilOf(r.AsTime()).minute; }},
    {"Month",
     {},
     0,
     [](const Value& r, Args) -> Result { return Value(Month{civilOf(r.AsTime()).month}); }},
    {"Nanosecond",
     {},
     0,
     [](const Value& r, Args) -> Result { return civilOf(r.AsTime()).nanosecond; }},
    {"Second", {}, 0, [](const Value& r, Args) -> Result { return civilOf(r.AsTime()).second; }},
    {"Round",
     {Param::kDuration},
     1,
     [](const Value& r, Args a) {
       return timeOrRangeError(roundTime(r.AsTime(), nanosOf(a[0])), "Round");
     }},
    {"String", {}, 0, [](const Value& r, Args) { return formatted(r.AsTime(), kStringLayout); }},
    {"Sub",
     {Param::kTime},
     1,
     [](const Value& r, Args a) -> Result { return Value(sub(r.AsTime(), a[0].AsTime())); }},
    {"Truncate",
     {Param::kDuration},
     1,
     [](const Value& r, Args a) {
       return timeOrRangeError(truncateTime(r.AsTime(), nanosOf(a[0])), "Truncate");
     }},
    {"UTC",
     {},
     0,
     [](const Value& r, Args) -> Result { return Value(Time{.instant = r.AsTime().instant}); }},
    {"Unix",
     {},
     0,
     [](const Value& r, Args) -> Result { return floorDiv(unixNanos(r), kNanosPerSecond); }},
    {"UnixMicro",
     {},
     0,
     [](const Value& r, Args) -> Result { return floorDiv(unixNanos(r), 1'000); }},
    {"UnixMilli",
     {},
     0,
     [](const Value& r, Args) -> Result { return floorDiv(unixNanos(r), 1'000'000); }},
    {"UnixNano", {}, 0, [](const Value& r, Args) -> Result { return unixNanos(r); }},
    {"Weekday",
     {},
     0,
     [](const Value& r, Args) -> Result { return Value(Weekday{civilOf(r.AsTime()).weekday}); }},
    {"Year", {}, 0, [](const Value& r, Args) -> Result { return civilOf(r.AsTime()).year; }},
    {"YearDay", {}, 0, [](const Value& r, Args) -> Result { return civilOf(r.AsTime()).yearDay; }},
};

constexpr Method kMonthMethods[] = {
    {"String", {}, 0, [](const Value& r, Args) -> Result { return MonthName(r.AsMonth()); }},
};

constexpr std::int64_t kNanosPerMinute = 60 * kNanosPerSecond;
constexpr std::int64_t kNanosPerHour = 60 * kNanosPerMinute;

// Microseconds and Milliseconds use plain division and so drop the fraction toward zero: -1500 ns
// is -1 microsecond. The Unix methods of times round down instead.
constexpr Method kDurationMethods[] = {
    {"Abs",
     {},
     0,
     [](const Value& r, Args) -> Result {
       const std::int64_t n = r.AsDuration().nanoseconds;
       // Negating the lowest value would overflow, so it maps to the highest one, 1 ns short of
       // its true magnitude.
       return Value(Duration{n >= 0 ? n : n == kMinDuration ? kMaxDuration : -n});
     }},
    {"Hours",
     {},
     0,
     [](const Value& r, Args) -> Result { return inUnits(r.AsDuration(), kNanosPerHour); }},
    {"Microseconds",
     {},
     0,
     [](const Value& r, Args) -> Result { return r.AsDuration().nanoseconds / 1'000; }},
    {"Milliseconds",
     {},
     0,
     [](const Value& r, Args) -> Result { return r.AsDuration().nanoseconds / 1'000'000; }},
    {"Minutes",
     {},
     0,
     [](const Value& r, Args) -> Result { return inUnits(r.AsDuration(), kNanosPerMinute); }},
    {"Nanoseconds",
     {},
     0,
     [](const Value& r, Args) -> Result { return r.AsDuration().nanoseconds; }},
    {"Round",
     {Param::kDuration},
     1,
     [](const Value& r, Args a) -> Result {
       return Value(roundDuration(r.AsDuration(), nanosOf(a[0])));
     }},
    {"Seconds",
     {},
     0,
     [](const Value& r, Args) -> Result { return inUnits(r.AsDuration(), kNanosPerSecond); }},
    {"String", {}, 0, [](const Value& r, Args) { return durationText(r.AsDuration()); }},
    {"Truncate",
     {Param::kDuration},
     1,
     [](const Value& r, Args a) -> Result {
       return Value(truncateDuration(r.AsDuration(), nanosOf(a[0])));
     }},
};

constexpr Method kLocationMethods[] = {
    {"String", {}, 0, [](const Value& r, Args) -> Result { return LocationName(r.AsLocation()); }},
};

constexpr Method kWeekdayMethods[] = {
    {"String", {}, 0, [](const Value& r, Args) -> Result { return WeekdayName(r.AsWeekday()); }},
};

}  // namespace

void AppendTimeFormat(const Time& t, std::string_view layout, std::string& out) {
  // Split into calendar fields once and shared by all elements, so every part of the output
  // describes the same reading.
  const Civil c = civilOf(t);
  // The remembered chunks give lengths and elements, while the literal text is taken from the
  // caller's layout, whose view shrinks by what each chunk covers. The reference is used up within
  // this loop, before another layout can replace the entry.
  for (const Chunk& chunk : knownChunks(layout)) {
    out.append(layout.substr(0, chunk.literal));
    appendElement(out, t, c, chunk);
    layout.remove_prefix(chunk.literal + chunk.length);
  }
}

void AppendTimeString(const Time& t, std::string& out) { AppendTimeFormat(t, kStringLayout, out); }

// A whole second in UTC prints without a fraction and ends in Z, as in 2006-01-02T15:04:05Z; other
// offsets print as +05:30.
void AppendTimeRfc3339(const Time& t, std::string& out) {
  AppendTimeFormat(t, kRfc3339NanoLayout, out);
}

void AppendDurationString(Duration d, std::string& out) {
  // Written backwards from the end, as Go's Duration.format writes it.
  char buf[32];
  // w is the index of the first byte used, and each write moves it down by one. The longest
  // result, -2562047h47m16.854775808s, takes 25 bytes and fits the buffer.
  std::size_t w = sizeof buf;
  const bool negative = d.nanoseconds < 0;
  std::uint64_t u = static_cast<std::uint64_t>(d.nanoseconds);
  // Negating in unsigned arithmetic is defined for the lowest duration too, whose magnitude does
  // not fit in a signed 64-bit value.
  if (negative) u = 0 - u;
  // The last `digits` digits of u as a fraction without trailing zeros (nothing when all are
  // zero); u keeps the rest.
  const auto fraction = [&](int digits) {
    bool print = false;
    // Divides u by ten `digits` times whether or not a digit is written, so the integer part is
    // left over. With 3 digits, 1500 skips two zeros, writes 5 and the point, and leaves 1.
    for (int i = 0; i < digits; ++i, u /= 10) {
      print = print || u % 10 != 0;
      if (print) buf[--w] = static_cast<char>('0' + u % 10);
    }
    if (print) buf[--w] = '.';
  };
  // The do loop writes one 0 for a zero value, which is what makes an exact hour print as 1h0m0s.
  const auto integer = [&](std::uint64_t v) {
    do {
      buf[--w] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v > 0);
  };
  buf[--w] = 's';
  // Zero has no largest unit to choose, so it is answered directly and the buffer is dropped.
  if (u == 0) {
    out += "0s";
    return;
  }
  if (u < static_cast<std::uint64_t>(kNanosPerSecond)) {
    // Under a second: in the largest unit that keeps an integer part.
    int digits = 0;
    if (u < 1'000) {
      buf[--w] = 'n';
    } else if (u < 1'000'000) {
      // The sign takes two bytes in UTF-8, so both are reserved at once and then filled in reading
      // order.
      w -= 2;
      buf[w] = '\xC2';  // U+00B5 MICRO SIGN, as Go writes it
      buf[w + 1] = '\xB5';
      digits = 3;
    } else {
      buf[--w] = 'm';
      digits = 6;
    }
    fraction(digits);
    integer(u);
  } else {
    // Takes the nine fraction digits off and leaves whole seconds. For 90.5 s it writes .5 and
    // leaves 90; 90 % 60 writes 30 and 90 / 60 leaves 1 minute, giving 1m30.5s.
    fraction(9);
    integer(u % 60);
    u /= 60;
    if (u > 0) {
      buf[--w] = 'm';
      integer(u % 60);
      u /= 60;
      // Hours are the largest unit: days differ in length.
      if (u > 0) {
        buf[--w] = 'h';
        integer(u);
      }
    }
  }
  if (negative) buf[--w] = '-';
  out.append(buf + w, sizeof buf - w);
}

// For the process's zone the name is read from the environment on each call, so it follows a
// changed TZ and is not tied to any particular instant.
std::string LocationName(Location l) {
  switch (l.kind) {
    case Location::Kind::kUtc:
      return "UTC";
    case Location::Kind::kLocal:
      return localName();
    case Location::Kind::kFixed:
      return "";
  }
  return "";
}

// Numbers outside 1 to 12 give a placeholder instead of reading past the table. The view refers to
// static text and stays valid after the Month is gone.
std::string_view MonthName(Month m) {
  return m.number >= 1 && m.number <= 12 ? kMonthNames[m.number - 1] : "%!Month()";
}

// Counts from 0 for Sunday, unlike months, which start at 1, so the number indexes the table
// without a shift.
std::string_view WeekdayName(Weekday d) {
  return d.number >= 0 && d.number <= 6 ? kWeekdayNames[d.number] : "%!Weekday()";
}

// The kinds listed here have to match those given a table in CallMethod; a new kind with methods
// needs an entry in both.
bool HasMethods(const Value& v) {
  switch (v.GetKind()) {
    case Value::Kind::kTime:
    case Value::Kind::kMonth:
    case Value::Kind::kWeekday:
    case Value::Kind::kDuration:
    case Value::Kind::kLocation:
      return true;
    default:
      return false;
  }
}

std::expected<Value, std::string> CallMethod(const Value& receiver, std::string_view name,
                                             std::span<const Value> args) {
  // Stays empty for kinds without methods, so the search below finds nothing and they get the same
  // error as an unknown name.
  std::span<const Method> methods;
  switch (receiver.GetKind()) {
    case Value::Kind::kTime:
      methods = kTimeMethods;
      break;
    case Value::Kind::kMonth:
      methods = kMonthMethods;
      break;
    case Value::Kind::kWeekday:
      methods = kWeekdayMethods;
      break;
    case Value::Kind::kDuration:
      methods = kDurationMethods;
      break;
    case Value::Kind::kLocation:
      methods = kLocationMethods;
      break;
    default:
      break;
  }
  const auto method = std::find_if(methods.begin(), methods.end(),
                                   [name](const Method& m) { return m.name == name; });
  if (method == methods.end()) {
    return std::unexpected("can't evaluate field " + std::string(name) + " in type " +
                           std::string(goType(receiver)));
  }
  // Must come before the loop, which indexes params by argument: params has room for three
  // entries, and more arguments than that would run past it.
  if (args.size() != method->arity) {
    return std::unexpected("wrong number of args for " + std::string(name) + ": want " +
                           std::to_string(method->arity) + " got " + std::to_string(args.size()));
  }
  for (std::size_t i = 0; i < args.size(); ++i) {
    const Param param = method->params[i];
    // Null is tested ahead of fits because it has its own wording, which names only the expected
    // type and not what was given.
    if (args[i].IsNull()) {
      return std::unexpected("invalid value; expected " + std::string(paramType(param)));
    }
    if (!fits(param, args[i])) {
      return std::unexpected("wrong type for value; expected " + std::string(paramType(param)) +
                             "; got " + std::string(goType(args[i])));
    }
  }
  // By now the receiver's kind, the argument count and each argument's kind match the entry, which
  // is what its unchecked accesses rely on. Failures from here on, such as a time out of range,
  // come from the method itself.
  return method->call(receiver, args);
}

}  // namespace tmpl::detail
