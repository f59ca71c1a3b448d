#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>
#include <vector>

#include "database/database.h"
#include "model/model.h"

namespace database {

// A day's articles, and the rows they were read from: concurrent listings may share one
// statement's rows (`rows` is then the same), each with its own age labels.
struct Listing {
  std::vector<model::DisplayArticle> articles;
  std::shared_ptr<const void> rows;
};

// The articles stored during the process's local calendar day of `day` (from its midnight,
// inclusive, to the next midnight, exclusive) whose content is longer than 10 characters, newest
// id first, their content rebuilt from harmless markup. A row that cannot be read fails the
// whole listing.
boost::asio::awaitable<std::expected<Listing, Error>> ArticlesForDay(
    Handle& handle, std::chrono::system_clock::time_point day);

// The article with this id and slug, its content rebuilt from harmless markup and its line feeds
// turned into "<br>" breaks. Without such a row the error is "sql: no rows in result set".
boost::asio::awaitable<std::expected<model::DisplayArticle, Error>> ArticleByID(
    Handle& handle, int64_t id, std::string_view slug);

}  // namespace database
