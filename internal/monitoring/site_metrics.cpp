/*
 * Counts what the HTTP server and the database pool report and writes it out as Prometheus text.
 * Each observer method turns its arguments into an index in one of two flat arrays of cells, or
 * into a histogram's row, and adds there. Scrape walks the same tables with the same index
 * functions, so a label and its cell stay together as long as both sides use them. The
 * sanitizer's, templates' and process's figures are not kept here but fetched during the scrape.
 */
#include "monitoring/site_metrics.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "database/articles.h"
#include "metrics/exposition.h"
#include "metrics/process.h"
#include "sanitize/sanitize.h"
#include "server/server.h"

namespace monitoring {
namespace {

using metrics::Exposition;

// Label values, bounded: each table is all a label can be.
constexpr std::array<std::string_view, 5> kRoutes = {"home", "article", "redirect", "not_found",
                                                     "other"};
// Positions in kRoutes of the labels that have no route number of their own; they must move with
// the table.
constexpr std::size_t kRedirect = 2;
constexpr std::size_t kNotFound = 3;
constexpr std::size_t kOtherRoute = 4;
// Every status this server sends; another would be counted as "other".
constexpr std::array<unsigned, 8> kCodes = {200, 301, 400, 404, 413, 431, 500, 501};
// One more than the table: the extra index, 8, is the "other" code.
constexpr std::size_t kCodeCount = kCodes.size() + 1;
constexpr std::array<std::string_view, 2> kStatements = {"home", "article"};
// The enum values of the pool's reports are cast straight to indexes into this table and the two
// after it, so the order here must follow the enumerators. Statement runs and connects share this
// one.
constexpr std::array<std::string_view, 3> kOutcomes = {"ok", "error", "timeout"};
constexpr std::array<std::string_view, 3> kStates = {"opening", "idle", "busy"};
constexpr std::array<std::string_view, 5> kReasons = {"dropped", "reprepare", "recovery_conflict",
                                                      "pooler", "stalled"};

// routeOf uses a request's route number as an index into kRoutes unchanged, so the first two names
// must agree with the server's.
static_assert(server::kRouteNames[0] == kRoutes[0] && server::kRouteNames[1] == kRoutes[1]);

// Cells of the HTTP server: two gauges, then a request counter per route and code.
constexpr std::size_t kConnectionsOpen = 0;
constexpr std::size_t kInFlight = 1;
// Routes are rows of kCodeCount cells, 9 at present, after the two gauges: "article" with 404 is 2
// + 1 * 9 + 3 = 14.
constexpr std::size_t requestCell(std::size_t route, std::size_t code) {
  return 2 + route * kCodeCount + code;
}

// Cells of the database: per statement its outcomes and waiters, then the slots by state, the
// connects by outcome and the resends by reason.
constexpr std::size_t statementCell(std::size_t statement, std::size_t outcome) {
  return statement * kOutcomes.size() + outcome;
}
// Each block starts where the one before it ends: waiters at 6, slots at 8, connects at 11,
// resends at 14, and 19 cells in all. A longer label table moves the later blocks by itself.
constexpr std::size_t kWaiters = kStatements.size() * kOutcomes.size();
constexpr std::size_t kSlots = kWaiters + kStatements.size();
constexpr std::size_t kConnects = kSlots + kStates.size();
constexpr std::size_t kResends = kConnects + kOutcomes.size();
constexpr std::size_t kDatabaseCells = kResends + kReasons.size();

// A matched route keeps its own label whatever the status, so an article that is not found counts
// as "article" with 404, not as "not_found". The status decides only when the route is negative.
std::size_t routeOf(const http::Request& request, unsigned status) {
  if (request.route >= 0) {
    const auto route = static_cast<std::size_t>(request.route);
    return route < server::kRouteNames.size() ? route : kOtherRoute;
  }
  if (status == 301) return kRedirect;
  if (status == 404) return kNotFound;
  return kOtherRoute;
}

// For a status not in the table, find returns the end, and the difference is kCodes.size(), the
// index of "other".
std::size_t codeOf(unsigned status) {
  return static_cast<std::size_t>(std::ranges::find(kCodes, status) - kCodes.begin());
}

// The result is an index into kStatements, so 0 and 1 must keep to the order of that table.
// Statements are told apart by name; their SQL is not looked at.
std::optional<std::size_t> statementOf(const pg::Statement& statement) {
  if (statement.name == database::kArticlesForDay.name) return 0;
  if (statement.name == database::kArticleById.name) return 1;
  return std::nullopt;
}

// Samples are written as doubles, which hold whole counts exactly up to 2^53.
double number(std::int64_t count) { return static_cast<double>(count); }

}  // namespace

// requestCell for the route after the last, code 0, is one past the last cell in use, and so the
// number of cells: 2 + 5 * 9 = 47.
SiteMetrics::SiteMetrics()
    : http_(requestCell(kRoutes.size(), 0)),
      requestDurations_(kRoutes.size()),
      database_(kDatabaseCells),
      statementDurations_(kStatements.size()) {}

void SiteMetrics::ConnectionOpened() { http_.Add(kConnectionsOpen, 1); }

void SiteMetrics::ConnectionClosed() { http_.Add(kConnectionsOpen, -1); }

void SiteMetrics::RequestStarted() { http_.Add(kInFlight, 1); }

// Takes back the one that RequestStarted added, so a call without that start would leave the
// in-flight gauge too low.
void SiteMetrics::RequestEnded(const http::Request& request, unsigned status,
                               std::chrono::steady_clock::duration took) {
  const std::size_t route = routeOf(request, status);
  http_.Add(kInFlight, -1);
  http_.Add(requestCell(route, codeOf(status)), 1);
  requestDurations_.Observe(route, took);
}

void SiteMetrics::StatementEnded(const pg::Statement& statement, pg::StatementOutcome outcome,
                                 std::size_t waiters, std::optional<std::chrono::nanoseconds> ran) {
  const auto which = statementOf(statement);
  // An unknown statement is left out entirely, waiters and duration included, so the labels stay
  // within kStatements.
  if (!which) return;
  database_.Add(statementCell(*which, static_cast<std::size_t>(outcome)), 1);
  // Adds all the requests that shared this run at once, so waiters divided by runs gives the
  // average sharing.
  database_.Add(kWaiters + *which, static_cast<std::int64_t>(waiters));
  // A run without a time adds nothing to the histogram, so its count can be lower than the number
  // of runs.
  if (ran) statementDurations_.Observe(*which, *ran);
}

void SiteMetrics::Connected(pg::ConnectOutcome outcome) {
  database_.Add(kConnects + static_cast<std::size_t>(outcome), 1);
}

// An empty `from` is a connection that is new to the pool's count, and an empty `to` is one that
// leaves it. With both given, the total over the states is unchanged.
void SiteMetrics::ConnectionMoved(std::optional<pg::ConnectionState> from,
                                  std::optional<pg::ConnectionState> to) {
  if (from) database_.Add(kSlots + static_cast<std::size_t>(*from), -1);
  if (to) database_.Add(kSlots + static_cast<std::size_t>(*to), 1);
}

void SiteMetrics::Resent(pg::ResendReason reason) {
  database_.Add(kResends + static_cast<std::size_t>(reason), 1);
}

// Builds the whole text in a local Exposition, announcing each family before its samples, as the
// format wants a family's lines kept together. The cells are summed one after another, not frozen
// together, so events that arrive meanwhile may show in a later figure and not in an earlier one.
std::string SiteMetrics::Scrape() const {
  Exposition out;
  out.Family("newsfront_build_info", "gauge", "The running build: its version, always 1.");
  out.Sample("newsfront_build_info", {{"version", NEWSFRONT_VERSION}}, 1);

  out.Family("newsfront_http_requests_total", "counter",
             "HTTP requests answered, by route and status code.");
  for (std::size_t route = 0; route < kRoutes.size(); ++route) {
    // Of the 45 pairs of route and code, those with a count of zero are left out. The loops over
    // the database cells below do write their zeros, so those series exist from the first scrape.
    for (std::size_t code = 0; code < kCodeCount; ++code) {
      const std::int64_t count = http_.Sum(requestCell(route, code));
      if (count == 0) continue;  // a status the route has not sent
      const std::string codeText = code < kCodes.size() ? fmt::format("{}", kCodes[code]) : "other";
      out.Sample("newsfront_http_requests_total", {{"route", kRoutes[route]}, {"code", codeText}},
                 number(count));
    }
  }
  out.Family("newsfront_http_request_duration_seconds", "histogram",
             "Time from a request read to its response written, by route.");
  for (std::size_t route = 0; route < kRoutes.size(); ++route) {
    // Written for a route without requests too, then with a count of 0.
    out.Histogram("newsfront_http_request_duration_seconds", {{"route", kRoutes[route]}},
                  requestDurations_.Read(route));
  }
  out.Family("newsfront_http_connections_open", "gauge", "HTTP connections open.");
  out.Sample("newsfront_http_connections_open", {}, number(http_.Sum(kConnectionsOpen)));
  out.Family("newsfront_http_requests_in_flight", "gauge",
             "HTTP requests read and not yet answered.");
  out.Sample("newsfront_http_requests_in_flight", {}, number(http_.Sum(kInFlight)));

  out.Family("newsfront_db_statements_total", "counter",
             "Database statement runs ended, by page and outcome; a run may serve many requests.");
  for (std::size_t statement = 0; statement < kStatements.size(); ++statement) {
    for (std::size_t outcome = 0; outcome < kOutcomes.size(); ++outcome) {
      out.Sample("newsfront_db_statements_total",
                 {{"statement", kStatements[statement]}, {"outcome", kOutcomes[outcome]}},
                 number(database_.Sum(statementCell(statement, outcome))));
    }
  }
  out.Family("newsfront_db_statement_waiters_total", "counter",
             "Requests that waited on a statement's run, by page.");
  for (std::size_t statement = 0; statement < kStatements.size(); ++statement) {
    out.Sample("newsfront_db_statement_waiters_total", {{"statement", kStatements[statement]}},
               number(database_.Sum(kWaiters + statement)));
  }
  out.Family("newsfront_db_statement_duration_seconds", "histogram",
             "Time from a statement's first send to its last row, by page.");
  for (std::size_t statement = 0; statement < kStatements.size(); ++statement) {
    out.Histogram("newsfront_db_statement_duration_seconds",
                  {{"statement", kStatements[statement]}}, statementDurations_.Read(statement));
  }
  out.Family("newsfront_db_connections", "gauge",
             "Database connections of the pool, by state: being opened, idle, or busy with "
             "statements.");
  for (std::size_t state = 0; state < kStates.size(); ++state) {
    out.Sample("newsfront_db_connections", {{"state", kStates[state]}},
               number(database_.Sum(kSlots + state)));
  }
  out.Family("newsfront_db_connects_total", "counter",
             "Attempts to open a database connection, by outcome.");
  // Connects use the same outcome labels as statements but have cells of their own, from kConnects
  // on.
  for (std::size_t outcome = 0; outcome < kOutcomes.size(); ++outcome) {
    out.Sample("newsfront_db_connects_total", {{"outcome", kOutcomes[outcome]}},
               number(database_.Sum(kConnects + outcome)));
  }
  out.Family("newsfront_db_resends_total", "counter",
             "Statements sent to the database again, by reason.");
  for (std::size_t reason = 0; reason < kReasons.size(); ++reason) {
    out.Sample("newsfront_db_resends_total", {{"reason", kReasons[reason]}},
               number(database_.Sum(kResends + reason)));
  }

  out.Family("newsfront_sanitize_refused_total", "counter",
             "Article contents shown as text because parsing them would cost too much.");
  // This count is kept by the sanitizer, outside the cells, so it is read here and needs no
  // observer call.
  out.Sample("newsfront_sanitize_refused_total", {}, static_cast<double>(sanitize::RefusedCount()));
  out.Family("newsfront_template_errors_total", "counter",
             "Pages that could not be made from their template, by template.");
  // The names come from the server's own list, so a template added there gets its sample without a
  // change here.
  for (const std::string_view name : server::kPageTemplates) {
    out.Sample("newsfront_template_errors_total", {{"template", name}},
               number(server::TemplateErrors(name)));
  }
  metrics::WriteProcessMetrics(out);
  // Take is called on an rvalue and `out` is given up with it, so anything to be written must come
  // before this line.
  return std::move(out).Take();
}

}  // namespace monitoring
