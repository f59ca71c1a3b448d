#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "pg/error.h"
#include "pg/timestamp.h"

struct pg_result;

namespace pg {

// The rows of one statement. Cells are read by the column's type; a NULL or a type that does not
// fit is an error naming the column. Copies share the rows, which are never changed, so they may
// be read from several threads at once.
class Result {
 public:
  explicit Result(pg_result* result);

  int Rows() const;
  // int2, int4 or int8.
  std::expected<std::int64_t, Error> Int64(int row, int column) const;
  // text, varchar or char.
  std::expected<std::string, Error> Text(int row, int column) const;
  // The same cell without a copy, valid while any copy of the result (or of Owner()) lives.
  std::expected<std::string_view, Error> TextView(int row, int column) const;
  // Keeps the rows alive, for views into them that outlive this object.
  std::shared_ptr<const void> Owner() const { return result_; }
  // timestamp (a wall-clock reading taken as UTC) or timestamptz (in the session's offset, zoned).
  std::expected<Timestamp, Error> Time(int row, int column) const;

 private:
  // The cell's text, or an error when it is NULL or its column's type is not one of `types`.
  std::expected<const char*, Error> Cell(int row, int column, std::initializer_list<unsigned> types,
                                         const char* wanted) const;
  Error CellError(int column, std::string_view why) const;

  std::shared_ptr<pg_result> result_;
};

}  // namespace pg
