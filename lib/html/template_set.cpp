/*
 * Turns template files into a set that can be rendered, and renders definitions from it.
 * ParseFiles loads the texts and hands them to Parse, which parses and then analyses them; an
 * error at either step means no set. Render looks up an analysed entry and executes it through an
 * emitter that appends to the caller's string.
 */
#include "html/template_set.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "html/internal/analyse.h"
#include "html/internal/emit.h"
#include "template/exec.h"

namespace html {

using tmpl::Error;
using tmpl::SourceFile;
using tmpl::Value;

struct TemplateSet::Impl {
  detail::Definitions definitions;
  detail::Analysed analysed;
};

std::expected<TemplateSet, Error> TemplateSet::Parse(std::span<const SourceFile> files) {
  auto definitions = tmpl::detail::ParseSet(files);
  if (!definitions) return std::unexpected(std::move(definitions.error()));
  auto impl = std::make_shared<Impl>();
  impl->definitions = std::move(*definitions);
  // Runs on the definitions in their final place, so a reference the analysis keeps into them
  // stays good.
  auto analysed = detail::Analyse(impl->definitions);
  if (!analysed) return std::unexpected(std::move(analysed.error()));
  impl->analysed = std::move(*analysed);
  return TemplateSet(std::move(impl));
}

std::expected<TemplateSet, Error> TemplateSet::ParseFiles(std::span<const std::string> paths) {
  std::vector<SourceFile> files;
  files.reserve(paths.size());
  for (const std::string& path : paths) {
    std::error_code ec;
    // Checked first because a directory may open as a stream and fail only on reading. With the
    // error code a missing path does not throw but goes on to the open below.
    if (std::filesystem::is_directory(path, ec)) {
      return std::unexpected(Error{"read " + path + ": is a directory"});
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    // Tests the input stream only: copying an empty file sets the fail bit on `text`, and an empty
    // file is valid.
    if (!in || in.bad()) {
      return std::unexpected(Error{"open " + path + ": " + std::strerror(errno)});
    }
    files.push_back(SourceFile{path, std::move(text).str()});
  }
  return Parse(files);
}

std::expected<void, Error> TemplateSet::Render(std::string_view name, const Value& data,
                                               std::string& out) const {
  const auto entry = impl_->analysed.Entry(name);
  if (!entry) return std::unexpected(entry.error());
  const std::size_t start = out.size();
  detail::Emitter emitter(out);
  auto r = tmpl::detail::Execute(**entry, data, emitter, out);
  // Cuts off what was written before the error and keeps what the caller already had.
  if (!r) out.resize(start);
  return r;
}

bool TemplateSet::Has(std::string_view name) const {
  return impl_->analysed.entries.contains(name);
}

}  // namespace html
