/*
 * Formats whole response heads and checks the text, since the order of lines and the placing of
 * line ends matter as much as the values. Between them the tests use the three connection modes.
 */
#include "http/internal/response_head.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace http {
namespace {

using testing::HasSubstr;
using testing::MatchesRegex;
using testing::Not;

TEST(HttpResponseHeadTest, ServerOwnsDateLengthAndConnection) {
  Response response{.status = 201,
                    .headers = {{"Content-Length", "99"},
                                {"date", "yesterday"},
                                {"Connection", "upgrade"},
                                {"Transfer-Encoding", "chunked"},
                                {"X-Kept", "yes"}},
                    .body = "abc"};
  std::string head;
  FormatResponseHead(head, response, ConnectionHeader::kClose);
  // MatchesRegex must match the entire head, so an extra or reordered line fails. The date is left
  // open because it comes from the clock; the length 3 comes from "abc", not from the handler's
  // "99".
  EXPECT_THAT(head, MatchesRegex("HTTP/1\\.1 201 Created\r\nX-Kept: yes\r\nDate: [^\r]+ GMT\r\n"
                                 "Content-Length: 3\r\nConnection: close\r\n\r\n"));
}

TEST(HttpResponseHeadTest, HeadersCannotSplitTheResponse) {
  Response response{.status = 200,
                    .headers = {{"X-Value", "a\r\nSet-Cookie: b"}, {"Bad Name", "x"}, {"", "y"}},
                    .body = {}};
  std::string head;
  FormatResponseHead(head, response, ConnectionHeader::kNone);
  // CR and LF each become a space, hence two spaces and no separate Set-Cookie line.
  EXPECT_THAT(head, HasSubstr("\r\nX-Value: a  Set-Cookie: b\r\n"));
  EXPECT_THAT(head, Not(HasSubstr("Bad Name")));
  // Had the header with the empty name been written, its line would read ": y".
  EXPECT_THAT(head, Not(HasSubstr(": y")));
  EXPECT_THAT(head, Not(HasSubstr("Connection")));
}

TEST(HttpResponseHeadTest, UnknownStatusHasNoReason) {
  Response response{.status = 299, .headers = {}, .body = {}};
  std::string head;
  FormatResponseHead(head, response, ConnectionHeader::kKeepAlive);
  // The space after 299 stays although no reason follows it.
  EXPECT_THAT(head, testing::StartsWith("HTTP/1.1 299 \r\n"));
  EXPECT_THAT(head, HasSubstr("\r\nConnection: keep-alive\r\n"));
}

}  // namespace
}  // namespace http
