#include "http/authority.h"

#include <boost/url/authority_view.hpp>
#include <optional>

namespace http {
namespace {

// The authority, if `text` is one without userinfo: RFC 9112 §3.2 and §3.2.3 allow none in Host
// or a CONNECT target.
std::optional<boost::urls::authority_view> plainAuthority(std::string_view text) {
  auto parsed = boost::urls::parse_authority(text);
  if (!parsed || parsed->has_userinfo()) return std::nullopt;
  return *parsed;
}

}  // namespace

bool IsHostValue(std::string_view value) { return plainAuthority(value).has_value(); }

bool IsAuthorityForm(std::string_view target) {
  auto authority = plainAuthority(target);
  return authority && !authority->encoded_host().empty() && !authority->port().empty();
}

}  // namespace http
