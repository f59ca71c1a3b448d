#include "server/server.h"

#include <algorithm>
#include <array>
#include <expected>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "html/template_set.h"
#include "server/articles.h"

namespace server {
namespace {

namespace fs = std::filesystem;

// Read in this order: a definition from web/data replaces one of the same name from web/tpl.
constexpr std::array<std::string_view, 2> templateDirs = {"./web/tpl", "./web/data"};

// Set once by LoadTemplates before serving starts, only read afterwards; holds why it is absent.
std::expected<html::TemplateSet, html::Error> templates =
    std::unexpected(html::Error{"no template set was loaded"});

// Entry names of a directory in byte order; none when it cannot be listed.
std::vector<std::string> sortedEntryNames(std::string_view dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  if (ec) return {};
  std::ranges::sort(names);
  return names;
}

std::expected<html::TemplateSet, html::Error> getTemplates() {
  std::vector<std::string> files;
  for (std::string_view dir : templateDirs) {
    for (const std::string& name : sortedEntryNames(dir)) {
      if (!name.ends_with(".html")) continue;
      std::string path = (fs::path(dir) / name).lexically_normal().string();
      std::cout << "Template found:  " << path << '\n';
      files.push_back(std::move(path));
    }
  }
  std::cout.flush();
  if (files.empty()) {
    return std::unexpected(html::Error{"no template files in web/tpl or web/data"});
  }
  return html::TemplateSet::ParseFiles(files);
}

}  // namespace

void LoadTemplates() { templates = getTemplates(); }

http::Router CreateRoutes() {
  http::Router router;
  router.Handle("/", rootHandler);
  router.Handle("/{id:[0-9]+}/{slug}", articleHandler);
  return router;
}

http::Response RenderPage(std::string_view name, const html::Value& data) {
  if (!templates) {
    return http::ErrorReply("the page templates failed to load: " + templates.error().message, 500);
  }
  http::Response response;
  if (auto rendered = templates->Render(name, data, response.body); !rendered) {
    return http::ErrorReply(rendered.error().message, 500);
  }
  response.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
  return response;
}

}  // namespace server
