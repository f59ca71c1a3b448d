// Feeds raw bytes to the connection's request parser as a client could send them, in one piece
// and one byte at a time, and answers each request as the connection does: a refusal, or the
// router's decision and its response head. It must never crash or hang; both deliveries serve
// the same requests with the same answers (only whether a head is refused before the input ends
// in it, and as 400 or 431, may depend on how much had arrived); every response head is well
// formed; a clean path stays clean and a redirect leads to an address that needs none.
#include <algorithm>
#include <boost/asio/error.hpp>
#include <boost/beast/http/error.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/internal/path.h"
#include "http/internal/request_parser.h"
#include "http/internal/response_head.h"
#include "http/router.h"

namespace {

// Small, so that inputs of a few kilobytes reach both limits.
constexpr std::size_t kHeadLimit = 2048;
constexpr std::size_t kBodyLimit = 512;

void check(bool condition) {
  if (!condition) std::abort();
}

const http::Router& siteRouter() {
  static const http::Router kRouter = [] {
    http::Handler none = [](http::Request&) -> boost::asio::awaitable<http::Response> {
      co_return http::Response{};
    };
    http::Router r;
    r.Handle("/", none).Handle("/{id:[0-9]+}/{slug}", none);
    return r;
  }();
  return kRouter;
}

bool isTokenChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// A status line, header lines of a token, ": " and a value without line breaks, an empty line;
// one Content-Length, the body's.
void checkHead(std::string_view head, const http::Response& response) {
  check(head.starts_with("HTTP/1.1 ") && head.ends_with("\r\n\r\n"));
  head.remove_suffix(2);
  int lengths = 0;
  bool statusLine = true;
  while (!head.empty()) {
    std::size_t end = head.find("\r\n");
    std::string_view line = head.substr(0, end);
    head.remove_prefix(end + 2);
    check(line.find_first_of("\r\n") == std::string_view::npos);
    if (std::exchange(statusLine, false)) continue;
    std::size_t colon = line.find(": ");
    check(colon != std::string_view::npos && colon > 0);
    for (char c : line.substr(0, colon)) check(isTokenChar(c));
    if (line.substr(0, colon) == "Content-Length") {
      ++lengths;
      check(line.substr(colon + 2) == std::to_string(response.body.size()));
    }
  }
  check(lengths == 1);
}

// What the router makes of a parsed request, checked; the answer as the connection would send
// it, summed up without its Date.
std::string answer(http::Request& request, bool keepAlive) {
  http::Router::Decision decision = siteRouter().Resolve(request);
  http::Response response =
      decision.handler != nullptr ? http::Response{.body = "page"} : std::move(decision.reply);
  if (decision.handler != nullptr) {
    check(http::CleanPath(request.path) == request.path);
  } else if (response.status == 301) {
    // The redirect's target is itself canonical: following it gives no further redirect.
    check(response.headers.size() == 1 && response.headers[0].first == "Location");
    http::Request followed{.method = request.method, .target = response.headers[0].second};
    http::Router::Decision next = siteRouter().Resolve(followed);
    check(next.reply.status != 301 && next.reply.status != 400);
    check(followed.path == http::CleanPath(request.path));
    check(followed.query == request.query);
  }
  std::string head;
  FormatResponseHead(head, response,
                     keepAlive ? http::ConnectionHeader::kNone : http::ConnectionHeader::kClose);
  checkHead(head, response);
  std::string summary =
      std::to_string(response.status) + ' ' + request.method + ' ' + request.target;
  for (const auto& [name, value] : response.headers) summary += ' ' + value;
  return summary;
}

// The connection's reading, with `input` arriving `piece` bytes at a time and then the end of
// the stream: the answers of the requests served, up to a refusal or the end.
std::vector<std::string> serve(std::string_view input, std::size_t piece) {
  std::vector<std::string> answers;
  std::string pending;
  std::size_t arrived = 0;
  http::Request request;
  auto read = [&](http::RequestParser& parser, bool headOnly) {
    for (;;) {
      http::RequestParser::error_code ec;
      pending.erase(0, parser.Parse(boost::asio::buffer(pending), headOnly, ec));
      if (ec != boost::beast::http::error::need_more) return ec;
      if (arrived == input.size()) return http::RequestParser::error_code(boost::asio::error::eof);
      pending.append(input.substr(arrived, piece));
      arrived = std::min(input.size(), arrived + piece);
    }
  };
  for (bool open = true; open;) {
    http::RequestParser parser(request, kHeadLimit, kBodyLimit);
    auto ec = read(parser, /*headOnly=*/true);
    if (!ec && !parser.is_done()) {
      parser.eager(true);
      ec = read(parser, /*headOnly=*/false);
    }
    if (ec) {
      unsigned status = parser.RefusalStatus(ec);
      if (status != 0) {
        http::Response refusal = http::RefusalReply(status);
        std::string head;
        FormatResponseHead(head, refusal, http::ConnectionHeader::kClose);
        checkHead(head, refusal);
      }
      break;
    }
    open = parser.keep_alive();
    answers.push_back(answer(request, open));
  }
  return answers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);

  std::string clean = http::CleanPath(input);
  check(clean.starts_with('/'));
  check(http::CleanPath(clean) == clean);

  check(serve(input, input.size() + 1) == serve(input, 1));
  return 0;
}
