// The home page of 50 articles (4 KB of trusted markup and 100 bytes of escaped text each),
// rendered by the engine and by hand-written code appending the same strings through the same
// escapers. Both reuse one output buffer, so that the kernel's page faults for a fresh 200 KB
// allocation (which glibc serves by mmap) do not drown the difference being measured.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "html/internal/escape.h"
#include "html/template_set.h"

namespace {

constexpr int kArticles = 50;

struct Article {
  std::string title;    // 100 bytes, escaped
  std::string content;  // 4 KB of trusted markup
};

std::vector<Article> articles() {
  std::vector<Article> list;
  for (int i = 0; i < kArticles; ++i) {
    std::string title = "Vijest " + std::to_string(i) + ": \"Čudo\" u Sarajevu & okolini <uživo> ";
    title.resize(100, 'x');
    std::string content;
    while (content.size() < 4096) {
      content += "<p>Tekst članka s <a href=\"/izvor\">poveznicom</a> i <em>naglaskom</em>.</p>\n";
    }
    content.resize(4096);
    list.push_back({std::move(title), std::move(content)});
  }
  return list;
}

constexpr const char* kPage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>{{.title}}</title></head>"
    "<body><h1>{{.title}}</h1>\n"
    "{{range .articles}}<article><h2>{{.Title}}</h2>{{.Content}}</article>\n{{end}}"
    "</body></html>\n";

void engine(benchmark::State& state) {
  const tmpl::SourceFile file{"home.html", kPage};
  auto set = html::TemplateSet::Parse({&file, 1});
  if (!set) {
    state.SkipWithError(set.error().message.c_str());
    return;
  }
  tmpl::List list;
  for (const Article& a : articles()) {
    list.emplace_back(tmpl::Record{{"Title", tmpl::Value(a.title)},
                                   {"Content", tmpl::Value(tmpl::Markup(a.content))}});
  }
  const tmpl::Value data(
      tmpl::Map{{"title", tmpl::Value("Pocetna")}, {"articles", tmpl::Value(std::move(list))}});
  std::string out;
  for (auto _ : state) {
    out.clear();
    if (!set->Render("home.html", data, out)) state.SkipWithError("render failed");
    benchmark::DoNotOptimize(out.data());
    state.SetBytesProcessed(state.bytes_processed() + static_cast<std::int64_t>(out.size()));
  }
}
BENCHMARK(engine);

void handWritten(benchmark::State& state) {
  const std::vector<Article> list = articles();
  const std::string title = "Pocetna";
  std::string out;
  for (auto _ : state) {
    out.clear();
    out += "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>";
    html::EscapeText(title, out);
    out += "</title></head><body><h1>";
    html::EscapeText(title, out);
    out += "</h1>\n";
    for (const Article& a : list) {
      out += "<article><h2>";
      html::EscapeText(a.title, out);
      out += "</h2>";
      out += a.content;
      out += "</article>\n";
    }
    out += "</body></html>\n";
    benchmark::DoNotOptimize(out.data());
    state.SetBytesProcessed(state.bytes_processed() + static_cast<std::int64_t>(out.size()));
  }
}
BENCHMARK(handWritten);

}  // namespace
