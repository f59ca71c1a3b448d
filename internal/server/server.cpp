/*
 * Gathers the page templates, routes the two pages and turns a named definition with its data into
 * an HTTP reply. LoadTemplates yields a set or an error, the two forms Site::templates can hold;
 * the routes pass that Site by reference to the handlers, and RenderPage answers 500 when it holds
 * an error. Failures are counted in one process-wide table, indexed by position in kPageTemplates,
 * which TemplateErrors reads back.
 */
#include "server/server.h"

#include <algorithm>
#include <array>
#include <expected>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "html/template_set.h"
#include "metrics/cells.h"
#include "server/articles.h"

namespace server {
namespace {

namespace fs = std::filesystem;

// Read in this order: a definition from web/data replaces one of the same name from web/tpl.
// NOLINTNEXTLINE(readability-identifier-naming): the name the rest of the site knows it by
constexpr std::array<std::string_view, 2> templateDirs = {"./web/tpl", "./web/data"};

// Entry names of a directory in byte order; none when it cannot be listed.
std::vector<std::string> sortedEntryNames(std::string_view dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  // A failure part way drops the names already read, so a directory counts in full or not at all.
  if (ec) return {};
  std::ranges::sort(names);
  return names;
}

metrics::Cells& templateErrors() {
  // Made on the first call, with one cell for each entry of kPageTemplates; a name outside that
  // list has no cell and is not counted.
  static metrics::Cells counts(kPageTemplates.size());
  return counts;
}

void countTemplateError(std::string_view name) {
  const auto page = std::ranges::find(kPageTemplates, name);
  if (page != kPageTemplates.end()) templateErrors().Add(page - kPageTemplates.begin(), 1);
}

}  // namespace

std::expected<html::TemplateSet, tmpl::Error> LoadTemplates() {
  std::vector<std::string> files;
  for (std::string_view dir : templateDirs) {
    for (const std::string& name : sortedEntryNames(dir)) {
      if (!name.ends_with(".html")) continue;
      // "./web/tpl" with "a.html" becomes "web/tpl/a.html".
      std::string path = (fs::path(dir) / name).lexically_normal().string();
      std::cout << "Template found:  " << path << '\n';
      files.push_back(std::move(path));
    }
  }
  std::cout.flush();
  // One missing or empty directory is no error as long as the other yields a file.
  if (files.empty()) {
    return std::unexpected(tmpl::Error{"no template files in web/tpl or web/data"});
  }
  return html::TemplateSet::ParseFiles(files);
}

http::Router CreateRoutes(const Site& site) {
  http::Router router;
  router.Handle("/", [&site](http::Request& request) { return rootHandler(site, request); });
  router.Handle("/{id:[0-9]+}/{slug}",
                [&site](http::Request& request) { return articleHandler(site, request); });
  return router;
}

http::Response RenderPage(const Site& site, std::string_view name, const tmpl::Value& data) {
  if (!site.templates) {
    countTemplateError(name);
    return http::ErrorReply("the page templates failed to load: " + site.templates.error().message,
                            500);
  }
  http::Response response;
  if (auto rendered = site.templates->Render(name, data, response.body); !rendered) {
    countTemplateError(name);
    return http::ErrorReply(rendered.error().message, 500);
  }
  // Added only once rendering has succeeded; on failure the local response is dropped with
  // whatever reached its body.
  response.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
  return response;
}

std::int64_t TemplateErrors(std::string_view name) {
  const auto page = std::ranges::find(kPageTemplates, name);
  // An unknown name gives 0, the same as a page that never failed.
  return page == kPageTemplates.end() ? 0 : templateErrors().Sum(page - kPageTemplates.begin());
}

}  // namespace server
