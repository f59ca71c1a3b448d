#include "server/articles.h"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/articles.h"
#include "database/database.h"
#include "model/model.h"
#include "server/server.h"
#include "template/value.h"

namespace server {
namespace {

// Moves the record's texts into the page data, so an article's content is not copied again.
tmpl::Value articleValue(model::DisplayArticle&& article) {
  std::vector<tmpl::Record::Field> fields;
  fields.reserve(10);
  fields.emplace_back("ID", article.ID);
  fields.emplace_back("Title", std::move(article.Title));
  fields.emplace_back("Content", std::move(article.Content));
  fields.emplace_back("Slug", std::move(article.Slug));
  fields.emplace_back("OriginalUrl", std::move(article.OriginalUrl));
  fields.emplace_back("SourceId", article.SourceId);
  fields.emplace_back("CreatedAt", article.CreatedAt);
  fields.emplace_back("FormatedCreatedAt", std::move(article.FormatedCreatedAt));
  fields.emplace_back("SourceName", std::move(article.SourceName));
  fields.emplace_back("Description", std::move(article.Description));
  return tmpl::Value(tmpl::Record(std::move(fields)));
}

// The home page a thread made last, and what it was made from.
struct LastHomePage {
  const Site* site = nullptr;
  std::weak_ptr<const void> rows;  // keeps its identity, not the rows themselves
  std::vector<std::string> labels;
  http::Response response;

  bool Made(const Site& from, const std::shared_ptr<const void>& fromRows,
            const std::vector<std::string>& withLabels) const {
    const bool sameRows = !rows.owner_before(fromRows) && !fromRows.owner_before(rows);
    return site == &from && sameRows && labels == withLabels;
  }
};

// The route admits digits only, so the one failure left is a number too large for 64 bits; it
// becomes an id no article has.
std::int64_t articleID(std::string_view digits) {
  std::int64_t id = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  if (ec != std::errc() || end != digits.data() + digits.size()) return -1;
  return id;
}

}  // namespace

boost::asio::awaitable<http::Response> rootHandler(const Site& site, http::Request&) {
  auto handle = database::Connect(site.pool);
  if (!handle) co_return http::ErrorReply(handle.error().message, 500);
  auto listing = co_await database::ArticlesForDay(*handle, std::chrono::system_clock::now());
  if (!listing) co_return http::ErrorReply(listing.error().message, 500);

  // Concurrent home pages share their rows; a page is made of its rows and its age labels alone,
  // so one made from the same rows with the same labels is this page.
  thread_local LastHomePage last;
  std::vector<std::string> labels;
  labels.reserve(listing->articles.size());
  for (const model::DisplayArticle& article : listing->articles) {
    labels.push_back(article.FormatedCreatedAt);
  }
  if (last.Made(site, listing->rows, labels)) co_return last.response;

  tmpl::List list;
  list.reserve(listing->articles.size());
  for (model::DisplayArticle& article : listing->articles) {
    list.push_back(articleValue(std::move(article)));
  }
  http::Response page = RenderPage(site, kHomeTemplate,
                                   tmpl::Value(tmpl::Map{
                                       {"title", tmpl::Value("Pocetna")},
                                       {"articles", tmpl::Value(std::move(list))},
                                   }));
  last = LastHomePage{&site, listing->rows, std::move(labels), page};
  co_return page;
}

boost::asio::awaitable<http::Response> articleHandler(const Site& site, http::Request& request) {
  auto handle = database::Connect(site.pool);
  if (!handle) co_return http::ErrorReply(handle.error().message, 500);
  auto article =
      co_await database::ArticleByID(*handle, articleID(request.Var("id")), request.Var("slug"));
  if (!article) co_return http::ErrorReply(article.error().message, 404);

  tmpl::Value title(article->Title);
  co_return RenderPage(site, kArticleTemplate,
                       tmpl::Value(tmpl::Map{
                           {"title", std::move(title)},
                           {"article", articleValue(std::move(*article))},
                       }));
}

}  // namespace server
