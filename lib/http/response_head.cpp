/*
 * Writes the status line and header lines of a response into a string the caller passes in; the
 * body contributes its length but is not appended. The handler's headers come first, filtered by
 * name and with line breaks in values blanked, then the lines the server sets itself. The date
 * text is cached per thread, so formatting takes no lock.
 */
#include "http/internal/response_head.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <boost/beast/http/status.hpp>
#include <charconv>
#include <ctime>
#include <string_view>

#include "http/internal/ascii.h"

namespace http {
namespace {

// RFC 9110 tchar, as a table: every header name of every response is checked.
constexpr std::array<bool, 256> kTokenChars = [] {
  std::array<bool, 256> table{};
  for (unsigned char c : std::string_view("!#$%&'*+-.^_`|~0123456789"
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) {
    table[c] = true;
  }
  return table;
}();

// The empty check is needed because all_of is true for an empty range.
bool isToken(std::string_view name) {
  return !name.empty() && std::ranges::all_of(name, [](char c) {
    // Where char is signed, a byte from 0x80 up would be a negative index without the cast.
    return kTokenChars[static_cast<unsigned char>(c)];
  });
}

bool ownedByServer(std::string_view name) {
  return EqualsIgnoringCase(name, "Date") || EqualsIgnoringCase(name, "Content-Length") ||
         EqualsIgnoringCase(name, "Connection") || EqualsIgnoringCase(name, "Transfer-Encoding");
}

// The IMF-fixdate of the current second, formatted once per second and thread.
std::string_view currentDate() {
  // -1 differs from the current time, so a thread's first call formats the text. The returned view
  // points into this thread's buffer and must be used before a later call rewrites it.
  thread_local std::time_t formattedSecond = -1;
  thread_local std::array<char, 32> text{};
  thread_local std::size_t size = 0;
  std::time_t now = std::time(nullptr);
  if (now != formattedSecond) {
    static constexpr std::array<std::string_view, 7> kDays{"Sun", "Mon", "Tue", "Wed",
                                                           "Thu", "Fri", "Sat"};
    static constexpr std::array<std::string_view, 12> kMonths{
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm utc{};
    gmtime_r(&now, &utc);
    auto end = fmt::format_to_n(text.data(), text.size(), "{}, {:02} {} {} {:02}:{:02}:{:02} GMT",
                                kDays[utc.tm_wday], utc.tm_mday, kMonths[utc.tm_mon],
                                utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    // format_to_n reports the untruncated length, so it is capped at the buffer. The usual text
    // takes 29 of the 32 characters.
    size = std::min(end.size, text.size());
    formattedSecond = now;
  }
  return {text.data(), size};
}

void appendNumber(std::string& out, std::size_t number) {
  // The largest 64-bit value, 18446744073709551615, has 20 digits, so to_chars has room for any
  // 64-bit size.
  std::array<char, 20> digits{};
  auto end = std::to_chars(digits.begin(), digits.end(), number).ptr;
  out.append(digits.data(), end);
}

// Blanks CR, LF and NUL one for one, so a value cannot end its line early: "a\r\nb" becomes "a
// b". Text already in `out` is left alone.
void appendValue(std::string& out, std::string_view value) {
  std::size_t start = out.size();
  out.append(value);
  std::replace_if(
      out.begin() + static_cast<std::ptrdiff_t>(start), out.end(),
      [](char c) { return c == '\r' || c == '\n' || c == '\0'; }, ' ');
}

}  // namespace

void FormatResponseHead(std::string& out, const Response& response, ConnectionHeader connection) {
  namespace beasthttp = boost::beast::http;
  out.clear();
  auto known = beasthttp::int_to_status(response.status);
  // A status Beast does not know gets an empty reason, yet the space before it is still written,
  // as the status line's grammar requires.
  std::string_view reason = known == beasthttp::status::unknown
                                ? std::string_view()
                                : std::string_view(beasthttp::obsolete_reason(known));
  out.append("HTTP/1.1 ");
  appendNumber(out, response.status);
  out += ' ';
  out.append(reason);
  out.append("\r\n");
  for (const auto& [name, value] : response.headers) {
    // Such a header is dropped without an error; the others keep their order, duplicates included.
    if (!isToken(name) || ownedByServer(name)) continue;
    out.append(name);
    out.append(": ");
    appendValue(out, value);
    out.append("\r\n");
  }
  out.append("Date: ");
  out.append(currentDate());
  out.append("\r\nContent-Length: ");
  appendNumber(out, response.body.size());
  out.append("\r\n");
  // ConnectionHeader::kNone matches neither test and adds no line.
  if (connection == ConnectionHeader::kClose) out.append("Connection: close\r\n");
  if (connection == ConnectionHeader::kKeepAlive) out.append("Connection: keep-alive\r\n");
  out.append("\r\n");
}

}  // namespace http
