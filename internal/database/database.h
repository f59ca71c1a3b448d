#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "pg/error.h"
#include "pg/pool.h"
#include "pg/session.h"

namespace database {

using Error = pg::Error;

// A request's handle on the database. Making one does no I/O: its first statement takes a
// connection from the pool (and shows a server outage), and it gives the connection back when it
// ends. `Handle(pool)` makes one on a pool of the caller's own.
using Handle = pg::Session;

// Named as the connection keywords they fill.
// NOLINTBEGIN(readability-identifier-naming)
inline constexpr std::string_view host = "127.0.0.1";
inline constexpr int port = 5432;
inline constexpr std::string_view user = "pelmora";
inline constexpr std::string_view dbname = "ziredizazo";
// NOLINTEND(readability-identifier-naming)
// Well below the server's default limit of 100 connections, which the program that stores the
// articles needs too.
inline constexpr pg::PoolOptions kPoolOptions{.maxConnections = 16,
                                              .waitLimit = std::chrono::seconds(15)};

// The key/value connection string, the password quoted and its ' and \ escaped.
std::string ConnectionString(std::string_view password);

// The process's pool, made on first use with these settings, the password from PGPASSWORD (empty
// when unset, so that libpq's ~/.pgpass applies) and the observer of that first call (none when
// null). It lives as long as the process.
pg::Pool& ProcessPool(pg::Observer* observer);

// A handle on the pool for one request. It never fails: making one does no I/O, and the first
// statement reports what connecting found; callers handle the error all the same, so that a
// check made here later needs no change of theirs.
std::expected<Handle, Error> Connect(pg::Pool& pool);

}  // namespace database
