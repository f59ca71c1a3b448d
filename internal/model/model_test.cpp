/*
 * Checks the age labels, source names and descriptions worked out for articles. Most tests run a
 * table of inputs and expected texts through one call; AgeLabel is handed the current time, so its
 * results don't depend on the clock. The last test counts how often the content is made, in a
 * namespace variable it resets first.
 */
#include "model/model.h"

#include <gtest/gtest.h>

namespace model {
namespace {

using namespace std::chrono;

constexpr sys_time<nanoseconds> kNoon = sys_days(2026y / December / 22) + 12h;

// The cut-over to a date is strict, so exactly 24h is still "24 sati" and one nanosecond more is a
// date. Negative ages round down, not towards zero: -30s is -0.5 minutes and gives -1, and so does
// -1ns.
TEST(AgeLabel, FollowsTheAgeAtItsBoundaries) {
  const struct {
    nanoseconds age;
    const char* label;
  } cases[] = {
      {0ns, "Prije 0 minuta."},
      {59min + 59s + 900ms, "Prije 59 minuta."},
      {1h - 1ns, "Prije 59 minuta."},
      {1h, "Prije 1 sati."},
      {23h + 59min, "Prije 23 sati."},
      {24h, "Prije 24 sati."},
      {24h + 1ns, "12.21.2026. 11:59:59"},
      {-30s, "Prije -1 minuta."},
      {-1ns, "Prije -1 minuta."},
      {-2h, "Prije -120 minuta."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AgeLabel({.instant = kNoon - c.age, .offset = 0s}, kNoon), c.label) << c.age.count();
  }
}

// The offset can move the day as well as the hour: 23:00 on the 15th plus 5:30 is 04:30 on the
// 16th. Fractions of a second are dropped, not rounded.
TEST(AgeLabel, WritesTheFullDateMonthFirstInItsOwnOffset) {
  const struct {
    sys_time<nanoseconds> instant;
    seconds offset;
    const char* label;
  } cases[] = {
      {sys_days(2026y / March / 15) + 14h + 5min + 9s + 999ms, 0s, "03.15.2026. 14:05:09"},
      {sys_days(2026y / March / 15) + 13h + 5min + 9s, 1h, "03.15.2026. 14:05:09"},
      {sys_days(2026y / March / 15) + 23h, 5h + 30min, "03.16.2026. 04:30:00"},
      {sys_days(2026y / March / 15) + 1h, -(3h + 30min), "03.14.2026. 21:30:00"},
      {sys_days(1900y / January / 1), 19min + 32s, "01.01.1900. 00:19:32"},
  };
  for (const auto& c : cases) {
    const tmpl::Time createdAt{.instant = c.instant, .offset = c.offset};
    // 48 hours is past the 24 within which hours are written, so each row gets a date.
    EXPECT_EQ(AgeLabel(createdAt, c.instant + 48h), c.label);
  }
  // Far enough back that the age leaves the 64-bit nanosecond range.
  const tmpl::Time old{.instant = sys_days(1678y / January / 2), .offset = 0s};
  // The span is about 348 years and 64-bit nanoseconds hold about 292, so the age saturates to the
  // largest value and still selects the date.
  EXPECT_EQ(AgeLabel(old, sys_days(2026y / January / 1)), "01.02.1678. 00:00:00");
}

TEST(SourceName, OnlyKlixHasItsOwnName) {
  EXPECT_EQ(SourceName(KlixSource), "klix");
  for (const int64_t other : {0, 2, -1}) EXPECT_EQ(SourceName(other), "starenovine") << other;
}

}  // namespace
}  // namespace model

namespace model {
namespace {

// Limits count bytes and leave out the ellipsis: "jedan dva" is 9 bytes, so 9 keeps both words and
// 8 goes back to "jedan". Each letter of the last row takes two bytes, so its first word is 10 and
// fits in 11.
TEST(Description, IsTheTextWithoutMarkupCutAfterAWord) {
  const struct {
    std::string_view markup;
    std::size_t limit;
    std::string_view description;
  } cases[] = {
      {"Kratak tekst.", 157, "Kratak tekst."},
      {"Prvi <b>red</b> &amp; <i>drugi</i>.\nNovi   red<p>Paragraf</p>kraj &lt;3", 157,
       "Prvi red & drugi. Novi red Paragraf kraj <3"},
      {"Red jedan.<br>\r\nRed dva.\n\n\tRed tri.\n", 157, "Red jedan. Red dva. Red tri."},
      {"Tekst <a href=\"https://x/a\">s ve</a>zom,<br>red<li>stavka</li>", 157,
       "Tekst s vezom, red stavka"},
      {"<img src=\"https://x/a.png\" alt=\"slika\">", 157, ""},
      {"jedan dva tri", 8, "jedan…"},
      {"jedan dva tri", 9, "jedan dva…"},
      {"jedan dva tri", 13, "jedan dva tri"},
      {"jedan dva tri", 12, "jedan dva…"},
      {"predugacka rijec", 5, ""},
      {"a &quot;b&quot; &#39;c&#39; d&e", 157, "a \"b\" 'c' d&e"},
      {"čćšžđ čćšžđ", 11, "čćšžđ…"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Description(c.markup, c.limit), c.description) << c.markup;
  }
}

}  // namespace
}  // namespace model

namespace model {
namespace {

int contentsMade = 0;

tmpl::Markup madeContent(std::string_view source) {
  ++contentsMade;
  return tmpl::Markup("<p>" + std::string(source) + "</p><br>\n<b>kraj</b> &amp; dalje");
}

// The description costs nothing until it is read, and then makes the content it is taken from
// once, for itself and for whoever prints the content.
TEST(Description, DeferredOneIsMadeFromTheContentOnceWhenRead) {
  contentsMade = 0;
  const tmpl::Markup content = tmpl::Markup::Deferred(nullptr, "Vijest dana", madeContent);
  const tmpl::Text description = DeferredDescription(content);
  // Copied before the first read, so the count below also shows that a copy doesn't make the
  // content again.
  const tmpl::Text copy = description;
  EXPECT_EQ(contentsMade, 0);
  EXPECT_EQ(copy.Str(), "Vijest dana kraj & dalje");
  EXPECT_EQ(description.Str(), "Vijest dana kraj & dalje");
  EXPECT_EQ(content.Str(), "<p>Vijest dana</p><br>\n<b>kraj</b> &amp; dalje");
  EXPECT_EQ(contentsMade, 1);
}

}  // namespace
}  // namespace model
