#pragma once

#include <string>

namespace pg {

// A failure, with the text the client is shown unchanged (libpq's own wherever libpq reports it).
struct Error {
  std::string message;
  bool operator==(const Error&) const = default;
};

}  // namespace pg
