#include <gtest/gtest.h>
#include "html/test_util.h"
TEST(Escape, Smoke) { EXPECT_EQ(html::testing::RenderOne("<p>{{.}}</p>", "<b>"), "<p>&lt;b&gt;</p>"); }
