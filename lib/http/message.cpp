/*
 * Looks up route variables by a linear scan and builds plain-text failure replies, refusals being
 * error replies with fixed texts.
 */
#include "http/message.h"

namespace http {

std::string_view Request::Var(std::string_view name) const {
  for (const auto& [key, value] : vars) {
    // The first of duplicate names wins; the view points into `vars`, so changing them can leave
    // it dangling.
    if (key == name) return value;
  }
  return {};
}

Response ErrorReply(std::string_view message, unsigned status) {
  Response response{.status = status,
                    .headers = {{"Content-Type", "text/plain; charset=utf-8"},
                                {"X-Content-Type-Options", "nosniff"}},
                    .body = std::string(message)};
  response.body += '\n';
  return response;
}

Response RefusalReply(unsigned status) {
  switch (status) {
    case 413:
      return ErrorReply("413 Request Entity Too Large", 413);
    case 431:
      return ErrorReply("431 Request Header Fields Too Large", 431);
    case 501:
      return ErrorReply("501 Not Implemented", 501);
    // Any other status becomes 400 too: passing 404 yields a 400 reply.
    default:
      return ErrorReply("400 Bad Request", 400);
  }
}

}  // namespace http
