/*
 * Runs the page handlers against a scratch database and a small in-memory template set, and checks
 * the bodies and statuses they return. The fixture spawns requests as coroutines on one io_context
 * and collects the replies by index. A sequence behind the `articles` view counts reads, so a test
 * can compare the count before and after a burst. The last test calls RenderPage directly with a
 * Site that holds an error in place of templates.
 */
#include "server/server.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <vector>

#include "pg/session.h"
#include "pg/testing.h"
#include "server/articles.h"

namespace server {
namespace {

namespace asio = boost::asio;
using ::testing::StartsWith;

const tmpl::SourceFile kPages{
    "pages.html",
    "{{define \"homeHTML\"}}{{range .articles}}{{.ID}} {{.SourceName}};{{end}}{{end}}"
    "{{define \"articleHTML\"}}{{.title}}: {{.article.Content}}{{end}}"};

// The site against a scratch schema of the test database, whose `articles` counts how often a
// statement reads it.
class SiteTest : public ::testing::Test {
 protected:
  // Relies on the member order below: the pool needs the scratch connection string, and the site
  // needs the pool.
  SiteTest()
      : pool_(scratch_.Conninfo(), {}), site_{html::TemplateSet::Parse({&kPages, 1}), pool_} {
    scratch_.Execute(
        "create table stored (id int8, title text, content text, slug text, original_url text,"
        " source_id int8, created_at timestamptz)");
    scratch_.Execute("create sequence reads");
    // The joined subselect calls nextval when the view is read, which is what moves the counter.
    scratch_.Execute(
        "create view articles as select stored.* from stored, (select nextval('reads')) r");
    scratch_.Execute(
        "insert into stored values (1, 'Prvi', 'jedan\ndva', 'prvi', 'https://klix.ba/1', 1, "
        "now()),"
        " (2, 'Drugi', 'dugi tekst članka', 'drugi', 'https://klix.ba/2', 2, now())");
  }

  // Serves `count` requests at once on one io_context.
  std::vector<http::Response> AtOnce(bool home, int count, std::string id = "",
                                     std::string slug = "") {
    // One thread runs all the coroutines, so they interleave only where they suspend and
    // `responses` needs no lock.
    asio::io_context context;
    std::vector<http::Response> responses(count);
    for (int i = 0; i < count; ++i) {
      // The lambda borrows the locals by reference, which holds because run() below returns only
      // when the spawned work is done; `i` is copied since the loop changes it.
      asio::co_spawn(
          context,
          [&, i]() -> asio::awaitable<void> {
            http::Request request;
            request.vars = {{"id", id}, {"slug", slug}};
            if (home) {
              responses[i] = co_await rootHandler(site_, request);
            } else {
              responses[i] = co_await articleHandler(site_, request);
            }
          },
          asio::detached);
    }
    context.run();
    return responses;
  }

  std::int64_t Reads() {
    // A fresh sequence already shows last_value 1 with is_called false, and the first nextval
    // leaves it at 1 with is_called true; the case tells 0 reads from 1.
    const auto result = pg::test::RunToEnd(pg::Session(pool_).Execute(
        {.name = {}, .sql = "select case when is_called then last_value else 0 end from reads"},
        {}));
    EXPECT_TRUE(result) << result.error().message;
    // A failed query has already been reported above; -1 is no possible count.
    return result ? result->Int64(0, 0).value_or(-1) : -1;
  }

  pg::test::Scratch scratch_;
  pg::Pool pool_;
  Site site_;
};

TEST_F(SiteTest, PagesAreMadeFromTheSitesTemplatesAndDatabase) {
  EXPECT_EQ(AtOnce(true, 1)[0].body, "2 starenovine;");
  EXPECT_EQ(AtOnce(false, 1, "1", "prvi")[0].body, "Prvi: jedan<br>\ndva");
  // Article 1 exists, but "drugi" is the slug of article 2: an id with another article's slug is
  // not found.
  const http::Response missing = AtOnce(false, 1, "1", "drugi")[0];
  EXPECT_EQ(missing.status, 404u);
  EXPECT_EQ(missing.body, "sql: no rows in result set\n");
}

// A burst of readers of the home page costs the database one listing at a time, not one each.
TEST_F(SiteTest, ConcurrentHomePagesShareTheirListing) {
  const std::int64_t before = Reads();
  for (const http::Response& response : AtOnce(true, 40)) {
    EXPECT_EQ(response.body, "2 starenovine;");
  }
  const std::int64_t after = Reads();
  EXPECT_EQ(after - before, 1) << before << " " << after;
}

TEST_F(SiteTest, WithoutTemplatesEveryPageSaysWhy) {
  const Site broken{std::unexpected(tmpl::Error{"no template files in web/tpl or web/data"}),
                    pool_};
  // The counters outlive a test, so the home page is checked by its increase. The article check
  // below expects a plain 0, which holds only while nothing earlier in the process has failed to
  // render that page.
  const std::int64_t errorsBefore = TemplateErrors("homeHTML");
  const http::Response reply = RenderPage(broken, "homeHTML", tmpl::Value());
  EXPECT_EQ(reply.status, 500u);
  EXPECT_EQ(reply.body,
            "the page templates failed to load: no template files in web/tpl or web/data\n");
  EXPECT_EQ(TemplateErrors("homeHTML"), errorsBefore + 1);
  EXPECT_EQ(TemplateErrors("articleHTML"), 0);
}

}  // namespace
}  // namespace server
