#pragma once

#include <string>

#include "http/message.h"

namespace http {

// What the response says about the connection after it.
enum class ConnectionHeader { kNone, kClose, kKeepAlive };

// Replaces `out` with the status line and the header block of `response`: its own headers
// (names that are not tokens dropped, line breaks in values turned into spaces), then Date,
// Content-Length and Connection, which belong to the server.
void FormatResponseHead(std::string& out, const Response& response, ConnectionHeader connection);

}  // namespace http
