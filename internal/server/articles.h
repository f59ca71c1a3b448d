#pragma once

#include <boost/asio/awaitable.hpp>

#include "http/message.h"
#include "server/site.h"

namespace server {

// Private to this module (only its route table uses them), so named as file-local functions are.
// NOLINTBEGIN(readability-identifier-naming)

// "/": today's articles, newest first.
boost::asio::awaitable<http::Response> rootHandler(const Site& site, http::Request& request);

// "/{id:[0-9]+}/{slug}": one article.
boost::asio::awaitable<http::Response> articleHandler(const Site& site, http::Request& request);

// NOLINTEND(readability-identifier-naming)

}  // namespace server
