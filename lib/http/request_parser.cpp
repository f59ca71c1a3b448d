#include "http/request_parser.h"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>

namespace http {

namespace beasthttp = boost::beast::http;

RequestParser::RequestParser(Request& request, std::size_t headLimit, std::size_t bodyLimit)
    : request_(request), headLimit_(headLimit) {
  header_limit(static_cast<std::uint32_t>(headLimit));
  body_limit(bodyLimit);
  request_.method.clear();
  request_.target.clear();
}

void RequestParser::on_request_impl(beasthttp::verb /*method*/, string_view methodText,
                                    string_view target, int version, error_code& /*ec*/) {
  version_ = version;
  headBytes_ = methodText.size() + target.size() + 12;  // the request line
  request_.method.assign(methodText.data(), methodText.size());
  request_.target.assign(target.data(), target.size());
}

void RequestParser::on_response_impl(int /*code*/, string_view /*reason*/, int /*version*/,
                                     error_code& /*ec*/) {}

void RequestParser::on_field_impl(beasthttp::field name, string_view nameText, string_view value,
                                  error_code& ec) {
  headBytes_ += nameText.size() + value.size() + 4;  // "name: value\r\n"
  if (headDone_) {
    // Trailers are dropped, but they count against the head limit.
    if (headBytes_ > headLimit_) ec = beasthttp::error::header_limit;
    return;
  }
  if (name == beasthttp::field::content_length) ++contentLengths_;
  if (name == beasthttp::field::transfer_encoding) {
    ++transferEncodings_;
    chunkedOnly_ = boost::beast::iequals(value, "chunked");
  }
  if (name == beasthttp::field::expect)
    expectContinue_ = boost::beast::iequals(value, "100-continue");
  // Reuse the strings of the connection's previous request.
  if (fieldCount_ == request_.headers.size()) request_.headers.emplace_back();
  auto& [fieldName, fieldValue] = request_.headers[fieldCount_++];
  fieldName.assign(nameText.data(), nameText.size());
  fieldValue.assign(value.data(), value.size());
}

void RequestParser::on_header_impl(error_code& ec) {
  headDone_ = true;
  request_.headers.resize(fieldCount_);
  if (transferEncodings_ > 0) {
    if (contentLengths_ > 0 || version_ < 11) {
      framingStatus_ = 400;
    } else if (transferEncodings_ > 1 || !chunkedOnly_) {
      framingStatus_ = 501;
    }
  }
  if (framingStatus_ != 0) ec = beasthttp::error::bad_transfer_encoding;
}

void RequestParser::on_body_init_impl(const boost::optional<std::uint64_t>& /*contentLength*/,
                                      error_code& /*ec*/) {}

std::size_t RequestParser::on_body_impl(string_view body, error_code& /*ec*/) {
  return body.size();
}

void RequestParser::on_chunk_header_impl(std::uint64_t /*size*/, string_view /*extensions*/,
                                         error_code& /*ec*/) {}

std::size_t RequestParser::on_chunk_body_impl(std::uint64_t /*remain*/, string_view body,
                                              error_code& /*ec*/) {
  return body.size();
}

void RequestParser::on_finish_impl(error_code& /*ec*/) {}

}  // namespace http
