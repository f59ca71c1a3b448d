#pragma once

#include <string_view>

namespace pg {

// One SQL statement with positional parameters ($1, $2, ...) sent as text. A named statement is
// prepared once per connection and reused by name afterwards; an unnamed one is sent each time.
struct Statement {
  std::string_view name;
  std::string_view sql;
  // Only reads: concurrent calls with the same parameters that have not been sent yet may share
  // one run and its rows (none gets rows read before it asked), and one stuck behind a stalled
  // statement may be sent again on another connection.
  bool shared = false;
};

}  // namespace pg
