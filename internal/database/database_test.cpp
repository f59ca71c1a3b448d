/*
 * Tests the password quoting without a server, and both article reads against real tables. In the
 * Articles fixture a test creates the table, inserts rows and reads them back through ForDay or
 * ById, which make a pool for the session zone asked for and run the coroutine to its end. The
 * process's zone is fixed, so that the day's bounds can be checked while the session zone varies
 * against it. Tests that create the table in a loop drop it at the end of a round, since the next
 * round creates it again.
 */
#include "database/database.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

#include "database/articles.h"
#include "pg/testing.h"
#include "sanitize/sanitize.h"

namespace database {
namespace {

using namespace std::chrono;
using model::DisplayArticle;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

TEST(ConnectionString, QuotesAndEscapesThePassword) {
  // The last case mixes both escapes: one backslash and two quotes become six characters, while
  // the spaces and the equals sign need no escape inside the quotes.
  const struct {
    std::string_view password;
    std::string_view written;
  } cases[] = {
      {"", "''"},
      {"tajna", "'tajna'"},
      {"it's", R"('it\'s')"},
      {R"(back\slash)", R"('back\\slash')"},
      {R"(\'' = x)", R"('\\\'\' = x')"},
  };
  for (const auto& c : cases) {
    const std::string conninfo = ConnectionString(c.password);
    EXPECT_EQ(conninfo, fmt::format("host=127.0.0.1 port=5432 user=pelmora password={} "
                                    "dbname=ziredizazo sslmode=disable",
                                    c.written));
    // libpq reads the password back unchanged.
    char* failure = nullptr;
    // PQconninfoParse returns an array that must be freed with PQconninfoFree, or null with the
    // reason in `failure`.
    const std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(
        PQconninfoParse(conninfo.c_str(), &failure), PQconninfoFree);
    ASSERT_TRUE(options) << failure;
    // The array has no length: an entry with a null keyword ends it.
    for (auto* option = options.get(); option->keyword; ++option) {
      if (std::string_view(option->keyword) == "password") {
        EXPECT_EQ(option->val, c.password);
      }
    }
  }
}

TEST(Connect, DoesNoIo) {
  // The settings are never checked here; a server outage shows on the first statement.
  EXPECT_TRUE(Connect(ProcessPool(nullptr)));
}

// Articles in a scratch schema of the test database, read by the process in Europe/Sarajevo.
class Articles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before a test calls local() or reads a day, as both go through the C library's
    // zone; tzset makes it take up the new TZ.
    setenv("TZ", "Europe/Sarajevo", 1);
    tzset();
  }

  // The column type is a parameter so that the same rows can be stored with and without a zone.
  // `other` stands last and the inserts give only seven values, so it stays null; the reads select
  // columns by name and never touch it.
  void CreateTable(std::string_view createdAtType) {
    scratch_.Execute(fmt::format(
        "create table articles (id int8, title text, content text, slug text, original_url text,"
        " source_id int8, created_at {}, other text)",
        createdAtType));
  }

  // The arguments are pasted into the SQL as they are, so neither may contain a single quote. The
  // server works out source_id from the id: 12 gives 0 and 9 gives 1. The default content has 17
  // characters, enough for the listing's limit of more than 10.
  void Insert(int64_t id, std::string_view createdAt,
              std::string_view content = "dugi tekst članka") {
    scratch_.Execute(
        fmt::format("insert into articles values ({0}, 'Naslov {0}', '{1}', 'clanak-{0}', "
                    "'https://klix.ba/{0}',"
                    " {0} % 2, '{2}')",
                    id, content, createdAt));
  }

  std::expected<std::vector<DisplayArticle>, Error> ForDay(system_clock::time_point day,
                                                           std::string_view sessionZone = "UTC") {
    // A new pool for each call, so that its connections start in the zone asked for.
    pg::Pool pool(scratch_.Conninfo(sessionZone), {});
    return pg::test::RunToEnd(
        [](pg::Pool& pool, system_clock::time_point day)
            -> boost::asio::awaitable<std::expected<std::vector<DisplayArticle>, Error>> {
          Handle handle(pool);
          auto listing = co_await ArticlesForDay(handle, day);
          if (!listing) co_return std::unexpected(listing.error());
          // Only the articles leave the coroutine. Their content can still be read after the
          // listing and the pool are gone, because the deferred markup was given the owner of the
          // rows.
          co_return std::move(listing->articles);
        }(pool, day));
  }

  // The slug is taken by value and moved into the coroutine's own parameter: ArticleByID gets only
  // a view of it, which must stay valid until the statement has ended.
  std::expected<DisplayArticle, Error> ById(int64_t id, std::string slug,
                                            std::string_view sessionZone = "UTC") {
    pg::Pool pool(scratch_.Conninfo(sessionZone), {});
    return pg::test::RunToEnd(
        [](pg::Pool& pool, int64_t id,
           std::string slug) -> boost::asio::awaitable<std::expected<DisplayArticle, Error>> {
          Handle handle(pool);
          co_return co_await ArticleByID(handle, id, slug);
        }(pool, id, std::move(slug)));
  }

  static std::vector<int64_t> Ids(const std::vector<DisplayArticle>& articles) {
    std::vector<int64_t> ids;
    for (const auto& article : articles) ids.push_back(article.ID);
    return ids;
  }

  // GoogleTest builds a new fixture for each test, so tests do not share this object; within one
  // test the table stays until it is dropped.
  pg::test::Scratch scratch_;
};

// A reading of the process's local clock.
system_clock::time_point local(int year, int month, int day, int hour) {
  // tm counts years from 1900 and months from 0, so March 2025 is 125 and 2. With tm_isdst at -1
  // mktime decides about summer time itself: noon on 30 March 2025 is 10:00 UTC.
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_isdst = -1;
  return system_clock::from_time_t(std::mktime(&local));
}

// 30 March 2025 is a 23-hour day in Sarajevo: clocks go from +01 to +02 at 02:00.
TEST_F(Articles, TheDayRunsFromLocalMidnightToTheNextWhateverTheServersZone) {
  // The offsets in the literals count for timestamptz and are ignored for timestamp, yet the same
  // rows must come back. Adding 24 hours to midnight instead of a calendar day would end the day
  // at 01:00+02 on the 31st and let row 3 in.
  for (const std::string_view type : {"timestamptz", "timestamp"}) {
    CreateTable(type);
    Insert(1, "2025-03-30 00:00:00+01");         // midnight today: in
    Insert(2, "2025-03-29 23:59:59.999999+01");  // yesterday: out
    Insert(3, "2025-03-31 00:00:00+02");         // midnight tomorrow: out
    Insert(4, "2025-03-30 23:59:59.999999+02");  // in
    Insert(5, "2025-03-29 12:00:00+01");         // yesterday: out
    // Zones behind and ahead of the process's: bounds read in the session's zone would move the
    // day and change the rows found.
    for (const std::string_view zone : {"UTC", "America/Los_Angeles", "Asia/Tokyo"}) {
      const auto articles = ForDay(local(2025, 3, 30, 12), zone);
      ASSERT_TRUE(articles) << articles.error().message;
      EXPECT_THAT(Ids(*articles), ElementsAre(4, 1)) << type << " read in " << zone;
    }
    scratch_.Execute("drop table articles");
  }
}

TEST_F(Articles, ListingOrdersByIdAndSkipsShortContent) {
  CreateTable("timestamptz");
  // Higher ids get earlier times here, so an order by time would give 9 first and fail the check
  // below.
  Insert(9, "2025-03-30 09:00:00+02", "kratak tekst");
  Insert(10, "2025-03-30 08:00:00+02", "čćšžđčćšžđč");  // 11 characters, 22 bytes: in
  Insert(11, "2025-03-30 07:00:00+02", "čćšžđčćšžđ");   // 10 characters: out
  // Eleven characters with the line breaks counted, just over the limit.
  Insert(12, "2025-03-30 06:00:00+02", "a\nb\r\nc\n\nd e");
  const auto articles = ForDay(local(2025, 3, 30, 23), "Asia/Kolkata");
  ASSERT_TRUE(articles) << articles.error().message;
  EXPECT_THAT(Ids(*articles), ElementsAre(12, 10, 9));

  // Plain text passes through the listing unchanged.
  const DisplayArticle& first = articles->front();
  EXPECT_EQ(first.Title, "Naslov 12");
  EXPECT_EQ(first.Content.Str(), "a\nb\r\nc\n\nd e");
  EXPECT_EQ(first.Slug, "clanak-12");
  EXPECT_EQ(first.OriginalUrl, "https://klix.ba/12");
  EXPECT_EQ(first.SourceId, 0);
  EXPECT_EQ(first.SourceName, "starenovine");
  // 06:00+02 is 04:00 UTC, and the session's offset of 5:30 makes the label read 09:30.
  EXPECT_EQ(first.CreatedAt.instant, sys_days(2025y / March / 30) + 4h);
  EXPECT_EQ(first.CreatedAt.offset, 5h + 30min);
  EXPECT_EQ(first.FormatedCreatedAt, "03.30.2025. 09:30:00");
  EXPECT_EQ((*articles)[1].Content.Str(), "čćšžđčćšžđč");
  EXPECT_EQ((*articles)[2].SourceName, "klix");
}

TEST_F(Articles, AnEmptyDayIsAnEmptyList) {
  CreateTable("timestamptz");
  Insert(1, "2025-03-30 12:00:00+02");
  // Midnight itself already belongs to the new day, so the row from the 30th is out. No rows is a
  // success here, whereas the lookup reports it as an error.
  const auto articles = ForDay(local(2025, 3, 31, 0));
  ASSERT_TRUE(articles) << articles.error().message;
  EXPECT_THAT(*articles, IsEmpty());
}

TEST_F(Articles, TimesAreShownInTheirColumnsZone) {
  const struct {
    std::string_view type;
    sys_time<nanoseconds> instant;
    seconds offset;
    tmpl::Location::Kind location;
    std::string_view label;
  } cases[] = {
      // With zone: the instant, shown in the session's zone, which has no name.
      {"timestamptz", sys_days(2020y / March / 15) + 13h + 5min + 9s, 5h + 30min,
       tmpl::Location::Kind::kFixed, "03.15.2020. 18:35:09"},
      // Without zone: the wall-clock reading, taken as UTC.
      {"timestamp", sys_days(2020y / March / 15) + 14h + 5min + 9s, 0s, tmpl::Location::Kind::kUtc,
       "03.15.2020. 14:05:09"},
  };
  for (const auto& c : cases) {
    CreateTable(c.type);
    // With a zone this is 13:05:09.5 UTC, shown as 18:35:09 at +5:30; without one the +01 is
    // dropped and 14:05:09.5 is kept. The half second shows in the instant but not in the label.
    Insert(1, "2020-03-15 14:05:09.5+01");
    // Ages are relative to the server's now(), hence SQL expressions instead of Insert. Ninety
    // minutes must show as 1 hour, not be rounded up to 2, and the half hour to spare keeps a slow
    // run from changing the label.
    scratch_.Execute(
        "insert into articles select 2, 'x', 'y', 'sada', 'u', 1,"
        " now() - interval '90 minutes'");
    scratch_.Execute(
        "insert into articles select 3, 'x', 'y', 'sada', 'u', 1, now() - interval '5 minutes'");
    const auto old = ById(1, "clanak-1", "Asia/Kolkata");
    ASSERT_TRUE(old) << old.error().message;
    EXPECT_EQ(old->CreatedAt.instant, c.instant + 500ms) << c.type;
    EXPECT_EQ(old->CreatedAt.offset, c.offset) << c.type;
    EXPECT_EQ(old->CreatedAt.location, c.location) << c.type;
    EXPECT_EQ(old->FormatedCreatedAt, c.label) << c.type;
    // Recent ones, stored by the server's clock. A `timestamp` column keeps the session's wall
    // clock, which the reading takes as UTC: so the session runs in UTC here.
    EXPECT_EQ(ById(2, "sada", "UTC")->FormatedCreatedAt, "Prije 1 sati.") << c.type;
    EXPECT_EQ(ById(3, "sada", "UTC")->FormatedCreatedAt, "Prije 5 minuta.") << c.type;
    scratch_.Execute("drop table articles");
  }
}

TEST_F(Articles, LookupFindsAnyAgeAndLengthAndAddsBreaks) {
  CreateTable("timestamptz");
  Insert(7, "2001-01-01 00:00:00+00");
  // The C++ literal passes the backslashes on, and the server turns them into real line breaks
  // because of the E prefix.
  scratch_.Execute(
      "update articles set content = E'prvi\\r\\ndrugi\\ntreći\\n\\n', source_id = 1 where id = 7");
  const auto article = ById(7, "clanak-7");
  ASSERT_TRUE(article) << article.error().message;
  EXPECT_EQ(article->ID, 7);
  EXPECT_EQ(article->Title, "Naslov 7");
  // The break goes in before the line feed, so a carriage return stays in front of it, and the two
  // line feeds at the end give two breaks. The description below turns breaks into single spaces
  // and has none at its end.
  EXPECT_EQ(article->Content.Str(), "prvi\r<br>\ndrugi<br>\ntreći<br>\n<br>\n");
  EXPECT_EQ(article->Slug, "clanak-7");
  EXPECT_EQ(article->OriginalUrl, "https://klix.ba/7");
  EXPECT_EQ(article->SourceId, 1);
  EXPECT_EQ(article->SourceName, "klix");
  EXPECT_EQ(article->FormatedCreatedAt, "01.01.2001. 00:00:00");
  EXPECT_EQ(article->Description.Str(), "prvi drugi treći");

  // Six characters would keep this row out of a listing; the lookup's statement has no condition
  // on length.
  Insert(8, "2001-01-01 00:00:00+00", "kratko");
  EXPECT_EQ(ById(8, "clanak-8")->Content.Str(), "kratko");
}

// Stored content comes from outside sites: both reads rebuild it from harmless markup.
TEST_F(Articles, ContentIsSanitizedByBothReads) {
  CreateTable("timestamptz");
  Insert(1, "2025-03-30 09:00:00+02",
         "<p onclick=\"x()\">Vijest</p><script>alert(1)</script>\n<a href=\"javascript:x\">y</a>");
  const auto listed = ForDay(local(2025, 3, 30, 12));
  ASSERT_TRUE(listed) << listed.error().message;
  ASSERT_EQ(listed->size(), 1U);
  // The script goes together with its text, while the link loses its tag and keeps its "y". The
  // lookup's result differs only in the break before the line feed.
  EXPECT_EQ(listed->front().Content.Str(), "<p>Vijest</p>\ny");
  const auto article = ById(1, "clanak-1");
  ASSERT_TRUE(article) << article.error().message;
  EXPECT_EQ(article->Content.Str(), "<p>Vijest</p><br>\ny");
  EXPECT_EQ(article->Description.Str(), "Vijest y");
}

// Content nested too deep for the parser, which the sanitizer counts each time it works it out
// (a thread's later reads find it remembered): the lookup sanitizes nothing until the content or
// the description is read, and then once for both, whichever thread reads them.
TEST_F(Articles, LookupSanitizesOnlyWhenReadAndOnce) {
  CreateTable("timestamptz");
  std::string nested;
  for (int i = 0; i < 600; ++i) nested += "<blockquote>";
  Insert(1, "2025-03-30 09:00:00+02", "Vijest <b>dana</b> " + nested + "kraj");
  // The checks compare against this starting value, since other reads in the same process may
  // already have raised the count.
  const std::uint64_t before = sanitize::RefusedCount();
  const auto article = ById(1, "clanak-1");
  ASSERT_TRUE(article) << article.error().message;
  EXPECT_EQ(article->Title, "Naslov 1");
  EXPECT_EQ(sanitize::RefusedCount(), before);

  // Refused content is kept as escaped text, so its tags show up in the description as plain
  // characters. Reading the description works out the content too, which is the one step counted.
  EXPECT_EQ(article->Description.Str(), "Vijest <b>dana</b>…");
  EXPECT_EQ(sanitize::RefusedCount(), before + 1);
  std::string content;
  // On this thread an unchanged count could come from the sanitizer's own memory of the text. A
  // new thread has no such memory, so the count stays the same only if the article keeps the
  // result. The join comes before `content` is read.
  std::thread([&] { content = article->Content.Str(); }).join();
  EXPECT_THAT(content, StartsWith("Vijest &lt;b&gt;dana&lt;/b&gt; &lt;blockquote&gt;"));
  EXPECT_EQ(sanitize::RefusedCount(), before + 1);
}

TEST_F(Articles, LookupWithoutMatchingRowFails) {
  CreateTable("timestamptz");
  Insert(7, "2025-03-30 12:00:00+02");
  // Id and slug must both match: the cases pair a right id with a wrong or empty slug, and the
  // right slug with wrong ids.
  for (const auto& [id, slug] : {std::pair<int64_t, std::string>{7, "clanak-8"},
                                 {8, "clanak-7"},
                                 {-1, "clanak-7"},
                                 {7, ""}}) {
    const auto article = ById(id, slug);
    ASSERT_FALSE(article) << id << "/" << slug;
    EXPECT_EQ(article.error().message, "sql: no rows in result set");
  }
}

TEST_F(Articles, ANullFailsWithAnErrorNamingTheColumn) {
  const struct {
    std::string_view column;
    int index;
    std::string_view wanted;
    bool listed;  // the listing's condition still selects the row
  } cases[] = {
      {"id", 0, "an integer", true},           {"title", 1, "a text", true},
      {"content", 2, "a text", false},         {"slug", 3, "a text", true},
      {"original_url", 4, "a text", true},     {"source_id", 5, "an integer", true},
      {"created_at", 6, "a timestamp", false},
  };
  for (const auto& c : cases) {
    CreateTable("timestamptz");
    Insert(1, "2025-03-30 10:00:00+02");
    Insert(2, "2025-03-30 11:00:00+02");
    Insert(3, "2025-03-30 12:00:00+02");
    // The middle row: reading stops part-way, and that is an error, not a shorter list.
    scratch_.Execute(fmt::format("update articles set {} = null where id = 2", c.column));
    // Both statements select the same columns in the same order, so one message, with the index
    // counted from 0, serves for the listing and the lookup.
    const std::string message =
        fmt::format("cannot read column \"{}\" (index {}): NULL where {} is needed", c.column,
                    c.index, c.wanted);
    const auto articles = ForDay(local(2025, 3, 30, 12));
    // Comparing a null, or its length, gives null, which the where clause treats as no match. A
    // null content or created_at therefore drops row 2 on the server, and the listing succeeds
    // with 3 and 1.
    if (c.listed) {
      ASSERT_FALSE(articles) << c.column;
      EXPECT_EQ(articles.error().message, message);
    } else {
      ASSERT_TRUE(articles) << articles.error().message;
      EXPECT_THAT(Ids(*articles), ElementsAre(3, 1)) << c.column;
    }
    // A null id or slug cannot equal the parameter, so the lookup would find no row and never come
    // to read the null.
    if (c.column != "id" && c.column != "slug") {
      const auto article = ById(2, "clanak-2");
      ASSERT_FALSE(article) << c.column;
      EXPECT_EQ(article.error().message, message);
    }
    scratch_.Execute("drop table articles");
  }
}

TEST_F(Articles, MissingTableIsTheServersError) {
  // No table was created in this test, so the server refuses the statement, and its own text must
  // come through as the error.
  const auto articles = ForDay(local(2025, 3, 30, 12));
  ASSERT_FALSE(articles);
  EXPECT_THAT(articles.error().message, StartsWith("ERROR:  relation \"articles\" does not exist"));
}

TEST(ArticleStore, ServerNotListeningFailsAtTheFirstStatement) {
  // Nothing is expected to listen on port 1. Making the pool and the handle still succeeds, and
  // the refusal appears only when a statement needs a connection.
  pg::Pool pool("host=127.0.0.1 port=1 user=pelmora dbname=ziredizazo_test sslmode=disable", {});
  const auto [listing, lookup] =
      pg::test::RunToEnd([](pg::Pool& pool) -> boost::asio::awaitable<std::pair<Error, Error>> {
        Handle handle(pool);
        const auto listing = co_await ArticlesForDay(handle, system_clock::now());
        // The handle is used again after its first statement failed: the second must report the
        // same refusal.
        const auto lookup = co_await ArticleByID(handle, 1, "x");
        co_return std::pair(listing.error(), lookup.error());
      }(pool));
  const Error refused{
      "connection to server at \"127.0.0.1\", port 1 failed: Connection refused\n"
      "\tIs the server running on that host and accepting TCP/IP connections?"};
  EXPECT_EQ(listing, refused);
  EXPECT_EQ(lookup, refused);
}

}  // namespace
}  // namespace database
