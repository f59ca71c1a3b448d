// Sanitizing cost per article: plain text takes the no-parse path, markup the full rebuild.
#include <benchmark/benchmark.h>

#include <string>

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

void run(benchmark::State& state, const std::string& content) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(sanitize::ArticleContentWithBreaks(content));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * content.size()));
}

void BM_PlainText(benchmark::State& state) { run(state, kPlain); }
void BM_Markup(benchmark::State& state) { run(state, kMarkup); }

BENCHMARK(BM_PlainText);
BENCHMARK(BM_Markup);

}  // namespace

BENCHMARK_MAIN();
