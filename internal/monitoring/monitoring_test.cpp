/*
 * Checks how the listener's address is parsed and which labels the site's metrics are counted
 * under. The parsing test covers absent, good and refused values, with the exact error text. The
 * metrics test calls the observer methods directly, as a server and a pool would, then looks for
 * whole sample lines in a single scrape.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "database/articles.h"
#include "monitoring/listener.h"
#include "monitoring/site_metrics.h"

namespace monitoring {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;

TEST(MetricsAddress, IsHostAndPortOrNothing) {
  // An error would not compare equal to nullopt, so this also shows that a missing value is
  // accepted.
  EXPECT_EQ(MetricsAddress(nullptr), std::nullopt);
  EXPECT_EQ(MetricsAddress(""), std::nullopt);
  const struct {
    const char* value;
    std::string host;
    std::uint16_t port;
  } good[] = {{"127.0.0.1:9464", "127.0.0.1", 9464}, {"[::1]:1", "::1", 1}};
  for (const auto& c : good) {
    const auto address = MetricsAddress(c.value);
    // Two layers are checked before the dereferences below: no error, and an address present.
    ASSERT_TRUE(address && *address) << c.value;
    EXPECT_EQ((*address)->host, c.host);
    EXPECT_EQ((*address)->port, c.port);
  }
  // "::1:9464" is refused because the host left of the last colon, "::1", has colons but no
  // brackets. The port with a space before it fails because from_chars skips no white space.
  for (const char* bad : {"9464", "127.0.0.1", "127.0.0.1:", ":9464", "127.0.0.1:0",
                          "127.0.0.1:65536", "127.0.0.1:94x", "127.0.0.1: 9464", "::1:9464"}) {
    const auto address = MetricsAddress(bad);
    ASSERT_FALSE(address) << bad;
    EXPECT_EQ(address.error().message,
              "NEWSFRONT_METRICS=\"" + std::string(bad) + "\": want host:port, as 127.0.0.1:9464");
  }
}

// The labels a request or a statement is counted under.
TEST(SiteMetrics, CountsUnderBoundedLabels) {
  SiteMetrics metrics;
  // Route -1 is a request that matched no route, so its status picks the label: 301 "redirect",
  // 404 "not_found", 400 "other". Route 5 is beyond the named routes, and status 299 is not in the
  // code table; both become "other".
  const struct {
    int route;
    unsigned status;
  } requests[] = {{0, 200},  {0, 200},  {1, 404}, {-1, 301},
                  {-1, 404}, {-1, 400}, {5, 200}, {0, 299}};
  for (const auto& r : requests) {
    // Start and end are paired, so the in-flight gauge must be back at 0 in the scrape.
    metrics.RequestStarted();
    metrics.RequestEnded(http::Request{.route = r.route}, r.status, 2ms);
  }
  metrics.StatementEnded(database::kArticlesForDay, pg::StatementOutcome::kOk, 3, 1ms);
  // Without a running time the run and its waiter are still counted, but the article's duration
  // histogram stays at 0.
  metrics.StatementEnded(database::kArticleById, pg::StatementOutcome::kTimeout, 1, std::nullopt);
  // A statement whose name matches neither page is dropped; the last check of the test looks for
  // its name in the whole scrape.
  metrics.StatementEnded({.name = "else", .sql = "select 1"}, pg::StatementOutcome::kOk, 1, 1ms);
  // The first move has no earlier state and adds one to "opening"; the second takes it away again
  // and adds one to "idle".
  metrics.ConnectionMoved(std::nullopt, pg::ConnectionState::kOpening);
  metrics.ConnectionMoved(pg::ConnectionState::kOpening, pg::ConnectionState::kIdle);
  metrics.Resent(pg::ResendReason::kRecoveryConflict);
  const std::string text = metrics.Scrape();
  // The newline at the end of a sample pins its whole value, so " 1" can't match the start of "
  // 10". The build's version varies, so that sample stops at the opening quote.
  for (const char* sample : {
           "newsfront_http_requests_total{route=\"home\",code=\"200\"} 2\n",
           "newsfront_http_requests_total{route=\"home\",code=\"other\"} 1\n",
           "newsfront_http_requests_total{route=\"article\",code=\"404\"} 1\n",
           "newsfront_http_requests_total{route=\"redirect\",code=\"301\"} 1\n",
           "newsfront_http_requests_total{route=\"not_found\",code=\"404\"} 1\n",
           "newsfront_http_requests_total{route=\"other\",code=\"400\"} 1\n",
           "newsfront_http_requests_total{route=\"other\",code=\"200\"} 1\n",
           "newsfront_http_request_duration_seconds_count{route=\"home\"} 3\n",
           "newsfront_http_requests_in_flight 0\n",
           "newsfront_db_statements_total{statement=\"home\",outcome=\"ok\"} 1\n",
           "newsfront_db_statements_total{statement=\"article\",outcome=\"timeout\"} 1\n",
           "newsfront_db_statement_waiters_total{statement=\"home\"} 3\n",
           "newsfront_db_statement_waiters_total{statement=\"article\"} 1\n",
           "newsfront_db_statement_duration_seconds_count{statement=\"home\"} 1\n",
           "newsfront_db_statement_duration_seconds_count{statement=\"article\"} 0\n",
           "newsfront_db_connections{state=\"opening\"} 0\n",
           "newsfront_db_connections{state=\"idle\"} 1\n",
           "newsfront_db_resends_total{reason=\"recovery_conflict\"} 1\n",
           "newsfront_template_errors_total{template=\"homeHTML\"} 0\n",
           "newsfront_build_info{version=\"",
       }) {
    EXPECT_THAT(text, HasSubstr(sample));
  }
  EXPECT_THAT(text, Not(HasSubstr("else")));
}

}  // namespace
}  // namespace monitoring
