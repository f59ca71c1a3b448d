/*
 * Moves strings, markup and containers into shared immutable payloads, and answers questions about
 * a stored value by switching on its kind: its truth, its integer reading, a record's field.
 */
#include "template/value.h"

namespace tmpl {

Value::Value(std::string s) : v_(std::make_shared<const Text>(std::move(s))) {}
Value::Value(Text t) : v_(std::make_shared<const Text>(std::move(t))) {}
Value::Value(Markup m) : v_(std::make_shared<const Markup>(std::move(m))) {}
Value::Value(List l) : v_(std::make_shared<const List>(std::move(l))) {}
Value::Value(Map m) : v_(std::make_shared<const Map>(std::move(m))) {}
// Record is still incomplete where Value is defined, so this body, which moves one, cannot go
// inline there.
Value::Value(Record r) : v_(std::make_shared<const Record>(std::move(r))) {}

bool Value::Truth() const {
  switch (GetKind()) {
    case Kind::kNull:
      return false;
    case Kind::kBool:
      return AsBool();
    case Kind::kInt:
      return AsInt() != 0;
    case Kind::kFloat:
      return AsFloat() != 0;
    case Kind::kText:
      // Reading a deferred text runs its work here, even if the template only tests it.
      return !AsText().empty();
    case Kind::kMarkup:
      return !AsMarkup().Str().empty();
    case Kind::kList:
      return !AsList().empty();
    case Kind::kMap:
      return !AsMap().empty();
    case Kind::kMonth:
      return AsMonth().number != 0;
    case Kind::kWeekday:
      return AsWeekday().number != 0;
    case Kind::kDuration:
      return AsDuration().nanoseconds != 0;
    case Kind::kTime:
    case Kind::kLocation:
    case Kind::kRecord:
      return true;
  }
  // Reached only if the kind matches no enumerator, as for a variant left valueless by an
  // exception.
  return false;
}

bool Value::IsInteger() const {
  const Kind k = GetKind();
  return k == Kind::kInt || k == Kind::kMonth || k == Kind::kWeekday || k == Kind::kDuration;
}

std::int64_t Value::AsInteger() const {
  switch (GetKind()) {
    case Kind::kMonth:
      return AsMonth().number;
    case Kind::kWeekday:
      return AsWeekday().number;
    case Kind::kDuration:
      return AsDuration().nanoseconds;
    default:
      // Any kind but kInt makes std::get throw std::bad_variant_access, bools and floats included,
      // so check IsInteger() first.
      return AsInt();
  }
}

const Value* Record::Find(std::string_view name) const {
  for (const auto& [key, value] : fields_) {
    // Linear scan in field order: with duplicate names the first wins. The pointer refers into
    // fields_ and must not outlive it.
    if (key == name) return &value;
  }
  return nullptr;
}

}  // namespace tmpl
