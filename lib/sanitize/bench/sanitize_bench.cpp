// Sanitizing cost per article: plain text takes the no-parse path, markup the parse and
// rebuild, both unless the result is remembered.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "sanitize/sanitize.h"

namespace {

constexpr std::size_t kArticleBytes = 4096;

std::string repeatedTo(std::string_view unit, std::size_t size) {
  std::string text;
  while (text.size() < size) text += unit;
  return text;
}

const std::string kPlain = repeatedTo(
    "Vlada Kantona Sarajevo je na današnjoj sjednici usvojila prijedlog budžeta za narednu "
    "godinu, a ministar finansija kaže da će više novca ići za škole i zdravstvo.\r\n",
    kArticleBytes);

const std::string kMarkup = repeatedTo(
    "<p>Vlada Kantona <strong>Sarajevo</strong> je na današnjoj sjednici usvojila "
    "<a href=\"https://www.klix.ba/vijesti/bih/budzet/231101001\">prijedlog budžeta</a> za "
    "narednu godinu &ndash; <em>više novca</em> za škole &amp; zdravstvo.</p>\r\n"
    "<ul><li>Škole: 12 miliona KM</li><li>Zdravstvo: 30 miliona KM</li></ul>\r\n"
    "<figure><img src=\"https://static.klix.ba/media/images/vijesti/b_231101001.jpg\" "
    "alt=\"Sjednica\" width=\"640\" height=\"360\"><figcaption>Sjednica Vlade</figcaption>"
    "</figure>\r\n",
    kArticleBytes);

// A home page's worth of distinct articles; with `pages` of them, the parse results no
// longer fit the sanitizer's memory and every article is parsed.
std::vector<std::string> articles(const std::string& base, int pages) {
  std::vector<std::string> all;
  for (int i = 0; i < 50 * pages; ++i) all.push_back(base + std::to_string(i));
  return all;
}

void run(benchmark::State& state, const std::vector<std::string>& contents) {
  std::size_t next = 0, bytes = 0;
  for (auto _ : state) {
    const std::string& content = contents[next++ % contents.size()];
    benchmark::DoNotOptimize(sanitize::ArticleContentWithBreaks(content));
    bytes += content.size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void bmPlainTextFirstSight(benchmark::State& state) { run(state, articles(kPlain, 40)); }
void bmPlainTextSeenBefore(benchmark::State& state) { run(state, articles(kPlain, 1)); }
void bmMarkupFirstSight(benchmark::State& state) { run(state, articles(kMarkup, 40)); }
void bmMarkupSeenBefore(benchmark::State& state) { run(state, articles(kMarkup, 1)); }

BENCHMARK(bmPlainTextFirstSight);
BENCHMARK(bmPlainTextSeenBefore);
BENCHMARK(bmMarkupFirstSight);
BENCHMARK(bmMarkupSeenBefore);

}  // namespace

BENCHMARK_MAIN();
