#pragma once

#include <string_view>

#include "http/message.h"
#include "http/router.h"
#include "html/value.h"

namespace server {

// Builds the template set from the template directories, printing one line per file found.
// Runs once, before the server starts; a set that fails to build leaves pages unservable but
// does not stop the start.
void LoadTemplates();

// The router of the site: the home page and the article page.
http::Router CreateRoutes();

// Renders the named page definition with its data as an HTML reply; an error reply (500)
// when the template set is absent or rendering fails.
http::Response RenderPage(std::string_view name, const html::Value& data);

}  // namespace server
