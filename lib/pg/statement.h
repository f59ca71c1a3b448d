#pragma once

#include <string_view>

namespace pg {

// One SQL statement with positional parameters ($1, $2, ...) sent as text. A named statement is
// prepared once per connection and reused by name afterwards; an unnamed one is sent each time.
struct Statement {
  std::string_view name;
  std::string_view sql;
};

}  // namespace pg
