/*
 * Runs requests through Router::Resolve and inspects the decision and the fields it fills in. No
 * handler is executed, so no io_context is needed: a non-null handler pointer is proof enough that
 * a route matched. A table covers a small site's routes, redirects and refusals; the separate
 * tests cover route order, template syntax and the error reply.
 */
#include "http/router.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace http {
namespace {

using testing::ElementsAre;
using testing::Pair;

Handler named(std::string name) {
  // The name is captured by value, since the handler outlives this function's parameter.
  return [name](Request&) -> boost::asio::awaitable<Response> { co_return Response{.body = name}; };
}

// The site's two routes.
Router siteRouter() {
  Router router;
  router.Handle("/", named("root")).Handle("/{id:[0-9]+}/{slug}", named("article"));
  return router;
}

struct RouteCase {
  std::string target;
  unsigned status;       // 0: a route's handler answers
  std::string location;  // for 301
  Fields vars;
};

// GoogleTest finds this overload by argument lookup and shows the target when a case fails.
void PrintTo(const RouteCase& routeCase, std::ostream* out) { *out << routeCase.target; }

class HttpRouteTest : public testing::TestWithParam<RouteCase> {};

// A status of 0 expects a handler and compares the variables; any other expects a finished reply,
// whose location or body is checked for 301 and 404.
TEST_P(HttpRouteTest, DecidesLikeTheSite) {
  const RouteCase& expected = GetParam();
  Router router = siteRouter();
  Request request{.target = expected.target};
  Router::Decision decision = router.Resolve(request);
  if (expected.status == 0) {
    ASSERT_NE(decision.handler, nullptr);
    EXPECT_EQ(request.vars, expected.vars);
    return;
  }
  ASSERT_EQ(decision.handler, nullptr);
  EXPECT_EQ(decision.reply.status, expected.status);
  if (expected.status == 301) {
    EXPECT_THAT(decision.reply.headers, ElementsAre(Pair("Location", expected.location)));
    EXPECT_EQ(decision.reply.body, "");
  }
  if (expected.status == 404) {
    EXPECT_EQ(decision.reply.body, "404 page not found\n");
  }
}

// Decoding comes before cleaning and matching. "/5/a%2Fb" becomes "/5/a/b", which has one segment
// too many for the article route, and "/5/%2E%2E/x" climbs to "/x". In a redirect "%23" is encoded
// again, as a bare '#' would start a fragment, while the query's "%41" stays as sent. "*" gets 400
// because the request's method is not OPTIONS.
INSTANTIATE_TEST_SUITE_P(
    Site, HttpRouteTest,
    testing::Values(
        RouteCase{"/", 0, "", {}}, RouteCase{"/?page=2", 0, "", {}},
        RouteCase{"/007/x", 0, "", {{"id", "007"}, {"slug", "x"}}},
        RouteCase{"/5/a%20b", 0, "", {{"id", "5"}, {"slug", "a b"}}},
        RouteCase{"/5/%C4%8Dokolada?x=1;y", 0, "", {{"id", "5"}, {"slug", "\xC4\x8Dokolada"}}},
        RouteCase{"/5/%FF", 0, "", {{"id", "5"}, {"slug", "\xFF"}}},
        RouteCase{"/5/a%2Fb", 404, "", {}}, RouteCase{"/5/x/", 404, "", {}},
        RouteCase{"/abc/x", 404, "", {}}, RouteCase{"/index.html", 404, "", {}},
        RouteCase{"/5", 404, "", {}}, RouteCase{"/5/", 404, "", {}},
        RouteCase{"/-5/x", 404, "", {}}, RouteCase{"/5/x/y", 404, "", {}},
        RouteCase{"/x/5/y", 404, "", {}}, RouteCase{"//", 301, "/", {}},
        RouteCase{"/./", 301, "/", {}}, RouteCase{"/a/../", 301, "/", {}},
        RouteCase{"/..", 301, "/", {}}, RouteCase{"/../../", 301, "/", {}},
        RouteCase{"/a/b/../../", 301, "/", {}}, RouteCase{"//?page=2", 301, "/?page=2", {}},
        RouteCase{"/5//x", 301, "/5/x", {}}, RouteCase{"/a%2F%2Fb", 301, "/a/b", {}},
        RouteCase{"/5/a%20b/./?q=%41", 301, "/5/a%20b/?q=%41", {}},
        RouteCase{"/5/%2E%2E/x", 301, "/x", {}}, RouteCase{"/a/%3F/../b%23", 301, "/a/b%23", {}},
        RouteCase{"http://example.com//a?x", 301, "http://example.com/a?x", {}},
        RouteCase{"/%zz", 400, "", {}}, RouteCase{"/%4", 400, "", {}}, RouteCase{"*", 400, "", {}},
        RouteCase{"/a b", 400, "", {}}));

TEST(HttpRouterTest, RepliesWithThePlainTextErrorReply) {
  Router router = siteRouter();
  Request request{.target = "/nowhere"};
  Response reply = router.Resolve(request).reply;
  EXPECT_EQ(reply.status, 404);
  EXPECT_THAT(reply.headers, ElementsAre(Pair("Content-Type", "text/plain; charset=utf-8"),
                                         Pair("X-Content-Type-Options", "nosniff")));
}

TEST(HttpRouterTest, FillsInPathAndRawQuery) {
  Router router = siteRouter();
  Request request{.target = "/5/a%20b?x=%20&y"};
  router.Resolve(request);
  // The path is decoded but the query is not, so its "%20" survives.
  EXPECT_EQ(request.path, "/5/a b");
  EXPECT_EQ(request.query, "x=%20&y");
  EXPECT_EQ(request.Var("slug"), "a b");
  EXPECT_EQ(request.Var("missing"), "");
}

TEST(HttpRouterTest, TriesRoutesInRegistrationOrder) {
  Router router;
  // Both templates match "/x"; the one registered first wins, although the second is the exact
  // text.
  router.Handle("/{a}", named("first")).Handle("/x", named("second"));
  Request request{.target = "/x"};
  Router::Decision decision = router.Resolve(request);
  ASSERT_NE(decision.handler, nullptr);
  EXPECT_THAT(request.vars, ElementsAre(Pair("a", "x")));
}

TEST(HttpRouterTest, PatternsMayHoldBracesAndGroups) {
  Router router;
  // The braces of `{4}` nest inside the variable's own, and the group in `kind` shifts the number
  // of the group for `slug`. The slug's `[^/]+` could also take ".html", but the literal after it
  // makes the match give that back.
  router.Handle("/{year:[0-9]{4}}/{kind:(news|sport)}/{slug}.html", named("page"));
  Request request{.target = "/2024/sport/derby.html"};
  ASSERT_NE(router.Resolve(request).handler, nullptr);
  EXPECT_THAT(request.vars,
              ElementsAre(Pair("year", "2024"), Pair("kind", "sport"), Pair("slug", "derby")));
  // Two digits do not satisfy `{4}`, so no route matches.
  Request shortYear{.target = "/24/sport/derby.html"};
  EXPECT_EQ(router.Resolve(shortYear).handler, nullptr);
}

TEST(HttpRouterTest, LiteralTextIsNotAPattern) {
  Router router;
  router.Handle("/a.b+", named("page"));
  Request literal{.target = "/a.b+"};
  EXPECT_NE(router.Resolve(literal).handler, nullptr);
  // Read as a regular expression, "/a.b+" would match "/axbb"; quoting the literal text prevents
  // that.
  Request other{.target = "/axbb"};
  EXPECT_EQ(router.Resolve(other).handler, nullptr);
}

TEST(HttpRouterTest, RefusesBadTemplates) {
  // In order: a brace left open, a stray closing brace, two empty names, an empty pattern, and a
  // pattern RE2 itself rejects for its open parenthesis.
  for (std::string_view bad : {"/{id", "/id}", "/{}", "/{:x}", "/{id:}", "/{id:(}"}) {
    Router router;
    EXPECT_THROW(router.Handle(bad, named("x")), std::invalid_argument) << bad;
  }
}

}  // namespace
}  // namespace http
