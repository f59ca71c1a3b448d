/*
 * Feeds pairs of a raw path and its expected form to CleanPath, one test run per pair. The
 * expected form then goes through CleanPath as well and must come out unchanged: Router::Resolve
 * redirects when cleaning alters a path, so a form that altered again would cause a second
 * redirect.
 */
#include "http/internal/path.h"

#include <gtest/gtest.h>

namespace http {
namespace {

struct CleanCase {
  std::string_view path;
  std::string_view clean;
};

class HttpCleanPathTest : public testing::TestWithParam<CleanCase> {};

TEST_P(HttpCleanPathTest, GivesCanonicalFormAndKeepsIt) {
  EXPECT_EQ(CleanPath(GetParam().path), GetParam().clean);
  EXPECT_EQ(CleanPath(GetParam().clean), GetParam().clean);
}

// "/a/b/../../../c" climbs once more than it has segments and stops at the root. "..." and "..a"
// are ordinary names, and "%2F" stays because nothing is decoded here.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpCleanPathTest,
    testing::Values(CleanCase{"", "/"}, CleanCase{"/", "/"}, CleanCase{"//", "/"},
                    CleanCase{"///", "/"}, CleanCase{"/./", "/"}, CleanCase{"/.", "/"},
                    CleanCase{"/..", "/"}, CleanCase{"/../", "/"}, CleanCase{"/../../a", "/a"},
                    CleanCase{"/a/../", "/"}, CleanCase{"/a/..", "/"}, CleanCase{"a", "/a"},
                    CleanCase{"a/b/", "/a/b/"}, CleanCase{"/a//b///c", "/a/b/c"},
                    CleanCase{"/a/b/", "/a/b/"}, CleanCase{"/a/b//", "/a/b/"},
                    CleanCase{"/a/./b/.", "/a/b"}, CleanCase{"/a/b/../c/", "/a/c/"},
                    CleanCase{"/a/b/..", "/a"}, CleanCase{"/a/b/../..", "/"},
                    CleanCase{"/a/b/../../../c", "/c"}, CleanCase{"/.../a", "/.../a"},
                    CleanCase{"/..a/b..", "/..a/b.."}, CleanCase{"/5/a/b", "/5/a/b"},
                    CleanCase{"/5/a b", "/5/a b"}, CleanCase{"/x/%2F", "/x/%2F"}));

}  // namespace
}  // namespace http
