/*
 * Turns the fixed settings and the password into a connection string and keeps one pool made from
 * it, on which request handles are created without any I/O.
 */
#include "database/database.h"

#include <fmt/format.h>

#include <cstdlib>

namespace database {
namespace {

std::string quoted(std::string_view value) {
  std::string quoted = "'";
  for (const char c : value) {
    // The backslash goes in first, so it's becomes 'it\'s'. A bare quote would end the value early
    // and leave the rest to be parsed as further keywords.
    if (c == '\'' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

}  // namespace

pg::Pool& ProcessPool(pg::Observer* observer) {
  // Never destroyed: statements may still end on server threads while the process exits.
  static pg::Pool& pool = [observer]() -> pg::Pool& {
    const char* password = std::getenv("PGPASSWORD");
    pg::PoolOptions options = kPoolOptions;
    options.observer = observer;
    return *new pg::Pool(ConnectionString(password ? password : ""), options);
  }();
  return pool;
}

std::string ConnectionString(std::string_view password) {
  return fmt::format("host={} port={} user={} password={} dbname={} sslmode=disable", host, port,
                     user, quoted(password), dbname);
}

std::expected<Handle, Error> Connect(pg::Pool& pool) { return Handle(pool); }

}  // namespace database
