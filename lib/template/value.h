#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "template/types.h"

namespace tmpl {

class Value;
class Record;
using List = std::vector<Value>;
// Keyed by text; `range` visits the keys in byte order.
using Map = std::map<std::string, Value, std::less<>>;

// A template data value. Texts, markup, lists, maps and records are shared immutable payloads,
// so a copy costs one reference count.
class Value {
 public:
  enum class Kind : std::uint8_t {
    kNull,
    kBool,
    kInt,
    kFloat,
    kText,
    kMarkup,
    kTime,
    kMonth,
    kWeekday,
    kDuration,
    kLocation,
    kList,
    kMap,
    kRecord
  };

  Value() = default;
  // Values read like literals where a page's data is built.
  // NOLINTBEGIN(google-explicit-constructor)
  Value(bool b) : v_(b) {}
  template <std::integral I>
  requires(!std::same_as<I, bool>) Value(I i) : v_(static_cast<std::int64_t>(i)) {}
  Value(double d) : v_(d) {}
  Value(std::string s);
  Value(std::string_view s) : Value(std::string(s)) {}
  Value(const char* s) : Value(std::string(s)) {}
  Value(Text t);
  Value(Markup m);
  Value(Time t) : v_(t) {}
  Value(Month m) : v_(m) {}
  Value(Weekday d) : v_(d) {}
  Value(Duration d) : v_(d) {}
  Value(Location l) : v_(l) {}
  Value(List l);
  Value(Map m);
  Value(Record r);
  // NOLINTEND(google-explicit-constructor)

  Kind GetKind() const { return static_cast<Kind>(v_.index()); }
  bool IsNull() const { return GetKind() == Kind::kNull; }

  // Accessors; each requires the matching GetKind().
  bool AsBool() const { return std::get<bool>(v_); }
  std::int64_t AsInt() const { return std::get<std::int64_t>(v_); }
  double AsFloat() const { return std::get<double>(v_); }
  const std::string& AsText() const { return std::get<std::shared_ptr<const Text>>(v_)->Str(); }
  const Markup& AsMarkup() const { return *std::get<std::shared_ptr<const Markup>>(v_); }
  const Time& AsTime() const { return std::get<Time>(v_); }
  Month AsMonth() const { return std::get<Month>(v_); }
  Weekday AsWeekday() const { return std::get<Weekday>(v_); }
  Duration AsDuration() const { return std::get<Duration>(v_); }
  Location AsLocation() const { return std::get<Location>(v_); }
  const List& AsList() const { return *std::get<std::shared_ptr<const List>>(v_); }
  const Map& AsMap() const { return *std::get<std::shared_ptr<const Map>>(v_); }
  const Record& AsRecord() const { return *std::get<std::shared_ptr<const Record>>(v_); }

  // The template language's truth: false, 0, nil, "" and empty lists and maps are false.
  bool Truth() const;
  // An int, month, weekday or duration: the integers of Go's comparisons and printf; and its
  // number (the month's, the weekday's, the duration's nanoseconds).
  bool IsInteger() const;
  std::int64_t AsInteger() const;

 private:
  std::variant<std::monostate, bool, std::int64_t, double, std::shared_ptr<const Text>,
               std::shared_ptr<const Markup>, Time, Month, Weekday, Duration, Location,
               std::shared_ptr<const List>, std::shared_ptr<const Map>,
               std::shared_ptr<const Record>>
      v_;
};

// Named fields in a fixed order, such as a database row shown by a page.
class Record {
 public:
  using Field = std::pair<std::string, Value>;
  Record() = default;
  Record(std::initializer_list<Field> fields) : fields_(fields) {}
  explicit Record(std::vector<Field> fields) : fields_(std::move(fields)) {}

  const std::vector<Field>& Fields() const { return fields_; }
  // The field's value, or nullptr when the record has no such field.
  const Value* Find(std::string_view name) const;

 private:
  std::vector<Field> fields_;
};

}  // namespace tmpl
