/*
 * Reads a timestamp strictly from left to right: a cursor over the text consumes one field after
 * another, and the first step that fails ends the parse with an empty result. Date and time come
 * first, then an optional fraction and an optional offset, after which nothing may be left over.
 * Calendar and clock ranges are checked once the syntax has passed, and the offset is subtracted
 * last to reach UTC.
 */
#include "pg/timestamp.h"

namespace pg {
namespace {

// Reads fixed fields from the front of a text.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // On failure the text is not advanced, but `out` may already hold a partial value.
  bool Number(int digits, int& out) {
    if (text_.size() < static_cast<std::size_t>(digits)) return false;
    out = 0;
    for (int i = 0; i < digits; ++i) {
      const char c = text_[i];
      if (c < '0' || c > '9') return false;
      out = out * 10 + (c - '0');
    }
    text_.remove_prefix(digits);
    return true;
  }

  bool Skip(char c) {
    if (text_.empty() || text_.front() != c) return false;
    text_.remove_prefix(1);
    return true;
  }

  bool AtDigit() const { return !text_.empty() && text_.front() >= '0' && text_.front() <= '9'; }
  bool AtEnd() const { return text_.empty(); }

 private:
  std::string_view text_;
};

// The fraction after the dot, 1 to 6 digits, in nanoseconds.
std::optional<std::chrono::nanoseconds> readFraction(Reader& reader) {
  std::int64_t nanoseconds = 0;
  int digits = 0;
  for (int digit = 0; reader.AtDigit() && reader.Number(1, digit);) {
    if (++digits > 6) return std::nullopt;
    nanoseconds = nanoseconds * 10 + digit;
  }
  if (digits == 0) return std::nullopt;
  // Pads to nine digits: ".25" gives 25, and seven multiplications make it 250,000,000.
  for (int i = digits; i < 9; ++i) nanoseconds *= 10;
  return std::chrono::nanoseconds(nanoseconds);
}

// "+hh", "+hh:mm" or "+hh:mm:ss" (or with "-"), when present.
std::optional<std::chrono::seconds> readOffset(Reader& reader) {
  int sign = 1;
  if (reader.Skip('-')) {
    sign = -1;
  } else if (!reader.Skip('+')) {
    return std::chrono::seconds(0);
  }
  int hours = 0, minutes = 0, seconds = 0;
  if (!reader.Number(2, hours)) return std::nullopt;
  if (reader.Skip(':')) {
    if (!reader.Number(2, minutes) || minutes > 59) return std::nullopt;
    if (reader.Skip(':') && (!reader.Number(2, seconds) || seconds > 59)) return std::nullopt;
  }
  // The sign covers all three parts: "-03:30" gives -(10800 + 1800) = -12600.
  return std::chrono::seconds(sign * (hours * 3600 + minutes * 60 + seconds));
}

}  // namespace

std::optional<Timestamp> ParseTimestamp(std::string_view text) {
  using namespace std::chrono;
  Reader reader(text);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!reader.Number(4, year) || !reader.Skip('-') || !reader.Number(2, month) ||
      !reader.Skip('-') || !reader.Number(2, day) || !reader.Skip(' ') || !reader.Number(2, hour) ||
      !reader.Skip(':') || !reader.Number(2, minute) || !reader.Skip(':') ||
      !reader.Number(2, second)) {
    return std::nullopt;
  }
  nanoseconds fraction{0};
  if (reader.Skip('.')) {
    const auto parsed = readFraction(reader);
    if (!parsed) return std::nullopt;
    fraction = *parsed;
  }
  const auto offset = readOffset(reader);
  if (!offset || !reader.AtEnd()) return std::nullopt;

  const year_month_day date{std::chrono::year(year), std::chrono::month(month),
                            std::chrono::day(day)};
  // `ok()` rejects days the month lacks, such as 30 February; a leap second (60) is rejected too.
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  const sys_seconds utc =
      sys_days(date) + hours(hour) + minutes(minute) + seconds(second) - *offset;
  // The nanosecond clock spans about 292 years either side of 1970.
  constexpr auto kLimit = duration_cast<seconds>(nanoseconds::max()) - seconds(1);
  // Checked in whole seconds, because the cast to nanoseconds below would overflow outside this
  // range. The second taken off the limit leaves room for the fraction.
  if (utc.time_since_epoch() > kLimit || utc.time_since_epoch() < -kLimit) return std::nullopt;
  return Timestamp{time_point_cast<nanoseconds>(utc) + fraction, *offset};
}

}  // namespace pg
