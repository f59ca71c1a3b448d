/*
 * Accepts a value that Boost.URL parses as an authority without userinfo.
 */
#include "http/internal/authority.h"

#include <boost/url/authority_view.hpp>

namespace http {

bool IsHostValue(std::string_view value) {
  auto parsed = boost::urls::parse_authority(value);
  return parsed && !parsed->has_userinfo();
}

}  // namespace http
