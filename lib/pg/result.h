#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "pg/error.h"
#include "pg/timestamp.h"

struct pg_result;

namespace pg {

// The rows of one statement. Cells are read by the column's type; a NULL or a type that does not
// fit is an error naming the column.
class Result {
 public:
  explicit Result(pg_result* result);

  int Rows() const;
  // int2, int4 or int8.
  std::expected<std::int64_t, Error> Int64(int row, int column) const;
  // text, varchar or char.
  std::expected<std::string, Error> Text(int row, int column) const;
  // timestamp (a wall-clock reading taken as UTC) or timestamptz (in the session's offset).
  std::expected<Timestamp, Error> Time(int row, int column) const;

 private:
  struct Clear {
    void operator()(pg_result* result) const;
  };

  // The cell's text, or an error when it is NULL or its column's type is not one of `types`.
  std::expected<const char*, Error> Cell(int row, int column, std::initializer_list<unsigned> types,
                                         const char* wanted) const;
  Error CellError(int column, std::string_view why) const;

  std::unique_ptr<pg_result, Clear> result_;
};

}  // namespace pg
