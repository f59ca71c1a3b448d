#include "database/articles.h"

#include <fmt/format.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "sanitize/sanitize.h"

namespace database {
namespace {

namespace asio = boost::asio;

// Local midnight at the start of the calendar date `daysLater` days after the local `date`
// (mktime normalises the day after the last of a month, and a midnight that a clock change
// skips), with its UTC offset.
std::string localMidnight(const std::tm& date, int daysLater) {
  std::tm midnight{};
  midnight.tm_year = date.tm_year;
  midnight.tm_mon = date.tm_mon;
  midnight.tm_mday = date.tm_mday + daysLater;
  midnight.tm_isdst = -1;
  std::mktime(&midnight);
  const long offset = std::labs(midnight.tm_gmtoff);
  std::string text = fmt::format(
      "{:04}-{:02}-{:02} {:02}:{:02}:{:02}{}{:02}:{:02}", midnight.tm_year + 1900,
      midnight.tm_mon + 1, midnight.tm_mday, midnight.tm_hour, midnight.tm_min, midnight.tm_sec,
      midnight.tm_gmtoff < 0 ? '-' : '+', offset / 3600, offset / 60 % 60);
  if (offset % 60 != 0) text += fmt::format(":{:02}", offset % 60);
  return text;
}

// The bounds of the local day as instants with their offsets: for a timestamptz column the
// server's own time zone then plays no part, and for a timestamp column it ignores the offset
// and compares the wall-clock readings.
std::vector<std::string> dayBounds(std::chrono::system_clock::time_point day) {
  const std::time_t time = std::chrono::system_clock::to_time_t(day);
  std::tm local{};
  localtime_r(&time, &local);
  return {localMidnight(local, 0), localMidnight(local, 1)};
}

// Article content comes from outside news sites: it is rebuilt from harmless markup before it
// becomes trusted markup.
using ContentSanitizer = tmpl::Markup::Maker;

using Now = std::chrono::sys_time<std::chrono::nanoseconds>;

// The moment a statement's rows are read: every age label of one page is taken at it, so that
// two labels of the page cannot disagree across a minute's end.
Now readingTime() {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

// One row of either statement, its display fields worked out at `now`.
std::expected<model::DisplayArticle, Error> readArticle(const pg::Result& rows, int row, Now now,
                                                        ContentSanitizer sanitizeContent) {
  model::DisplayArticle article;
  std::optional<Error> failure;
  const auto take = [&failure](auto cell, auto& field) {
    if (failure) return;
    if (cell) {
      field = std::move(*cell);
    } else {
      failure = std::move(cell.error());
    }
  };
  std::string_view content;
  pg::Timestamp createdAt;
  take(rows.Int64(row, 0), article.ID);
  take(rows.Text(row, 1), article.Title);
  take(rows.TextView(row, 2), content);
  take(rows.Text(row, 3), article.Slug);
  take(rows.Text(row, 4), article.OriginalUrl);
  take(rows.Int64(row, 5), article.SourceId);
  take(rows.Time(row, 6), createdAt);
  if (failure) return std::unexpected(std::move(*failure));

  // Sanitized only if the page prints it (the home page's templates usually do not), and read
  // in place from the rows, which it keeps.
  article.Content = tmpl::Markup::Deferred(rows.Owner(), content, sanitizeContent);
  // As the language's database driver gives them: a time with zone in a zone without a name fixed
  // at the session's offset, one without in UTC.
  article.CreatedAt = tmpl::Time{
      .instant = createdAt.instant,
      .offset = createdAt.offset,
      .location = createdAt.zoned ? tmpl::Location::Kind::kFixed : tmpl::Location::Kind::kUtc};
  article.FormatedCreatedAt = model::AgeLabel(article.CreatedAt, now);
  article.SourceName = model::SourceName(article.SourceId);
  return article;
}

std::vector<std::string> lookupParams(int64_t id, std::string_view slug) {
  return {std::to_string(id), std::string(slug)};
}

}  // namespace

asio::awaitable<std::expected<Listing, Error>> ArticlesForDay(
    Handle& handle, std::chrono::system_clock::time_point day) {
  const auto rows = co_await handle.Execute(kArticlesForDay, dayBounds(day));
  if (!rows) co_return std::unexpected(rows.error());
  Listing listing{.articles = {}, .rows = rows->Owner()};
  listing.articles.reserve(rows->Rows());
  const Now now = readingTime();
  for (int row = 0; row < rows->Rows(); ++row) {
    auto article = readArticle(*rows, row, now, sanitize::ArticleContent);
    if (!article) co_return std::unexpected(std::move(article.error()));
    listing.articles.push_back(std::move(*article));
  }
  co_return listing;
}

asio::awaitable<std::expected<model::DisplayArticle, Error>> ArticleByID(Handle& handle, int64_t id,
                                                                         std::string_view slug) {
  const auto rows = co_await handle.Execute(kArticleById, lookupParams(id, slug));
  if (!rows) co_return std::unexpected(rows.error());
  if (rows->Rows() == 0) co_return std::unexpected(Error{"sql: no rows in result set"});
  auto article = readArticle(*rows, 0, readingTime(), sanitize::ArticleContentWithBreaks);
  if (!article) co_return std::unexpected(std::move(article.error()));
  // Sanitizes the content, once for both, only if the page reads either.
  article->Description = model::DeferredDescription(article->Content);
  co_return std::move(*article);
}

}  // namespace database
