/*
 * Reads typed values out of a libpq result whose rows are shared between copies. Each reader goes
 * through Cell, which checks the position, the column's type and NULL, then hands back libpq's own
 * text pointer. The reader converts that text or passes the error on. The rows must be in text
 * format, since the readers parse characters.
 */
#include "pg/result.h"

#include <fmt/format.h>
#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace pg {
namespace {

// Type oids from the server's catalog (pg_type.dat); they never change.
constexpr unsigned kInt2Oid = 21, kInt4Oid = 23, kInt8Oid = 20;
constexpr unsigned kTextOid = 25, kVarcharOid = 1043, kBpcharOid = 1042;
constexpr unsigned kTimestampOid = 1114, kTimestamptzOid = 1184;

}  // namespace

// Takes ownership: PQclear runs when the last shared owner goes, so the caller must not clear it
// too.
Result::Result(pg_result* result) : result_(result, PQclear) {}

int Result::Rows() const { return PQntuples(result_.get()); }

Error Result::CellError(int column, std::string_view why) const {
  const char* name = PQfname(result_.get(), column);
  return Error{
      fmt::format("cannot read column \"{}\" (index {}): {}", name ? name : "", column, why)};
}

std::expected<const char*, Error> Result::Cell(int row, int column,
                                               std::initializer_list<unsigned> types,
                                               const char* wanted) const {
  PGresult* result = result_.get();
  // Checked first because libpq answers a bad row with "is NULL" and a bad column with type 0,
  // which the later checks would report misleadingly.
  if (row < 0 || row >= PQntuples(result) || column < 0 || column >= PQnfields(result)) {
    return std::unexpected(
        Error{fmt::format("no cell at row {}, column {} in a result of {} rows and {} columns", row,
                          column, PQntuples(result), PQnfields(result))});
  }
  if (std::ranges::find(types, PQftype(result, column)) == types.end()) {
    return std::unexpected(CellError(
        column, fmt::format("type oid {} cannot be read as {}", PQftype(result, column), wanted)));
  }
  // PQgetvalue gives an empty string for NULL, so without this a NULL text would read as "".
  if (PQgetisnull(result, row, column)) {
    return std::unexpected(CellError(column, fmt::format("NULL where {} is needed", wanted)));
  }
  return PQgetvalue(result, row, column);
}

std::expected<std::int64_t, Error> Result::Int64(int row, int column) const {
  const auto cell = Cell(row, column, {kInt2Oid, kInt4Oid, kInt8Oid}, "an integer");
  if (!cell) return std::unexpected(cell.error());
  const char* end = *cell + std::strlen(*cell);
  std::int64_t value = 0;
  const auto [stop, failure] = std::from_chars(*cell, end, value);
  // from_chars stops at the first character that does not fit: "12x" gives 12 with stop at the x,
  // so only text used up to its end counts.
  if (failure != std::errc() || stop != end) {
    return std::unexpected(CellError(column, fmt::format("\"{}\" is not an integer", *cell)));
  }
  return value;
}

std::expected<std::string, Error> Result::Text(int row, int column) const {
  const auto cell = TextView(row, column);
  if (!cell) return std::unexpected(cell.error());
  return std::string(*cell);
}

std::expected<std::string_view, Error> Result::TextView(int row, int column) const {
  const auto cell = Cell(row, column, {kTextOid, kVarcharOid, kBpcharOid}, "a text");
  if (!cell) return std::unexpected(cell.error());
  return std::string_view(*cell, PQgetlength(result_.get(), row, column));
}

std::expected<Timestamp, Error> Result::Time(int row, int column) const {
  const auto cell = Cell(row, column, {kTimestampOid, kTimestamptzOid}, "a timestamp");
  if (!cell) return std::unexpected(cell.error());
  auto parsed = ParseTimestamp(*cell);
  if (!parsed) {
    return std::unexpected(
        CellError(column, fmt::format("\"{}\" is not a supported timestamp", *cell)));
  }
  // Taken from the column's type, as the parser sees only the text.
  parsed->zoned = PQftype(result_.get(), column) == kTimestamptzOid;
  return *parsed;
}

}  // namespace pg
