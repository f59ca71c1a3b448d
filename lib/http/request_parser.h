#pragma once

#include <boost/beast/http/basic_parser.hpp>
#include <cstddef>

#include "http/message.h"

namespace http {

// Parses one request head into a reused Request and discards the body. Beast's own checks
// leave some ambiguous framing through, so the head is checked here as well: a refused head
// stops the parse with an error and FramingStatus() says which status answers it.
class RequestParser final : public boost::beast::http::basic_parser<true> {
 public:
  RequestParser(Request& request, std::size_t headLimit, std::size_t bodyLimit);

  // 0 for sound framing, else 400 or 501.
  unsigned FramingStatus() const { return framingStatus_; }
  bool ExpectsContinue() const { return expectContinue_ && version_ >= 11; }
  int Version() const { return version_; }  // 10 or 11

 private:
  using error_code = boost::beast::error_code;
  using string_view = boost::beast::string_view;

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
  std::size_t headBytes_ = 0;
  int version_ = 11;
  std::size_t fieldCount_ = 0;
  bool headDone_ = false;  // later fields are trailers
  int contentLengths_ = 0;
  int transferEncodings_ = 0;
  bool chunkedOnly_ = false;
  bool expectContinue_ = false;
  unsigned framingStatus_ = 0;
};

}  // namespace http
