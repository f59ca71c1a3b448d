#include "http/internal/request_parser.h"

#include <algorithm>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <string>
#include <string_view>

#include "http/internal/authority.h"

namespace http {

namespace beasthttp = boost::beast::http;

RequestParser::RequestParser(Request& request, std::size_t headLimit, std::size_t bodyLimit)
    : request_(request), headLimit_(headLimit) {
  header_limit(static_cast<std::uint32_t>(headLimit));
  body_limit(bodyLimit);
  request_.method.clear();
  request_.target.clear();
  request_.route = -1;
}

std::size_t RequestParser::Parse(boost::asio::mutable_buffer data, bool headOnly, error_code& ec) {
  ec = {};
  auto* bytes = static_cast<char*>(data.data());
  std::size_t used = 0;
  if (!headFound_) {
    used = FindHead(bytes, data.size(), ec);
    if (ec) return used;
    if (lonelyLf_) {
      used += PutHeadWithCrlf(std::string_view(bytes + used, headSize_), ec);
      if (ec) return used;
    }
  }
  auto complete = [&] { return headOnly ? is_header_done() : is_done(); };
  while (!complete() && used < data.size()) {
    std::size_t n = put(boost::asio::buffer(bytes + used, data.size() - used), ec);
    used += n;
    if (ec && ec != beasthttp::error::need_more) return used;
    if (ec || n == 0) break;
  }
  ec = complete() ? error_code{} : beasthttp::error::need_more;
  return used;
}

std::size_t RequestParser::FindHead(char* data, std::size_t size, error_code& ec) {
  // RFC 9112 §2.2: empty lines before a request line are ignored, as some clients send a CRLF
  // after a POST body.
  std::size_t start = 0;
  while (searched_ == 0) {
    if (start < size && data[start] == '\n') {
      ++start;
    } else if (size - start >= 2 && data[start] == '\r' && data[start + 1] == '\n') {
      start += 2;
    } else {
      break;
    }
  }
  std::string_view head(data + start, size - start);
  if (head.empty() || head == "\r") {
    ec = beasthttp::error::need_more;
    return start;
  }
  // RFC 9112 §2.2 lets a lone LF end a line; Go's server and nginx take it so, in every line of
  // the head. Beast knows only CRLF, and refuses any version but 1.0 and 1.1 as soon as it sees
  // one, so the head waits here until it is complete.
  for (std::size_t end = head.find('\n', searched_); end != std::string_view::npos;
       end = head.find('\n', end + 1)) {
    const bool crlf = end > 0 && head[end - 1] == '\r';
    lonelyLf_ = lonelyLf_ || !crlf;
    if (lineStart_ > 0 && end - lineStart_ == (crlf ? 1 : 0)) {
      headSize_ = end + 1;
      break;
    }
    lineStart_ = end + 1;
  }
  if (headSize_ == 0) {
    searched_ = head.size();
    ec = head.size() < headLimit_ ? beasthttp::error::need_more : beasthttp::error::header_limit;
    return start;
  }
  if (headSize_ > headLimit_) {
    ec = beasthttp::error::header_limit;
    return start;
  }
  // RFC 9110 §2.5: a higher minor version of HTTP/1 is processed as 1.1.
  static constexpr std::string_view kMajor = " HTTP/1.";
  std::string_view requestLine = head.substr(0, head.find('\n'));
  if (requestLine.ends_with('\r')) requestLine.remove_suffix(1);
  if (requestLine.size() > kMajor.size() &&
      requestLine.substr(requestLine.size() - kMajor.size() - 1, kMajor.size()) == kMajor) {
    char& minor = data[start + requestLine.size() - 1];
    if (minor >= '2' && minor <= '9') minor = '1';
  }
  headFound_ = true;
  return start;
}

std::size_t RequestParser::PutHeadWithCrlf(std::string_view head, error_code& ec) {
  std::string copy;
  copy.reserve(head.size() + head.size() / 8);
  for (std::size_t i = 0; i < head.size(); ++i) {
    if (head[i] == '\n' && (i == 0 || head[i - 1] != '\r')) copy += '\r';
    copy += head[i];
  }
  // The head has passed the limit already; the CRs added count for nothing.
  header_limit(static_cast<std::uint32_t>(std::max(copy.size(), headLimit_)));
  put(boost::asio::buffer(copy), ec);
  // Beast waits for more of a line that ends too soon ("GET / H\r\n\r\n"): the head is malformed.
  if (ec == beasthttp::error::need_more) ec = beasthttp::error::bad_version;
  return head.size();
}

unsigned RequestParser::RefusalStatus(const error_code& ec) const {
  if (headStatus_ != 0) return headStatus_;
  if (ec == beasthttp::error::header_limit || ec == beasthttp::error::buffer_overflow) return 431;
  if (ec == beasthttp::error::body_limit) return 413;
  if (ec.category() == beasthttp::make_error_code(beasthttp::error::bad_method).category()) {
    return 400;
  }
  return 0;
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
  if (name == beasthttp::field::host) {
    ++hosts_;
    hostsValid_ = hostsValid_ && IsHostValue(value);
  }
  if (name == beasthttp::field::expect)
    expectContinue_ = boost::beast::iequals(value, "100-continue");
}

void RequestParser::on_header_impl(error_code& ec) {
  headDone_ = true;
  if (transferEncodings_ > 0) {
    if (contentLengths_ > 0 || version_ < 11) {
      headStatus_ = 400;
    } else if (transferEncodings_ > 1 || !chunkedOnly_) {
      headStatus_ = 501;
    }
  }
  // RFC 9112 §3.2: HTTP/1.1 requires a Host field, any version at most one, with a valid value.
  bool hostSound = hosts_ == 1 || (hosts_ == 0 && version_ < 11);
  if (headStatus_ == 0 && !(hostSound && hostsValid_)) headStatus_ = 400;
  if (headStatus_ != 0) ec = beasthttp::error::bad_value;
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
