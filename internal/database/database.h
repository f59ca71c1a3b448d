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

inline constexpr std::string_view host = "127.0.0.1";
inline constexpr int port = 5432;
inline constexpr std::string_view user = "pelmora";
inline constexpr std::string_view dbname = "ziredizazo";
// Well below the server's default limit of 100 connections, which the program that stores the
// articles needs too.
inline constexpr pg::PoolOptions poolOptions{.maxConnections = 16,
                                             .waitLimit = std::chrono::seconds(15)};

// The key/value connection string, the password quoted and its ' and \ escaped.
std::string ConnectionString(std::string_view password);

// A handle on the process's pool, which connects with the password from PGPASSWORD (empty when
// unset, so that libpq's ~/.pgpass applies). Never fails in practice.
std::expected<Handle, Error> Connect();

}  // namespace database
