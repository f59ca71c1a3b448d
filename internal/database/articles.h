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
#include "pg/statement.h"

namespace database {

// The statements of the two pages, named so that the pool prepares each once per connection, and
// shared by concurrent requests that ask the same.
inline constexpr pg::Statement kArticlesForDay{
    .name = "articles_for_day",
    .sql =
        "select id,title, content, slug, original_url, source_id, created_at from articles "
        "where created_at >= $1 and created_at < $2 and LENGTH(content) > 10 order by id desc;",
    .shared = true};

inline constexpr pg::Statement kArticleById{
    .name = "article_by_id",
    .sql =
        "select id,title, content, slug, original_url, source_id, created_at from articles "
        "where id = $1 and slug = $2;",
    .shared = true};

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
// turned into "<br>" breaks, and its description; both are worked out when first read. Without
// such a row the error is "sql: no rows in result set".
boost::asio::awaitable<std::expected<model::DisplayArticle, Error>> ArticleByID(
    Handle& handle, int64_t id, std::string_view slug);

}  // namespace database
