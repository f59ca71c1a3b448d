/*
 * Runs a real server on loopback and checks the bytes that come back over raw TCP sockets. The
 * fixture fills a router, binds the server to a free port with small limits and serves on a thread
 * of its own; each test then connects with a blocking client, sends request text and reads replies
 * singly or up to the close. Tables of cases cover keep-alive, refused framing and protocol rules,
 * and the other tests cover time-outs, a throwing handler, stopping and the observer. A test that
 * stops the server itself has to join the serving thread and put a new one in its place, because
 * the fixture's teardown joins it again.
 */
#include "http/server.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "http/router.h"

namespace http {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using testing::HasSubstr;
using testing::MatchesRegex;
using testing::Not;
using testing::StartsWith;

// A blocking client socket that reads with a time limit far above the server's time-outs.
class Client {
 public:
  explicit Client(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    // Once ten seconds pass without data, recv fails instead of blocking on, so a server that
    // neither answers nor closes makes a test fail rather than hang.
    timeval limit{.tv_sec = 10, .tv_usec = 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The socket API takes port and address in network byte order.
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("connect failed");
    }
  }
  ~Client() { ::close(fd_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  void Send(std::string_view data) {
    while (!data.empty()) {
      // send may take only part of the data, so the loop drops what went out and offers the rest.
      // MSG_NOSIGNAL turns a write to a closed connection into an error; without it, SIGPIPE would
      // end the whole test process.
      ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return;  // the server may close before taking everything
      data.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // One response: the head, then a body of Content-Length bytes unless `headOnly`.
  std::string ReadResponse(bool headOnly = false) {
    // The search starts with what earlier reads left in pending_, so pipelined responses that
    // arrived in one piece are handed out one by one.
    std::size_t headEnd;
    while ((headEnd = pending_.find("\r\n\r\n")) == std::string::npos) {
      // When the connection ends or the time limit passes before a full head is there, the caller
      // gets whatever came, possibly an empty string, and pending_ is left empty.
      if (!Fill()) return std::exchange(pending_, {});
    }
    // Steps over the blank line, so headEnd is the index of the first body byte.
    headEnd += 4;
    std::size_t length = 0;
    // A reply to HEAD announces a body length without sending the body; waiting for those bytes
    // would swallow the start of the next response.
    if (!headOnly) {
      // A match at or past headEnd lies in the body or in the next response and doesn't count. The
      // name with its colon and space is 16 characters long, and stoul stops at the CR after the
      // digits. Without the field the length stays 0, as for an interim 100 response.
      std::size_t field = pending_.find("Content-Length: ");
      if (field != std::string::npos && field < headEnd)
        length = std::stoul(pending_.substr(field + 16));
    }
    // Ends early if the connection does, in which case the response returned is shorter than
    // announced.
    while (pending_.size() < headEnd + length && Fill()) {
    }
    std::string response = pending_.substr(0, headEnd + length);
    // Bytes beyond this response stay for the next call.
    pending_.erase(0, headEnd + length);
    return response;
  }

  // Everything until the server closes; nullopt if it keeps the connection open.
  std::optional<std::string> ReadToClose() {
    while (Fill()) {
    }
    // Fill also stops at the time limit; only closed_ tells that from a close. On nullopt the
    // bytes received so far remain in pending_.
    if (!closed_) return std::nullopt;
    return std::exchange(pending_, {});
  }

 private:
  // Appends whatever one recv delivers. It returns false on a close, a reset or the time limit,
  // and sets closed_ for the first two only.
  bool Fill() {
    char chunk[65536];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) {
      // A reset counts as a close, since closing a socket that still holds unread input can reach
      // the peer that way. After the time limit errno has another value, so closed_ is false.
      closed_ = n == 0 || errno == ECONNRESET;
      return false;
    }
    pending_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  int fd_;
  std::string pending_;
  bool closed_ = false;
};

// The body repeats the method and the decoded path, so a test can tell from the reply which
// request was served: "GET /5/a%20b" yields "GET /5/a b".
Handler echo() {
  return [](Request& request) -> boost::asio::awaitable<Response> {
    co_return Response{.status = 200,
                       .headers = {{"Content-Type", "text/plain"}},
                       .body = request.method + " " + request.path};
  };
}

// Keeps what the server tells its observer.
class Recorder final : public Observer {
 public:
  // The outcome of one request: the route's index in the order of the Handle calls, or -1 when
  // none was chosen, and the status sent. The defaulted comparison lets ElementsAre check whole
  // records.
  struct Ended {
    int route;
    unsigned status;
    bool operator==(const Ended&) const = default;
  };

  // The server's threads may call these at the same time, hence the atomic counters here and the
  // lock around the vector below.
  void ConnectionOpened() override { ++opened; }
  void ConnectionClosed() override { ++closed; }
  void RequestStarted() override { ++started; }
  void RequestEnded(const Request& request, unsigned status,
                    std::chrono::steady_clock::duration took) override {
    std::lock_guard lock(mutex_);
    ended.push_back({request.route, status});
    // Runs for every request reported in any test of the fixture, not only in the observer's own
    // test.
    EXPECT_GT(took.count(), 0);
  }

  std::atomic<int> opened = 0;
  std::atomic<int> closed = 0;
  std::atomic<int> started = 0;
  // Written under mutex_ but read by the test without it, so it may be read only after the serving
  // thread has been joined.
  std::vector<Ended> ended;

 private:
  std::mutex mutex_;
};

// Each test gets its own recorder, router and running server, so no connection, count or route
// carries over from one test to the next.
class HttpServerTest : public testing::Test {
 protected:
  void SetUp() override {
    // The order of these calls fixes the route indexes that the observer test expects: 0 for "/",
    // 1 for the id and slug, 2 for "/slow" and 3 for "/throw".
    router_.Handle("/", echo())
        .Handle("/{id:[0-9]+}/{slug}", echo())
        .Handle("/slow",
                [](Request&) -> boost::asio::awaitable<Response> {
                  // The timer sits on the connection's own executor, so the wait blocks no server
                  // thread. 200 ms outlasts the 50 ms after which a test calls Stop, yet stays far
                  // below the 2000 ms write time-out that also bounds draining.
                  boost::asio::steady_timer pause(co_await boost::asio::this_coro::executor, 200ms);
                  co_await pause.async_wait(boost::asio::use_awaitable);
                  co_return Response{.body = std::string(4, 'x')};
                })
        .Handle("/throw", [](Request&) -> boost::asio::awaitable<Response> {
          throw std::runtime_error("boom");
          // Never reached, but it makes the lambda a coroutine: the exception then surfaces when
          // the result is awaited, not from the call that creates it.
          co_return Response{};
        });
    // Port 0 takes any free port. The limits are small enough for short inputs to pass them: a
    // header of about 5000 bytes exceeds the head's 4096, and a body of 2000 exceeds 1024. Two
    // threads make connections land on different contexts.
    server_.emplace(ServerOptions{.port = 0,
                                  .readTimeout = 500ms,
                                  .writeTimeout = 2000ms,
                                  .headLimit = 4096,
                                  .bodyLimit = 1024,
                                  .threads = 2,
                                  .observer = &recorder_},
                    router_);
    // Listening comes before the thread starts, so the port is known and clients can connect when
    // SetUp returns, even if the accept loop hasn't run yet; the kernel queues them until then.
    ASSERT_TRUE(server_->Listen().has_value());
    serving_ = std::thread([this] { ASSERT_TRUE(server_->Run().has_value()); });
  }

  // Run returns only after a Stop, so joining first would wait forever. In a test that has already
  // stopped the server, the second Stop merely posts work to a context that no longer runs.
  void TearDown() override {
    server_->Stop();
    serving_.join();
  }

  std::uint16_t Port() const { return server_->Port(); }

  Recorder recorder_;  // outlives the server
  Router router_;
  // Empty until SetUp, because the server is given the router with its routes already added.
  // Members are destroyed in reverse order, so the server goes before the recorder it points to.
  std::optional<Server> server_;
  std::thread serving_;
};

TEST_F(HttpServerTest, AnswersWithDateAndContentLength) {
  Client client(Port());
  client.Send("GET /5/a%20b HTTP/1.1\r\nHost: x\r\n\r\n");
  std::string response = client.ReadResponse();
  EXPECT_THAT(response, StartsWith("HTTP/1.1 200 OK\r\n"));
  // MatchesRegex has to match the whole string, hence the ".*" at both ends.
  EXPECT_THAT(response, MatchesRegex(".*\r\nDate: [A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} "
                                     "[0-9]{2}:[0-9]{2}:[0-9]{2} GMT\r\n.*"));
  // "GET" and a space are 4 characters and the decoded "/5/a b" is 6, so the length is 10; the
  // encoded path would have given 12.
  EXPECT_THAT(response, HasSubstr("\r\nContent-Length: 10\r\n"));
  EXPECT_THAT(response, testing::EndsWith("\r\n\r\nGET /5/a b"));
}

TEST_F(HttpServerTest, EveryMethodReachesTheRouter) {
  Client client(Port());
  // Nothing separates the body "abc" from "DELETE", so the second request is read correctly only
  // if exactly the three announced bytes were discarded.
  client.Send(
      "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabcDELETE / HTTP/1.1\r\nHost: "
      "x\r\n\r\n");
  EXPECT_THAT(client.ReadResponse(), testing::EndsWith("\r\n\r\nPOST /"));
  EXPECT_THAT(client.ReadResponse(), testing::EndsWith("\r\n\r\nDELETE /"));
}

TEST_F(HttpServerTest, RedirectsAndRefusesThroughTheRouter) {
  Client client(Port());
  // "//" is cleaned to "/" and the raw query is put back behind it, which gives "/?page=2". The
  // path "/5/x/" is expected to pass cleaning unchanged, but {slug} matches no slash and the whole
  // path must match, so no route takes it.
  client.Send("GET //?page=2 HTTP/1.1\r\nHost: x\r\n\r\nGET /5/x/ HTTP/1.1\r\nHost: x\r\n\r\n");
  std::string redirect = client.ReadResponse();
  EXPECT_THAT(redirect, StartsWith("HTTP/1.1 301 Moved Permanently\r\n"));
  EXPECT_THAT(redirect, HasSubstr("\r\nLocation: /?page=2\r\n"));
  EXPECT_THAT(redirect, HasSubstr("\r\nContent-Length: 0\r\n"));
  EXPECT_THAT(redirect, Not(HasSubstr("Content-Type")));
  std::string missing = client.ReadResponse();
  EXPECT_THAT(missing, StartsWith("HTTP/1.1 404 Not Found\r\n"));
  EXPECT_THAT(missing, HasSubstr("\r\nContent-Type: text/plain; charset=utf-8\r\n"));
  EXPECT_THAT(missing, HasSubstr("\r\nX-Content-Type-Options: nosniff\r\n"));
  EXPECT_THAT(missing, testing::EndsWith("\r\n\r\n404 page not found\n"));
}

// Each request of a connection reuses the strings of the one before: a shorter path keeps
// nothing of a longer one.
TEST_F(HttpServerTest, AnswersPipelinedRequestsInOrder) {
  Client client(Port());
  // All three requests go out in one call. The second has a chunked body of one 3-byte chunk and a
  // trailer field, and both must be consumed before the third request line can be found.
  client.Send(
      "GET /1/a-longer-slug HTTP/1.1\r\nHost: x\r\n\r\n"
      "POST /2/b HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: "
      "chunked\r\n\r\n3\r\nabc\r\n0\r\nTrailer: x\r\n\r\n"
      "GET /3/c HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_THAT(client.ReadResponse(), testing::EndsWith("\r\n\r\nGET /1/a-longer-slug"));
  EXPECT_THAT(client.ReadResponse(), testing::EndsWith("\r\n\r\nPOST /2/b"));
  EXPECT_THAT(client.ReadResponse(), testing::EndsWith("\r\n\r\nGET /3/c"));
}

TEST_F(HttpServerTest, HeadGetsTheHeadersAlone) {
  Client client(Port());
  client.Send("HEAD /5/x HTTP/1.1\r\nHost: x\r\n\r\nGET /5/y HTTP/1.1\r\nHost: x\r\n\r\n");
  std::string head = client.ReadResponse(/*headOnly=*/true);
  // "HEAD /5/x" has 9 characters: the length is that of the body the handler made, although it
  // isn't sent.
  EXPECT_THAT(head, HasSubstr("\r\nContent-Length: 9\r\n"));
  EXPECT_THAT(head, testing::EndsWith("\r\n\r\n"));
  // Fails if the server sent the nine body bytes after all, as they would then stand before this
  // status line.
  EXPECT_THAT(client.ReadResponse(), StartsWith("HTTP/1.1 200 OK\r\n"));
}

TEST_F(HttpServerTest, SendsContinueBeforeReadingTheBody) {
  Client client(Port());
  client.Send("POST / HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n");
  // The comparison is exact: the interim reply carries no fields. The body is sent only after it
  // has arrived, so the server can't have answered on the strength of the body.
  EXPECT_EQ(client.ReadResponse(), "HTTP/1.1 100 Continue\r\n\r\n");
  client.Send("body");
  EXPECT_THAT(client.ReadResponse(), testing::EndsWith("\r\n\r\nPOST /"));
}

// The request to send first, whether a second one may follow on the same connection, and the
// header line expected in the reply, with its surrounding line ends.
struct KeepAliveCase {
  std::string_view request;
  bool staysOpen;
  std::string_view connectionHeader;  // empty: none
};

class HttpKeepAliveTest : public HttpServerTest,
                          public testing::WithParamInterface<KeepAliveCase> {};

TEST_P(HttpKeepAliveTest, FollowsTheVersionsRules) {
  Client client(Port());
  client.Send(GetParam().request);
  std::string response = client.ReadResponse();
  // An empty string is a substring of everything, so the absence of the header needs a check of
  // its own.
  if (GetParam().connectionHeader.empty()) {
    EXPECT_THAT(response, Not(HasSubstr("Connection:")));
  } else {
    EXPECT_THAT(response, HasSubstr(GetParam().connectionHeader));
  }
  if (GetParam().staysOpen) {
    client.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_THAT(client.ReadResponse(), StartsWith("HTTP/1.1 200 OK"));
  } else {
    // An empty string means a close with no further bytes; a connection still open at the client's
    // time limit gives nullopt and fails.
    EXPECT_EQ(client.ReadToClose(), "");
  }
}

// HTTP/1.1 stays open unless the client asks for a close, while HTTP/1.0 closes unless the client
// asks for keep-alive, and only then does the reply announce keep-alive. The plain HTTP/1.1 case
// expects no Connection header at all.
INSTANTIATE_TEST_SUITE_P(
    Versions, HttpKeepAliveTest,
    testing::Values(KeepAliveCase{"GET / HTTP/1.1\r\nHost: x\r\n\r\n", true, ""},
                    KeepAliveCase{"GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", false,
                                  "\r\nConnection: close\r\n"},
                    KeepAliveCase{"GET / HTTP/1.0\r\n\r\n", false, "\r\nConnection: close\r\n"},
                    KeepAliveCase{"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true,
                                  "\r\nConnection: keep-alive\r\n"}));

struct RefusalCase {
  // Becomes part of the test's name, so it must be unique within the table and made of letters,
  // digits and underscores.
  std::string name;
  std::string request;
  std::string_view statusLine;
};

// GoogleTest finds this by argument lookup and prints the short name on a failure instead of the
// whole request.
void PrintTo(const RefusalCase& refusal, std::ostream* out) { *out << refusal.name; }

class HttpRefusalTest : public HttpServerTest, public testing::WithParamInterface<RefusalCase> {};

// Each refused request closes the connection, so nothing after it can be smuggled in.
TEST_P(HttpRefusalTest, RepliesAndCloses) {
  Client client(Port());
  // Sent together with the refused request, so these bytes may already be in the server's buffer
  // when it decides to refuse.
  client.Send(GetParam().request + "GET /smuggled HTTP/1.1\r\nHost: x\r\n\r\n");
  std::optional<std::string> all = client.ReadToClose();
  // An assertion rather than an expectation, because the lines below dereference the value.
  ASSERT_TRUE(all.has_value());
  EXPECT_THAT(*all, StartsWith(GetParam().statusLine));
  EXPECT_THAT(*all, HasSubstr("\r\nConnection: close\r\n"));
  EXPECT_THAT(*all, Not(HasSubstr("smuggled")));
  EXPECT_THAT(*all, Not(HasSubstr("200 OK")));
}

// 7 + 5000 + 2 = 5009 bytes, so one such line is already larger than the fixture's head limit of
// 4096.
const std::string kBigHeader = "X-Big: " + std::string(5000, 'a') + "\r\n";

// A Content-Length beside any Transfer-Encoding gets 400, even when the encoding is unknown;
// without a length, encodings other than plain chunked get 501, but a second encoding field after
// chunked gets 400. The size cases check sums: the two names of 2500 bytes each fit the head limit
// alone but not together, and a chunk of hexadecimal 300 is 768 bytes, so the first fits the body
// limit of 1024 and the second brings the total to 1536.
INSTANTIATE_TEST_SUITE_P(
    Framing, HttpRefusalTest,
    testing::Values(
        RefusalCase{"Malformed", "GARBAGE\r\n\r\n", "HTTP/1.1 400 "},
        RefusalCase{"BadHeaderName", "GET / HTTP/1.1\r\nHost: x\r\nBad Name: x\r\n\r\n",
                    "HTTP/1.1 400 "},
        RefusalCase{
            "TransferEncodingThenLength",
            "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n"
            "0\r\n\r\n",
            "HTTP/1.1 400 "},
        RefusalCase{
            "LengthThenTransferEncoding",
            "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n"
            "0\r\n\r\n",
            "HTTP/1.1 400 "},
        RefusalCase{
            "OtherEncodingWithLength",
            "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\nContent-Length: 3\r\n\r\nabc",
            "HTTP/1.1 400 "},
        RefusalCase{
            "DifferingLengths",
            "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd",
            "HTTP/1.1 400 "},
        RefusalCase{"DifferingLengthList",
                    "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 3, 4\r\n\r\nabcd",
                    "HTTP/1.1 400 "},
        RefusalCase{"EmptyLength", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: \r\n\r\n",
                    "HTTP/1.1 400 "},
        RefusalCase{"SignedLength", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: +3\r\n\r\nabc",
                    "HTTP/1.1 400 "},
        RefusalCase{"TransferEncodingInVersion10",
                    "POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
                    "HTTP/1.1 400 "},
        RefusalCase{"PlusChunkSize",
                    "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: "
                    "chunked\r\n\r\n+3\r\nabc\r\n0\r\n\r\n",
                    "HTTP/1.1 400 "},
        RefusalCase{"MinusChunkSize",
                    "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: "
                    "chunked\r\n\r\n-3\r\nabc\r\n0\r\n\r\n",
                    "HTTP/1.1 400 "},
        RefusalCase{"HexPrefixChunkSize",
                    "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: "
                    "chunked\r\n\r\n0x3\r\nabc\r\n0\r\n\r\n",
                    "HTTP/1.1 400 "},
        RefusalCase{"SecondEncodingFieldAfterChunked",
                    "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n"
                    "Transfer-Encoding: identity\r\n\r\n0\r\n\r\n",
                    "HTTP/1.1 400 "},
        RefusalCase{"OtherEncoding",
                    "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n",
                    "HTTP/1.1 501 "},
        RefusalCase{
            "EncodingBeforeChunked",
            "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n",
            "HTTP/1.1 501 "},
        RefusalCase{
            "EncodingAfterChunked",
            "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, gzip\r\n\r\n0\r\n\r\n",
            "HTTP/1.1 501 "},
        RefusalCase{"TwoEncodingFields",
                    "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: "
                    "chunked\r\n"
                    "\r\n0\r\n\r\n",
                    "HTTP/1.1 501 "},
        RefusalCase{"HeadTooLarge", "GET / HTTP/1.1\r\nHost: x\r\n" + kBigHeader + "\r\n",
                    "HTTP/1.1 431 "},
        RefusalCase{"HeadTooLargeWithLoneLfs",
                    "GET / HTTP/1.1\nHost: x\n" + std::string(2500, 'X') + ": a\n" +
                        std::string(2500, 'Y') + ": b\n\n",
                    "HTTP/1.1 431 "},
        RefusalCase{"ShortVersionWithLoneLf", "GET / H\nHost: x\n\n", "HTTP/1.1 400 "},
        // A lone CR ends no line; chunk lines need CRLF, as Go's server has them.
        RefusalCase{"LoneCrInHead", "GET / HTTP/1.1\r\nHost: x\rX: y\r\n\r\n", "HTTP/1.1 400 "},
        RefusalCase{"LoneLfInChunkLine",
                    "POST / HTTP/1.1\nHost: x\nTransfer-Encoding: chunked\n\n3\nabc\r\n0\r\n\r\n",
                    "HTTP/1.1 400 "},
        RefusalCase{"TrailersTooLarge",
                    "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n" +
                        kBigHeader + kBigHeader + "\r\n",
                    "HTTP/1.1 431 "},
        RefusalCase{
            "BodyTooLarge",
            "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 2000\r\n\r\n" + std::string(2000, 'b'),
            "HTTP/1.1 413 "},
        RefusalCase{"ChunkedBodyTooLarge",
                    "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n300\r\n" +
                        std::string(0x300, 'b') + "\r\n300\r\n" + std::string(0x300, 'b') +
                        "\r\n0\r\n\r\n",
                    "HTTP/1.1 413 "}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

struct ProtocolCase {
  std::string name;
  std::string request;             // one or more requests, as sent
  // Also sets how many responses the test reads, one for each status.
  std::vector<unsigned> statuses;  // of the responses, in order
  std::string_view contains = {};  // in the last response, where it matters
};

void PrintTo(const ProtocolCase& protocolCase, std::ostream* out) { *out << protocolCase.name; }

class HttpProtocolTest : public HttpServerTest, public testing::WithParamInterface<ProtocolCase> {};

// The rules of HTTP/1.1 for Host, empty lines, versions and request targets, as the server
// answers them with the site's router: every method reaches a route, paths are cleaned.
TEST_P(HttpProtocolTest, AnswersAsHttp11Requires) {
  Client client(Port());
  client.Send(GetParam().request);
  // Lives outside the loop because the checks below it look at the last response. If the server
  // closes too early, ReadResponse returns an empty string and the status check fails.
  std::string response;
  for (unsigned status : GetParam().statuses) {
    response = client.ReadResponse();
    EXPECT_THAT(response, StartsWith("HTTP/1.1 " + std::to_string(status) + " "));
  }
  // The default for this field is empty and is found in any response, so such cases check the
  // status alone.
  EXPECT_THAT(response, HasSubstr(GetParam().contains));
  // A reply that announces the close is the connection's last; after any other it serves on.
  if (response.find("\r\nConnection: close\r\n") != std::string::npos) {
    EXPECT_EQ(client.ReadToClose(), "");
  } else {
    client.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_THAT(client.ReadResponse(), StartsWith("HTTP/1.1 200 OK"));
  }
}

// Each field line must bring its own CRLF; the format adds only the blank line that ends the head.
// Empty fields therefore give a request without Host.
std::string getRequest(std::string_view target, std::string_view fields,
                       std::string_view version = "1.1") {
  return fmt::format("GET {} HTTP/{}\r\n{}\r\n", target, version, fields);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, HttpProtocolTest,
    testing::Values(
        // Host: required in HTTP/1.1, at most once, host[:port] without userinfo.
        ProtocolCase{"NoHost", getRequest("/", ""), {400}, "Connection: close\r\n"},
        ProtocolCase{"NoHostInVersion10", getRequest("/", "", "1.0"), {200}},
        ProtocolCase{"TwoHosts", getRequest("/", "Host: a\r\nHost: a\r\n"), {400}},
        ProtocolCase{
            "TwoHostsInVersion10", getRequest("/", "Host: a\r\nHost: b\r\n", "1.0"), {400}},
        ProtocolCase{"HostWithPath", getRequest("/", "Host: judge/path\r\n"), {400}},
        ProtocolCase{"HostWithUserinfo", getRequest("/", "Host: user@judge\r\n"), {400}},
        ProtocolCase{"HostWithSpace", getRequest("/", "Host: ju dge\r\n"), {400}},
        ProtocolCase{"HostWithBraces", getRequest("/", "Host: {judge}\r\n"), {400}},
        ProtocolCase{"HostWithLetterInPort", getRequest("/", "Host: judge:8o\r\n"), {400}},
        ProtocolCase{"HostWithHighByte", getRequest("/", "Host: ju\xC3\xA9\r\n"), {400}},
        ProtocolCase{"HostBadInVersion10", getRequest("/", "Host: a b\r\n", "1.0"), {400}},
        ProtocolCase{"HostEmpty", getRequest("/", "Host:\r\n"), {200}},
        ProtocolCase{"HostWithPort", getRequest("/", "Host: judge:8080\r\n"), {200}},
        ProtocolCase{"HostIPv4", getRequest("/", "Host: 127.0.0.1\r\n"), {200}},
        ProtocolCase{"HostIPv6", getRequest("/", "Host: [::1]:8080\r\n"), {200}},
        ProtocolCase{"HostBadIPv6", getRequest("/", "Host: [::1\r\n"), {400}},
        // A value found valid before says nothing of the next one.
        ProtocolCase{
            "HostValidThenLonger",
            getRequest("/", "Host: judge:8080\r\n") + getRequest("/", "Host: judge:8080/path\r\n"),
            {200, 400}},
        // Empty lines before a request line are ignored, also between pipelined requests.
        ProtocolCase{
            "EmptyLinesFirst", "\r\n\r\n" + getRequest("/5/x", "Host: x\r\n"), {200}, "GET /5/x"},
        // A lone LF ends a line as CRLF does, in every line of the head and between requests;
        // a body keeps its own LFs.
        ProtocolCase{"LoneLfEverywhere", "GET /nope HTTP/1.1\nHost: x\n\n", {404}},
        ProtocolCase{
            "LoneLfAfterRequestLine", "GET /5/x HTTP/1.1\nHost: x\r\n\r\n", {200}, "GET /5/x"},
        ProtocolCase{
            "LoneLfAfterHeaderLine", "GET /5/x HTTP/1.1\r\nHost: x\n\r\n", {200}, "GET /5/x"},
        ProtocolCase{"LoneLfAsEmptyLine", "GET /5/x HTTP/1.1\r\nHost: x\r\n\n", {200}, "GET /5/x"},
        ProtocolCase{"LoneLfInVersion12", "GET /5/x HTTP/1.2\nHost: x\n\n", {200}, "GET /5/x"},
        ProtocolCase{"LoneLfPipelined",
                     "\n\nPOST /1/a HTTP/1.1\nHost: x\nContent-Length: 3\n\na\nb\n"
                     "GET /2/b HTTP/1.1\nHost: x\n\n",
                     {200, 200},
                     "GET /2/b"},
        // A request the parser cannot read after one it served: the first answered, then 400.
        ProtocolCase{"GarbageAfterARequest",
                     getRequest("/5/x", "Host: x\r\n") + "\x00\x01\x02 garbage\r\n\r\n"s,
                     {200, 400}},
        ProtocolCase{"EmptyLineAfterBody",
                     "POST /1/a HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc\r\n" +
                         getRequest("/2/b", "Host: x\r\n"),
                     {200, 200},
                     "GET /2/b"},
        // A later HTTP/1 minor version is read as 1.1; others are refused.
        ProtocolCase{"Version12", getRequest("/5/x", "Host: x\r\n", "1.2"), {200}, "GET /5/x"},
        ProtocolCase{"Version19KeepsAlive",
                     getRequest("/", "Host: x\r\n", "1.9") + getRequest("/5/x", "Host: x\r\n"),
                     {200, 200},
                     "GET /5/x"},
        ProtocolCase{"Version12NeedsHost", getRequest("/", "", "1.2"), {400}},
        ProtocolCase{"Version20", getRequest("/", "Host: x\r\n", "2.0"), {400}},
        ProtocolCase{"Version09", getRequest("/", "Host: x\r\n", "0.9"), {400}},
        ProtocolCase{"Version110", getRequest("/", "Host: x\r\n", "1.10"), {400}},
        // Request targets: origin form, absolute form for http and https, authority form for
        // CONNECT (not done here), the asterisk for OPTIONS; nothing else.
        ProtocolCase{
            "AbsoluteForm", getRequest("http://judge/5/x", "Host: x\r\n"), {200}, "GET /5/x"},
        ProtocolCase{"AbsoluteFormHttps",
                     getRequest("HTTPS://judge/5/x?q", "Host: x\r\n"),
                     {200},
                     "GET /5/x"},
        ProtocolCase{"AbsoluteFormCleaned",
                     getRequest("http://judge//5/x?q", "Host: x\r\n"),
                     {301},
                     "\r\nLocation: http://judge/5/x?q\r\n"},
        ProtocolCase{"AbsoluteFormNeedsHost", getRequest("http://judge/", ""), {400}},
        ProtocolCase{
            "AbsoluteFormWithUserinfo", getRequest("http://user@judge/x", "Host: x\r\n"), {400}},
        ProtocolCase{"AbsoluteFormEmptyHost", getRequest("http:///x", "Host: x\r\n"), {400}},
        ProtocolCase{"AbsoluteFormBadPort", getRequest("http://judge:8o/x", "Host: x\r\n"), {400}},
        ProtocolCase{"SchemeWithoutAuthority", getRequest("http:/x", "Host: x\r\n"), {400}},
        ProtocolCase{"OtherScheme", getRequest("ftp://judge/x", "Host: x\r\n"), {400}},
        ProtocolCase{"JavascriptUrl", getRequest("javascript:alert(1)", "Host: x\r\n"), {400}},
        ProtocolCase{"AuthorityFormForGet", getRequest("judge:443", "Host: x\r\n"), {400}},
        ProtocolCase{"Connect",
                     "CONNECT judge:443 HTTP/1.1\r\nHost: judge:443\r\n\r\n",
                     {400},
                     "\r\n\r\n400 Bad Request\n"},
        ProtocolCase{"ConnectWithoutPort", "CONNECT judge HTTP/1.1\r\nHost: judge\r\n\r\n", {400}},
        ProtocolCase{
            "ConnectWithUserinfo", "CONNECT u@judge:443 HTTP/1.1\r\nHost: x\r\n\r\n", {400}},
        ProtocolCase{
            "ConnectToAPath", "CONNECT /5/x HTTP/1.1\r\nHost: x\r\n\r\n", {200}, "CONNECT /5/x"},
        ProtocolCase{"OptionsAsterisk",
                     "OPTIONS * HTTP/1.1\r\nHost: x\r\n\r\n",
                     {200},
                     "\r\nContent-Length: 0\r\n\r\n"},
        ProtocolCase{"AsteriskForGet", getRequest("*", "Host: x\r\n"), {400}}),
    [](const testing::TestParamInfo<ProtocolCase>& info) { return info.param.name; });

TEST_F(HttpServerTest, ClosesAnIdleConnectionWithoutReply) {
  Client client(Port());
  // The client sends nothing, so the 500 ms read time-out ends the connection; a reply of any
  // kind, even an error status, would make the string non-empty.
  EXPECT_EQ(client.ReadToClose(), "");
}

TEST_F(HttpServerTest, ClosesAfterTheReadTimeOutBetweenRequests) {
  Client client(Port());
  client.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_THAT(client.ReadResponse(), StartsWith("HTTP/1.1 200 OK"));
  // The read time-out also bounds the wait for a next request, so a connection that has been
  // served once is closed as silently as an unused one.
  EXPECT_EQ(client.ReadToClose(), "");
}

TEST_F(HttpServerTest, ClosesASlowHeadWithoutReply) {
  Client client(Port());
  client.Send("GET / HTTP/1.1\r\nHost: x\r\n");
  // Eight pauses of 100 ms make 800 ms against a time-out of 500 ms. The last pieces may meet a
  // connection that is already closed, which Send tolerates.
  for (int i = 0; i < 8; ++i) {  // each piece well inside the time-out, the whole beyond it
    std::this_thread::sleep_for(100ms);
    client.Send("X-Slow: 1\r\n");
  }
  // Pieces that arrive after the server's close can provoke a reset, which the client counts as a
  // close.
  EXPECT_EQ(client.ReadToClose(), "");
}

TEST_F(HttpServerTest, AThrowingHandlerGivesA500AndADiagnostic) {
  Client client(Port());
  // The server runs in this process, so its log lines go to the same stderr. Capturing has to
  // begin before the request is sent, or the line could be missed.
  testing::internal::CaptureStderr();
  client.Send("GET /throw HTTP/1.1\r\nHost: x\r\n\r\n");
  std::string response = client.ReadResponse();
  // The capture ends as soon as the response is in, so the test depends on the diagnostic being
  // written before the response is sent.
  std::string diagnostics = testing::internal::GetCapturedStderr();
  EXPECT_THAT(response, StartsWith("HTTP/1.1 500 Internal Server Error\r\n"));
  EXPECT_THAT(response, testing::EndsWith("\r\n\r\n500 Internal Server Error\n"));
  // The client's port is picked by the system and differs from run to run; "boom" is the text of
  // the exception the handler threw.
  EXPECT_THAT(diagnostics,
              MatchesRegex("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} http: handler "
                           "failed serving 127.0.0.1:[0-9]+ GET /throw: boom\n"));
}

TEST_F(HttpServerTest, ReportsAPortInUse) {
  // Uses the same default address as the running server. Both set the reuse-address option, but
  // that doesn't allow a second bind to a port on which another socket is listening.
  Server second(ServerOptions{.port = Port()}, router_);
  auto listening = second.Listen();
  // Reading error() is only allowed when there is no value, so the test must stop here if
  // listening succeeded.
  ASSERT_FALSE(listening.has_value());
  EXPECT_EQ(listening.error().message,
            "listen tcp 127.0.0.1:" + std::to_string(Port()) + ": bind: Address already in use");
}

TEST_F(HttpServerTest, StopClosesIdleConnectionsAndEndsRun) {
  Client idle(Port());
  idle.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  // Reading the reply first makes sure the connection is between requests when Stop comes, not in
  // the middle of one.
  EXPECT_THAT(idle.ReadResponse(), StartsWith("HTTP/1.1 200 OK"));
  server_->Stop();
  // Returns only once Run has, so a server that failed to stop would hang the test here.
  serving_.join();
  EXPECT_EQ(idle.ReadToClose(), "");
  // A joined std::thread can't be joined again without throwing, so teardown gets a fresh one that
  // ends at once.
  serving_ = std::thread([] {});  // for TearDown
}

// The connections sit on both of the server's threads; Stop ends them all, the request in flight
// with its response.
TEST_F(HttpServerTest, StopLetsARequestInFlightFinish) {
  // Client can be neither copied nor moved; a deque builds its elements in place and never
  // relocates them as it grows at the end, which a vector would have to do.
  std::deque<Client> idle;
  // Accepted sockets go to the two contexts in turn: the idle ones to the first, second and first,
  // and the busy one below to the second, beside an idle one.
  for (int i = 0; i < 3; ++i) {
    idle.emplace_back(Port());
    idle.back().Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_THAT(idle.back().ReadResponse(), StartsWith("HTTP/1.1 200 OK"));
  }
  Client busy(Port());
  busy.Send("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n");
  // Stop then falls about 50 ms into the handler's 200 ms pause, and the response is still due
  // well before the drain limit of 2000 ms.
  std::this_thread::sleep_for(50ms);  // the handler is waiting
  server_->Stop();
  // The substitute text makes the expectations below fail with a readable message if the
  // connection was left open.
  std::string response = busy.ReadToClose().value_or("not closed");
  EXPECT_THAT(response, StartsWith("HTTP/1.1 200 OK"));
  // The request was plain HTTP/1.1 and didn't ask for a close, so the header comes from the
  // server's stopping.
  EXPECT_THAT(response, HasSubstr("Connection: close\r\n"));
  EXPECT_THAT(response, testing::EndsWith("\r\n\r\nxxxx"));
  for (auto& client : idle) EXPECT_EQ(client.ReadToClose(), "");
  serving_.join();
  serving_ = std::thread([] {});  // for TearDown
}

// Every request is told with its route (the router's place of it, -1 when the router answered
// itself or the server refused it) and its status, and every connection's end.
TEST_F(HttpServerTest, TellsTheObserverOfConnectionsAndOfEachRequest) {
  {
    // The inner scope destroys both clients, and so closes their sockets, before the server is
    // stopped.
    Client client(Port());
    // In order: route 0, route 1, a redirect, no match, and the route that throws. Only the
    // redirect and the missing page leave the route at -1, while the throwing handler keeps its
    // index 3 beside the status 500.
    for (const char* target : {"/", "/7/x", "//x", "/nope", "/throw"}) {
      client.Send(fmt::format("GET {} HTTP/1.1\r\nHost: x\r\n\r\n", target));
      testing::internal::CaptureStderr();
      client.ReadResponse();
      testing::internal::GetCapturedStderr();
    }
    // A second connection is needed for this request because the refusal closes it. Its two
    // lengths differ, so it's refused for its framing and no route is chosen.
    Client refused(Port());
    refused.Send("GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n");
    EXPECT_THAT(refused.ReadToClose().value_or(""), StartsWith("HTTP/1.1 400 "));
  }
  server_->Stop();
  serving_.join();
  serving_ = std::thread([] {});  // for TearDown
  // The join above guarantees that no server thread still appends, so the vector is read without
  // the lock.
  EXPECT_THAT(recorder_.ended,
              testing::ElementsAre(Recorder::Ended{0, 200}, Recorder::Ended{1, 200},
                                   Recorder::Ended{-1, 301}, Recorder::Ended{-1, 404},
                                   Recorder::Ended{3, 500}, Recorder::Ended{-1, 400}));
  // Five requests on the first connection and the refused one on the second: a request refused for
  // its framing counts as started too.
  EXPECT_EQ(recorder_.started, 6);
  EXPECT_EQ(recorder_.opened, 2);
  // Equal to the number opened once Run has returned, so no connection ends without being
  // reported.
  EXPECT_EQ(recorder_.closed, 2);
}

}  // namespace
}  // namespace http
