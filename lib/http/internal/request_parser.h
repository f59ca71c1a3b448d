#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <cstddef>
#include <string_view>

#include "http/message.h"

namespace http {

// Parses one request's method and target into a reused Request; its header fields are checked,
// not kept (no handler reads them), and its body is discarded. Beast's own checks
// leave some ambiguous framing and a missing or malformed Host through, so the head is checked
// here as well: a refused head stops the parse with an error and RefusalStatus() answers it.
// Needs no socket: the connection and the fuzz target feed it the bytes they have.
class RequestParser final : public boost::beast::http::basic_parser<true> {
 public:
  using error_code = boost::beast::error_code;

  RequestParser(Request& request, std::size_t headLimit, std::size_t bodyLimit);

  // Parses from the start of `data` until the head (`headOnly`) or the whole request is in,
  // and returns the bytes used; the caller drops those and calls again with the same
  // unused bytes and what arrived after them. `ec` is need_more while input is missing. A lone
  // LF ends a line of the head as CRLF does; empty lines before the request line are skipped,
  // and a request line of HTTP/1.2 to 1.9 is rewritten in `data` as 1.1, the version such a
  // request is processed as.
  std::size_t Parse(boost::asio::mutable_buffer data, bool headOnly, error_code& ec);

  // The status that refuses a request whose parse failed with `ec`, or 0 when nothing is to be
  // sent: the client left (also in the middle of a request), the deadline passed or the socket
  // was closed.
  unsigned RefusalStatus(const error_code& ec) const;

  bool ExpectsContinue() const { return expectContinue_ && version_ >= 11; }
  int Version() const { return version_; }  // 10 or 11

 private:
  using string_view = boost::beast::string_view;

  // Until the head is complete; returns the bytes of empty lines before it, and sets `ec` to
  // need_more while the head is still incomplete (header_limit when it is too long).
  std::size_t FindHead(char* data, std::size_t size, error_code& ec);
  // Hands Beast the head found at `head`, with CRLF for every lone LF, and returns its bytes.
  std::size_t PutHeadWithCrlf(std::string_view head, error_code& ec);

  void on_request_impl(boost::beast::http::verb method, string_view methodText, string_view target,
                       int version, error_code& ec) override;
  void on_response_impl(int code, string_view reason, int version, error_code& ec) override;
  void on_field_impl(boost::beast::http::field name, string_view nameText, string_view value,
                     error_code& ec) override;
  void on_header_impl(error_code& ec) override;
  void on_body_init_impl(const boost::optional<std::uint64_t>& contentLength,
                         error_code& ec) override;
  std::size_t on_body_impl(string_view body, error_code& ec) override;
  void on_chunk_header_impl(std::uint64_t size, string_view extensions, error_code& ec) override;
  std::size_t on_chunk_body_impl(std::uint64_t remain, string_view body, error_code& ec) override;
  void on_finish_impl(error_code& ec) override;

  Request& request_;
  std::size_t headLimit_;
  bool headFound_ = false;     // the head is complete
  std::size_t searched_ = 0;   // bytes of the incomplete head already searched
  std::size_t lineStart_ = 0;  // where the head's last incomplete line starts
  std::size_t headSize_ = 0;   // of the complete head, its empty line included
  bool lonelyLf_ = false;      // some line of the head ends in LF alone
  std::size_t headBytes_ = 0;
  int version_ = 11;
  bool headDone_ = false;  // later fields are trailers
  int contentLengths_ = 0;
  int transferEncodings_ = 0;
  bool chunkedOnly_ = false;
  int hosts_ = 0;
  bool hostsValid_ = true;
  bool expectContinue_ = false;
  unsigned headStatus_ = 0;  // the status refusing the head, 0 when it is sound
};

}  // namespace http
