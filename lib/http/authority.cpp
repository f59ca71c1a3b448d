#include "http/internal/authority.h"

#include <boost/url/authority_view.hpp>
#include <string>

namespace http {
namespace {

// A DNS name is at most 253 bytes; a longer value is not worth keeping.
constexpr std::size_t kRememberedHostSize = 255;

}  // namespace

bool IsHostValue(std::string_view value) {
  // A client sends the same Host with every request, and parsing it costs more than Beast's
  // parse of a short head: the last value this thread found valid is valid again.
  thread_local std::string lastValid;
  if (value == lastValid) return true;
  auto parsed = boost::urls::parse_authority(value);
  if (!parsed || parsed->has_userinfo()) return false;
  if (value.size() <= kRememberedHostSize) lastValid.assign(value);
  return true;
}

}  // namespace http
