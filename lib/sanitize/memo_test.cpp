/*
 * Checks that lookups match on content and that the byte capacity holds, both when entries add up
 * and when one alone is too big.
 */
#include "sanitize/internal/memo.h"

#include <gtest/gtest.h>

namespace sanitize {
namespace {

TEST(SanitizeMemo, FindsWhatWasStoredForTheSameContentOnly) {
  Memo memo(100);
  memo.Store("<b>x</b>", "one");
  ASSERT_NE(memo.Find("<b>x</b>"), nullptr);
  EXPECT_EQ(*memo.Find("<b>x</b>"), "one");
  EXPECT_EQ(memo.Find("<b>y</b>"), nullptr);
}

TEST(SanitizeMemo, ForgetsEverythingRatherThanGrowPastItsCapacity) {
  Memo memo(20);
  memo.Store("aaaa", "11111");  // 9 bytes
  memo.Store("bbbb", "22222");  // 18
  memo.Store("cccc", "33333");  // 27: starts over
  EXPECT_EQ(memo.Find("aaaa"), nullptr);
  EXPECT_EQ(memo.Find("bbbb"), nullptr);
  ASSERT_NE(memo.Find("cccc"), nullptr);
  // 30 + 15 = 45 bytes exceed the capacity of 20, so this is refused before anything is cleared
  // and "cccc" stays.
  memo.Store(std::string(30, 'x'), "too big to keep");
  EXPECT_EQ(memo.Find(std::string(30, 'x')), nullptr);
  EXPECT_NE(memo.Find("cccc"), nullptr);
}

}  // namespace
}  // namespace sanitize
