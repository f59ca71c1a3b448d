/*
 * Checks the rules for attribute values without parsing any HTML: how a URL is trimmed, which
 * schemes then pass for links and for images, and what counts as a size.
 */
#include "sanitize/internal/policy.h"

#include <gtest/gtest.h>

namespace sanitize {
namespace {

TEST(SanitizeCleanUrl, StripsEdgesAndRemovesTabsAndLineBreaks) {
  // Byte 0x7f is not trimmed, so it stays at the end and keeps the space before it as well.
  EXPECT_EQ(CleanUrl(" \x01\x1f https://a.example/\tx\ny\rz \x7f"), "https://a.example/xyz \x7f");
  EXPECT_EQ(CleanUrl("\x00\x00"), "");
}

TEST(SanitizeUrlSchemes, OnlyExplicitWebAndMailSchemesPass) {
  struct Row {
    const char* url;
    bool link;
    bool image;
  };
  // A scheme must be written out, so relative URLs fail for both uses; mailto is the one row where
  // link and image differ.
  for (const Row& row : {
           Row{"http://a.example/", true, true},
           Row{"HTTPS://a.example/", true, true},
           Row{"mailto:a@b.ba", true, false},
           Row{"javascript:alert(1)", false, false},
           Row{"data:text/html,x", false, false},
           Row{"vbscript:x", false, false},
           Row{"/relative", false, false},
           Row{"//a.example/", false, false},
           Row{"https", false, false},
           Row{"ht tp://a.example/", false, false},
           Row{"https\u00e9://a.example/", false, false},
           Row{"", false, false},
       }) {
    EXPECT_EQ(IsLinkUrl(row.url), row.link) << row.url;
    EXPECT_EQ(IsImageUrl(row.url), row.image) << row.url;
  }
}

TEST(SanitizeIsDimension, DigitsOnly) {
  EXPECT_TRUE(IsDimension("640"));
  for (const char* bad : {"", "50%", " 1", "1e3", "-1", "1px"})
    EXPECT_FALSE(IsDimension(bad)) << bad;
}

}  // namespace
}  // namespace sanitize
