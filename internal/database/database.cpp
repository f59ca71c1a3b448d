#include "database/database.h"

#include <fmt/format.h>

#include <cstdlib>

namespace database {
namespace {

std::string Quoted(std::string_view value) {
  std::string quoted = "'";
  for (const char c : value) {
    if (c == '\'' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

// Never destroyed: request handles may still end on server threads while the process exits.
pg::Pool& SharedPool() {
  static pg::Pool& pool = []() -> pg::Pool& {
    const char* password = std::getenv("PGPASSWORD");
    return *new pg::Pool(ConnectionString(password ? password : ""), poolOptions);
  }();
  return pool;
}

}  // namespace

std::string ConnectionString(std::string_view password) {
  return fmt::format("host={} port={} user={} password={} dbname={} sslmode=disable", host, port,
                     user, Quoted(password), dbname);
}

std::expected<Handle, Error> Connect() { return Handle(SharedPool()); }

}  // namespace database
