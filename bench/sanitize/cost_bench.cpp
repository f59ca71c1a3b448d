// The sanitizer's time per KiB of content it sees for the first time, for balanced articles and
// for the shapes that made its parser slow, crash or abort, at 16 KiB, 256 KiB and 1 MiB; and
// the share of it the parse estimate takes. Each size cycles through enough distinct copies that
// no result is remembered. "kept" is 1 where the markup was parsed, 0 where it came out as text.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sanitize/internal/parse_cost.h"
#include "sanitize/sanitize.h"

namespace {

// Appends whole units until `size` is reached, so the result may be longer by up to one unit less
// a byte: "<div>" to 16384 gives 3277 units, 16385 bytes. The reserve covers that excess. `unit`
// must not be empty, or the loop would not end.
std::string repeatedTo(std::string_view unit, std::size_t size) {
  std::string text;
  text.reserve(size + unit.size());
  while (text.size() < size) text += unit;
  return text;
}

struct Shape {
  const char* name;
  std::function<std::string(std::size_t size)> make;
};

const std::string kParagraph =
    "<p>Vlada Kantona <strong>Sarajevo</strong> je na današnjoj sjednici usvojila "
    "<a href=\"https://www.klix.ba/vijesti/bih/budzet/231101001\">prijedlog budžeta</a> za "
    "narednu godinu &ndash; <em>više novca</em> za škole &amp; zdravstvo.</p>\n";

const std::vector<Shape> kShapes = {
    {"balanced/paragraphs", [](std::size_t size) { return repeatedTo(kParagraph, size); }},
    {"balanced/results_table",
     [](std::size_t size) {
       // The wrapping tags come on top of `size`, which counts only the rows.
       return "<table><tbody>" +
              repeatedTo("<tr><td>1.</td><td>Željezničar</td><td>88</td><td>84</td></tr>", size) +
              "</tbody></table>";
     }},
    {"balanced/lists_and_links",
     [](std::size_t size) {
       return repeatedTo(
           "<ul><li><a href=\"https://www.klix.ba/1\">Prvi</a></li><li><b>Drugi</b></li></ul>\n",
           size);
     }},
    {"hostile/div", [](std::size_t size) { return repeatedTo("<div>", size); }},
    {"hostile/b_end_p", [](std::size_t size) { return repeatedTo("<b></p>", size); }},
    {"hostile/i_b_u", [](std::size_t size) { return repeatedTo("<i><b><u>", size); }},
    {"hostile/table_tr_td", [](std::size_t size) { return repeatedTo("<table><tr><td>", size); }},
    {"hostile/a_div", [](std::size_t size) { return repeatedTo("<a><div>", size); }},
    {"hostile/attributes",
     [](std::size_t size) {
       // One tag whose attribute names all differ (a0, a1, a2 and so on), so that none is a
       // duplicate of an earlier one.
       std::string tag = "<div";
       for (int i = 0; tag.size() < size; ++i) tag += " a" + std::to_string(i);
       return tag + ">";
     }},
    {"hostile/formatting_reopened",
     [](std::size_t size) {
       // A round costs about 24 bytes: 5 for "<div>", 12 for "<b id=N>" with a five-digit N, and 7
       // for "</div>x". The ids differ because an HTML parser limits how many identical formatting
       // elements it keeps to reopen.
       const std::size_t n = size / 24;
       std::string html = repeatedTo("<div>", 5 * n);
       for (std::size_t i = 0; i < n; ++i) html += "<b id=" + std::to_string(i) + ">";
       return html + repeatedTo("</div>x", 7 * n);
     }},
    {"hostile/text_in_deep_formatting",
     [](std::size_t size) {
       // Exactly 400 spans, whatever the size: the depth stays fixed while the text grows.
       return repeatedTo("<span>", 6 * 400) + "<b>" + repeatedTo("x", size);
     }},
    // As many walks as the limit lets through, then balanced paragraphs: the slowest content
    // that is still parsed.
    {"hostile/walks_near_the_limit",
     [](std::size_t size) {
       // Aims at nine tenths of the step limit. With 500 divs open, each "<p></p>" is reckoned at
       // 502 steps and takes 7 bytes, so `steps / 502 * 7` is the length that uses them up, capped
       // at half the content. The divs are then closed, and paragraphs fill what is left; the
       // inner `min` keeps that unsigned subtraction from wrapping when the markup already exceeds
       // `size`.
       const std::size_t steps = sanitize::ParseCostLimit(size).steps * 9 / 10;
       std::string html = repeatedTo("<div>", 5 * 500);
       html += repeatedTo("<p></p>", std::min(size / 2, steps / 502 * 7));
       html += repeatedTo("</div>", 6 * 500);
       return html + repeatedTo(kParagraph, size - std::min(size, html.size()));
     }},
    {"hostile/parser_abort",
     [](std::size_t size) {
       return "<table><svg><title><![CDATA[x]]> " + repeatedTo("<p>Tekst.</p>", size);
     }},
};

// Makes 2 MiB worth of copies but at least four: 128 at 16 KiB, 8 at 256 KiB, and 4 at 1 MiB,
// where the division gives 2. The number put in front makes each one different.
std::vector<std::string> copiesOf(const Shape& shape, std::size_t size) {
  const std::size_t count = std::max<std::size_t>(4, (2 << 20) / size);
  std::vector<std::string> copies;
  for (std::size_t i = 0; i < count; ++i) copies.push_back(std::to_string(i) + shape.make(size));
  return copies;
}

// Call it after the timing loop, when `iterations()` is final. The rate flag multiplies the KiB of
// one iteration by the iterations and divides by the time; the inversion turns this into seconds
// per KiB. An iteration of 2.56 ms over 256 KiB thus shows as 10 microseconds. Both figures use
// the nominal size, not the few bytes more that a shape may add.
void report(benchmark::State& state, std::size_t size) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.counters["per_KiB"] = benchmark::Counter(
      static_cast<double>(size) / 1024,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void sanitizeFirstSight(benchmark::State& state, const Shape& shape) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::vector<std::string> copies = copiesOf(shape, size);
  std::size_t next = 0;
  // The copies are built before the loop, so only sanitizing is timed; the index wraps round when
  // they run out.
  for (auto _ : state) {
    benchmark::DoNotOptimize(sanitize::ArticleContent(copies[next++ % copies.size()]));
  }
  report(state, size);
  state.counters["kept"] = sanitize::IsCheapToParse(copies[0]) ? 1 : 0;
}

void estimate(benchmark::State& state, const Shape& shape) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::string content = shape.make(size);
  for (auto _ : state) {
    // Working out the limit is part of the timed work.
    benchmark::DoNotOptimize(
        sanitize::EstimateParseCost(content, sanitize::ParseCostLimit(content.size())));
  }
  report(state, size);
}

}  // namespace

int main(int argc, char** argv) {
  using Run = void (*)(benchmark::State&, const Shape&);
  // Both kinds are registered for each shape in turn, so a shape's estimate is listed right after
  // its sanitizing time, under names such as "sanitize/hostile/div/16384".
  const std::pair<const char*, Run> kinds[] = {{"sanitize", sanitizeFirstSight},
                                               {"estimate", estimate}};
  for (const Shape& shape : kShapes) {
    for (const auto& [kind, run] : kinds) {
      benchmark::RegisterBenchmark((std::string(kind) + "/" + shape.name).c_str(), run, shape)
          ->Arg(16 << 10)
          ->Arg(256 << 10)
          ->Arg(1 << 20)
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
