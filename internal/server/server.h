#pragma once

#include <expected>
#include <string_view>

#include "html/template_set.h"
#include "http/message.h"
#include "http/router.h"
#include "server/site.h"
#include "template/value.h"

namespace server {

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

}  // namespace server
