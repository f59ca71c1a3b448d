#include "server/articles.h"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <string_view>

#include "database/articles.h"
#include "database/database.h"
#include "html/value.h"
#include "model/model.h"
#include "server/server.h"

namespace server {
namespace {

html::Value articleValue(const model::DisplayArticle& article) {
  return html::Value(html::Record{
      {"ID", html::Value(article.ID)},
      {"Title", html::Value(article.Title)},
      {"Content", html::Value(article.Content)},
      {"Slug", html::Value(article.Slug)},
      {"OriginalUrl", html::Value(article.OriginalUrl)},
      {"SourceId", html::Value(article.SourceId)},
      {"CreatedAt", html::Value(article.CreatedAt)},
      {"FormatedCreatedAt", html::Value(article.FormatedCreatedAt)},
      {"SourceName", html::Value(article.SourceName)},
  });
}

// The route admits digits only, so the one failure left is a number too large for 64 bits; it
// becomes an id no article has.
std::int64_t articleID(std::string_view digits) {
  std::int64_t id = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  if (ec != std::errc() || end != digits.data() + digits.size()) return -1;
  return id;
}

}  // namespace

boost::asio::awaitable<http::Response> rootHandler(http::Request&) {
  auto handle = database::Connect();
  if (!handle) co_return http::ErrorReply(handle.error().message, 500);
  auto articles = co_await database::ArticlesForDay(*handle, std::chrono::system_clock::now());
  if (!articles) co_return http::ErrorReply(articles.error().message, 500);

  html::List list;
  list.reserve(articles->size());
  for (const model::DisplayArticle& article : *articles) list.push_back(articleValue(article));
  co_return RenderPage("homeHTML", html::Value(html::Map{
                                       {"title", html::Value("Pocetna")},
                                       {"articles", html::Value(std::move(list))},
                                   }));
}

boost::asio::awaitable<http::Response> articleHandler(http::Request& request) {
  auto handle = database::Connect();
  if (!handle) co_return http::ErrorReply(handle.error().message, 500);
  auto article =
      co_await database::ArticleByID(*handle, articleID(request.Var("id")), request.Var("slug"));
  if (!article) co_return http::ErrorReply(article.error().message, 404);

  co_return RenderPage("articleHTML", html::Value(html::Map{
                                          {"title", html::Value(article->Title)},
                                          {"article", articleValue(*article)},
                                      }));
}

}  // namespace server
