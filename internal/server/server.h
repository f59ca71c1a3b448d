#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string_view>

#include "html/template_set.h"
#include "http/message.h"
#include "http/router.h"
#include "server/site.h"
#include "template/value.h"

namespace server {

// The routes as the metrics name them, in the order CreateRoutes adds them (which
// http::Request::route numbers), and the definitions their pages render.
inline constexpr std::array<std::string_view, 2> kRouteNames = {"home", "article"};
inline constexpr std::string_view kHomeTemplate = "homeHTML";
inline constexpr std::string_view kArticleTemplate = "articleHTML";
inline constexpr std::array<std::string_view, 2> kPageTemplates = {kHomeTemplate, kArticleTemplate};

// Builds the template set from the template directories, printing one line per file found.
// Runs once, before the server starts; a set that fails to build leaves pages unservable but
// does not stop the start.
std::expected<html::TemplateSet, tmpl::Error> LoadTemplates();

// The router of the site: the home page and the article page, served from `site`, which must
// outlive it.
http::Router CreateRoutes(const Site& site);

// Renders the named page definition with its data as an HTML reply; an error reply (500)
// when the template set is absent or rendering fails.
http::Response RenderPage(const Site& site, std::string_view name, const tmpl::Value& data);

// How often RenderPage could not make a page of this definition (one of kPageTemplates): the set
// was absent or rendering failed.
std::int64_t TemplateErrors(std::string_view name);

}  // namespace server
