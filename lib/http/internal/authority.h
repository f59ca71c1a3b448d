#pragma once

#include <string_view>

namespace http {

// A Host header's value: uri-host [":" port] (reg-name, IPv4 or IP-literal, port digits), with no
// userinfo; empty is valid, as a client sends it for a target without authority.
bool IsHostValue(std::string_view value);

}  // namespace http
