/*
 * Looks up, checks and runs the built-in template functions, following Go's rules and error texts.
 * A name is turned into a Func by FuncNamed, its argument count is judged by CheckArgCount, and
 * CallBuiltin then dispatches to the helpers above it. That order matters, because CallBuiltin and
 * the helpers read args[0] and args[1] without testing the size. Failures travel back as strings
 * in std::expected, mostly through callFailed, which puts the function's name in front. The only
 * shared data is the constant table kFuncs, so calls do not affect one another.
 */
#include "template/internal/builtins.h"

#include <array>
#include <cstdint>

#include "template/escape_funcs.h"
#include "template/print/format.h"

namespace tmpl::detail {
namespace {

using K = Value::Kind;

// One row of the function table. For a variadic function `fixed` is a minimum, otherwise it is the
// exact count: index takes 1 or more, lt takes exactly 2.
struct FuncInfo {
  std::string_view name;
  Func func;
  std::uint8_t fixed;  // the arguments it always takes
  bool variadic;       // whether any number more may follow
};

// In the order of Func.
constexpr std::array<FuncInfo, 19> kFuncs = {{
    {"and", Func::kAnd, 1, true},         {"or", Func::kOr, 1, true},
    {"not", Func::kNot, 1, false},        {"len", Func::kLen, 1, false},
    {"index", Func::kIndex, 1, true},     {"slice", Func::kSlice, 1, true},
    {"eq", Func::kEq, 1, true},           {"ne", Func::kNe, 2, false},
    {"lt", Func::kLt, 2, false},          {"le", Func::kLe, 2, false},
    {"gt", Func::kGt, 2, false},          {"ge", Func::kGe, 2, false},
    {"print", Func::kPrint, 0, true},     {"printf", Func::kPrintf, 1, true},
    {"println", Func::kPrintln, 0, true}, {"html", Func::kHtml, 0, true},
    {"js", Func::kJs, 0, true},           {"urlquery", Func::kUrlquery, 0, true},
    {"call", Func::kCall, 1, true},
}};
// info() uses the enum value as the array index, so a row out of place would give a function
// another one's name and argument count. This turns such a slip into a build error.
static_assert([] {
  for (std::size_t i = 0; i < kFuncs.size(); ++i) {
    if (static_cast<std::size_t>(kFuncs[i].func) != i) return false;
  }
  return true;
}());

const FuncInfo& info(Func f) { return kFuncs[static_cast<std::size_t>(f)]; }

// Builds messages such as "error calling len: len of nil pointer". The bare std::unexpected
// converts to whichever std::expected the caller returns.
std::unexpected<std::string> callFailed(Func f, std::string_view message) {
  std::string m = "error calling ";
  m += info(f).name;
  m += ": ";
  m += message;
  return std::unexpected(std::move(m));
}

// The kinds Go's comparisons know. Months, weekdays and durations are integers to them, markup
// is text.
enum class Basic : std::uint8_t { kNone, kBool, kInt, kFloat, kString };

// Integers and floats are separate classes, so comparing 1 with 1.0 is an error and not a
// conversion. Null, times, locations, lists, maps and records give kNone.
Basic basicKind(const Value& v) {
  switch (v.GetKind()) {
    case K::kBool:
      return Basic::kBool;
    case K::kInt:
    case K::kMonth:
    case K::kWeekday:
    case K::kDuration:
      return Basic::kInt;
    case K::kFloat:
      return Basic::kFloat;
    case K::kText:
    case K::kMarkup:
      return Basic::kString;
    default:
      return Basic::kNone;
  }
}

// Whatever is not markup is read with AsText, so callers make sure first that the kind is kText or
// kMarkup.
const std::string& textOf(const Value& v) {
  return v.GetKind() == K::kMarkup ? v.AsMarkup().Str() : v.AsText();
}

std::unexpected<std::string> incompatible(const Value& a, const Value& b) {
  return std::unexpected("incompatible types for comparison: " + std::string(TypeName(a)) +
                         " and " + std::string(TypeName(b)));
}

// Go's == on two values held as interfaces: equal types and equal contents. Lists and maps
// cannot be compared at all.
std::expected<bool, std::string> identical(const Value& a, const Value& b) {
  // Stricter than equal(): here text and markup with the same characters differ, as do an int and
  // a duration of the same number. This shows for values inside records.
  if (a.GetKind() != b.GetKind()) return false;
  switch (a.GetKind()) {
    case K::kNull:
      return true;
    case K::kBool:
      return a.AsBool() == b.AsBool();
    case K::kInt:
    case K::kMonth:
    case K::kWeekday:
    case K::kDuration:
      return a.AsInteger() == b.AsInteger();
    case K::kFloat:
      return a.AsFloat() == b.AsFloat();
    case K::kText:
    case K::kMarkup:
      return textOf(a) == textOf(b);
    case K::kTime:
      return a.AsTime() == b.AsTime();
    case K::kLocation:
      return a.AsLocation() == b.AsLocation();
    // Two lists or two maps are an error even when both are empty or are the same object.
    case K::kList:
    case K::kMap:
      return std::unexpected("runtime error: comparing uncomparable type " +
                             std::string(TypeName(a)));
    case K::kRecord: {
      const auto& x = a.AsRecord().Fields();
      const auto& y = b.AsRecord().Fields();
      // The loops below index y by x's size, so the sizes must agree first.
      if (x.size() != y.size()) return false;
      // All names are compared, in order, before any value, so records of different layout are
      // simply unequal and never reach the error for lists and maps.
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (x[i].first != y[i].first) return false;
      }
      for (std::size_t i = 0; i < x.size(); ++i) {
        auto same = identical(x[i].second, y[i].second);
        // The first field that differs or fails decides. With fields {1, list} against {2, list}
        // the answer is false; with {1, list} against {1, list} it is the error for the lists.
        if (!same || !*same) return same;
      }
      return true;
    }
  }
  return false;
}

// Go's eq for two values of which neither is a bool, number or text: nil equals only nil,
// times and records compare by content, locations as the same location, lists and maps not at
// all.
std::expected<bool, std::string> equalOther(const Value& a, const Value& b) {
  // Nil is settled here, so what remains below is two non-null values.
  if (a.IsNull() || b.IsNull()) return a.IsNull() && b.IsNull();
  // Structs (times, records) compare with structs, pointers (locations) with pointers.
  enum class Shape : std::uint8_t { kOther, kStruct, kPointer };
  const auto shape = [](const Value& v) {
    switch (v.GetKind()) {
      case K::kTime:
      case K::kRecord:
        return Shape::kStruct;
      case K::kLocation:
        return Shape::kPointer;
      default:
        return Shape::kOther;
    }
  };
  // A time and a record share a shape and pass, and identical() then calls them unequal because
  // their kinds differ. A list against a map has the same shape but different kinds, and fails
  // here.
  if (shape(a) != shape(b) || (shape(a) == Shape::kOther && a.GetKind() != b.GetKind())) {
    return std::unexpected("non-comparable types " + Printed(a) + ": " + std::string(TypeName(a)) +
                           ", " + std::string(TypeName(b)) + ": " + Printed(b));
  }
  // Both sides now have the same kind, and it is one that cannot be compared, such as two lists.
  if (shape(b) == Shape::kOther) {
    return std::unexpected("non-comparable type " + Printed(b) + ": " + std::string(TypeName(b)));
  }
  return identical(a, b);
}

// Go's eq for one pair.
std::expected<bool, std::string> equal(const Value& a, const Value& b) {
  const Basic ka = basicKind(a);
  if (ka != basicKind(b)) {
    // Values of different classes are an error, except that nil against anything else is just
    // false: eq 1 "a" fails, while eq 1 nil does not.
    if (!a.IsNull() && !b.IsNull()) return incompatible(a, b);
    return false;
  }
  switch (ka) {
    case Basic::kBool:
      return a.AsBool() == b.AsBool();
    case Basic::kInt:
      return a.AsInteger() == b.AsInteger();
    case Basic::kFloat:
      return a.AsFloat() == b.AsFloat();
    case Basic::kString:
      return textOf(a) == textOf(b);
    case Basic::kNone:
      break;
  }
  return equalOther(a, b);
}

// Go's lt: integers, floats and texts, each only against its own kind.
std::expected<bool, std::string> less(const Value& a, const Value& b) {
  const Basic ka = basicKind(a);
  const Basic kb = basicKind(b);
  // Tested before the mismatch below, so nil against an integer is reported as an invalid type,
  // not as incompatible types.
  if (ka == Basic::kNone || kb == Basic::kNone) {
    return std::unexpected(std::string("invalid type for comparison"));
  }
  if (ka != kb) return incompatible(a, b);
  switch (ka) {
    case Basic::kInt:
      return a.AsInteger() < b.AsInteger();
    case Basic::kFloat:
      return a.AsFloat() < b.AsFloat();
    case Basic::kString:
      return textOf(a) < textOf(b);
    // Two bools end up here: they can be equal but have no order.
    default:
      return std::unexpected(std::string("invalid type for comparison"));
  }
}

// Derives five operators from equal() and less(): ne is not eq, ge is not lt, and gt is not le.
// For gt 3 2, less is false and equal is false, so le is false and the negation gives true.
std::expected<Value, std::string> compare(Func f, const Value& a, const Value& b) {
  auto r = f == Func::kNe ? equal(a, b) : less(a, b);
  // Equality is asked only when less() succeeded with false. An error from less() is kept for the
  // next line.
  if (r && (f == Func::kLe || f == Func::kGt) && !*r) r = equal(a, b);
  if (!r) return callFailed(f, r.error());
  const bool negated = f == Func::kNe || f == Func::kGt || f == Func::kGe;
  return Value(*r != negated);
}

// Go's indexArg: an integer from 0 to `limit`.
std::expected<std::size_t, std::string> position(const Value& key, std::int64_t limit) {
  // Nil has no basic kind either, so it must be caught before the type test to get its own
  // message.
  if (key.IsNull()) return std::unexpected(std::string("cannot index slice/array with nil"));
  if (basicKind(key) != Basic::kInt) {
    return std::unexpected("cannot index slice/array with type " + std::string(TypeName(key)));
  }
  const std::int64_t x = key.AsInteger();
  // The limit itself is allowed: slice passes the size, since an end may lie just past the last
  // element, and index passes the size less one.
  if (x < 0 || x > limit) return std::unexpected("index out of range: " + std::to_string(x));
  return static_cast<std::size_t>(x);
}

// Gives -1 for an empty sequence, which makes position() refuse every index, 0 included. The cast
// comes before the subtraction because an unsigned 0 - 1 would wrap to a huge limit.
std::int64_t lastPosition(std::size_t size) { return static_cast<std::int64_t>(size) - 1; }

// Applies the keys from left to right, each to the result of the one before: index m "a" 2 looks
// up "a" in m, then takes element 2 of what it found. Without keys the item itself is returned.
std::expected<Value, std::string> index(std::span<const Value> args) {
  Value item = args[0];
  if (item.IsNull()) return callFailed(Func::kIndex, "index of untyped nil");
  for (const Value& key : args.subspan(1)) {
    // The result is built apart from `item`, because it is read out of `item`, which must stay
    // intact until the move at the end of the loop.
    Value next;
    switch (item.GetKind()) {
      case K::kNull:
        return callFailed(Func::kIndex, "index of nil pointer");
      case K::kList: {
        auto at = position(key, lastPosition(item.AsList().size()));
        if (!at) return callFailed(Func::kIndex, at.error());
        next = item.AsList()[*at];
        break;
      }
      case K::kText:
      case K::kMarkup: {
        const std::string& s = textOf(item);
        auto at = position(key, lastPosition(s.size()));
        if (!at) return callFailed(Func::kIndex, at.error());
        // Text is indexed by byte, not by character. The cast keeps bytes from 0x80 up positive
        // where char is signed: 0xC3 gives 195, not -61.
        next = Value(static_cast<unsigned char>(s[*at]));
        break;
      }
      case K::kMap: {
        if (key.IsNull()) return callFailed(Func::kIndex, "value is nil; should be of type string");
        // Markup is refused as a key, although comparisons treat it as text.
        if (key.GetKind() != K::kText) {
          return callFailed(Func::kIndex,
                            "value has type " + std::string(TypeName(key)) + "; should be string");
        }
        const auto it = item.AsMap().find(key.AsText());
        // A missing key is no error: `next` stays a default-constructed Value.
        if (it != item.AsMap().end()) next = it->second;
        break;
      }
      default:
        return callFailed(Func::kIndex, "can't index item of type " + std::string(TypeName(item)));
    }
    item = std::move(next);
  }
  return item;
}

std::expected<Value, std::string> slice(std::span<const Value> args) {
  const Value& item = args[0];
  if (item.IsNull()) return callFailed(Func::kSlice, "slice of untyped nil");
  const std::size_t count = args.size() - 1;
  if (count > 3)
    return callFailed(Func::kSlice, "too many slice indexes: " + std::to_string(count));
  std::size_t size = 0;
  switch (item.GetKind()) {
    case K::kText:
    case K::kMarkup:
      if (count == 3) return callFailed(Func::kSlice, "cannot 3-index slice a string");
      size = textOf(item).size();
      break;
    case K::kList:
      size = item.AsList().size();
      break;
    default:
      return callFailed(Func::kSlice, "can't slice item of type " + std::string(TypeName(item)));
  }
  // Start, end and the third index, preset so that omitted ones select everything up to the end.
  // For slice "hello" 1 3 this becomes {1, 3, 0} and the result is "el"; with only the 1 it is {1,
  // 5, 0} and gives "ello".
  std::array<std::size_t, 3> at = {0, size, 0};
  for (std::size_t i = 0; i < count; ++i) {
    auto x = position(args[i + 1], static_cast<std::int64_t>(size));
    if (!x) return callFailed(Func::kSlice, x.error());
    at[i] = *x;
  }
  // Only indexes that were given are compared; a lone start is already bounded by the size.
  // Writing i + 1 < count, not i < count - 1, keeps a count of 0 from wrapping. The third index is
  // checked here but does not change the result.
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (at[i] > at[i + 1]) {
      return callFailed(Func::kSlice, "invalid slice index: " + std::to_string(at[i]) + " > " +
                                          std::to_string(at[i + 1]));
    }
  }
  if (item.GetKind() == K::kList) {
    const List& list = item.AsList();
    return Value(List(list.begin() + static_cast<std::ptrdiff_t>(at[0]),
                      list.begin() + static_cast<std::ptrdiff_t>(at[1])));
  }
  // A piece of trusted markup is text: the cut may fall inside a tag or an entity.
  return Value(textOf(item).substr(at[0], at[1] - at[0]));
}

std::expected<Value, std::string> length(const Value& v) {
  switch (v.GetKind()) {
    case K::kNull:
      return callFailed(Func::kLen, "len of nil pointer");
    case K::kText:
    case K::kMarkup:
      // The length in bytes, so a character of several UTF-8 bytes counts more than once.
      return Value(textOf(v).size());
    case K::kList:
      return Value(v.AsList().size());
    case K::kMap:
      return Value(v.AsMap().size());
    default:
      return callFailed(Func::kLen, "len of type " + std::string(TypeName(v)));
  }
}

// The arguments are joined first and the escape function runs once over the whole, so markup gets
// no exemption from it.
Value escaped(std::span<const Value> args, void (*escape)(std::string_view, std::string&)) {
  std::string text;
  AppendArgsText(args, text);
  std::string out;
  escape(text, out);
  return Value(std::move(out));
}

}  // namespace

// Names match exactly, case included; an unknown name gives nullopt.
std::optional<Func> FuncNamed(std::string_view name) {
  for (const FuncInfo& f : kFuncs) {
    if (f.name == name) return f.func;
  }
  return std::nullopt;
}

std::string_view FuncName(Func f) { return info(f).name; }

// Names the types as Go would in its messages. The views are of string literals and never dangle;
// callers wrap them in std::string to join them with +.
std::string_view TypeName(const Value& v) {
  switch (v.GetKind()) {
    case K::kNull:
      return "nil";
    case K::kBool:
      return "bool";
    case K::kInt:
      return "int";
    case K::kFloat:
      return "float64";
    case K::kText:
      return "string";
    case K::kMarkup:
      return "template.HTML";
    case K::kTime:
      return "time.Time";
    case K::kMonth:
      return "time.Month";
    case K::kWeekday:
      return "time.Weekday";
    case K::kDuration:
      return "time.Duration";
    case K::kLocation:
      return "*time.Location";
    case K::kList:
      return "[]interface {}";
    case K::kMap:
      return "map[string]interface {}";
    case K::kRecord:
      return "record";
  }
  return "?";
}

// A value piped in counts as one more argument: not with one written argument and a piped one
// fails with "want 1 got 2". A lone argument to eq passes here and is refused in CallBuiltin.
std::expected<void, std::string> CheckArgCount(Func f, std::size_t written, bool piped) {
  const FuncInfo& fi = info(f);
  const std::size_t count = written + (piped ? 1 : 0);
  if (fi.variadic ? count >= fi.fixed : count == fi.fixed) return {};
  std::string m = "wrong number of args for ";
  m += fi.name;
  m += fi.variadic ? ": want at least " : ": want ";
  m += std::to_string(fi.fixed) + " got " + std::to_string(fi.variadic ? written : count);
  return std::unexpected(std::move(m));
}

void AppendArgsText(std::span<const Value> args, std::string& out) {
  // A single text is appended as it is; everything else, a single markup value included, goes
  // through AppendSprint. Neither path clears `out` first.
  if (args.size() == 1 && args[0].GetKind() == K::kText) {
    out += args[0].AsText();
  } else {
    AppendSprint(args, out);
  }
}

// Expects arguments that CheckArgCount has accepted for the same function.
std::expected<Value, std::string> CallBuiltin(Func f, std::span<const Value> args) {
  switch (f) {
    case Func::kAnd:
    case Func::kOr:
      break;
    case Func::kNot:
      return Value(!args[0].Truth());
    case Func::kLen:
      return length(args[0]);
    case Func::kIndex:
      return index(args);
    case Func::kSlice:
      return slice(args);
    case Func::kEq:
      if (args.size() == 1) return callFailed(f, "missing argument for comparison");
      // True if the first argument equals any later one. The search stops at the first match or
      // error, so eq 1 1 "x" is true, while eq 1 "x" 1 fails.
      for (const Value& other : args.subspan(1)) {
        auto same = equal(args[0], other);
        if (!same) return callFailed(f, same.error());
        if (*same) return Value(true);
      }
      return Value(false);
    case Func::kNe:
    case Func::kLt:
    case Func::kLe:
    case Func::kGt:
    case Func::kGe:
      return compare(f, args[0], args[1]);
    case Func::kPrint:
    case Func::kPrintln: {
      std::string out;
      (f == Func::kPrint ? AppendSprint : AppendSprintln)(args, out);
      return Value(std::move(out));
    }
    case Func::kPrintf: {
      const Value& format = args[0];
      // Only plain text serves as a format; markup is refused. These messages go out without the
      // "error calling" prefix.
      if (format.GetKind() != K::kText) {
        return std::unexpected(format.IsNull() ? std::string("invalid value; expected string")
                                               : "wrong type for value; expected string; got " +
                                                     std::string(TypeName(format)));
      }
      std::string out;
      AppendSprintf(format.AsText(), args.subspan(1), out);
      return Value(std::move(out));
    }
    case Func::kHtml:
      return escaped(args, EscapeHtmlFunc);
    case Func::kJs:
      return escaped(args, EscapeJsFunc);
    case Func::kUrlquery:
      return escaped(args, EscapeUrlqueryFunc);
    case Func::kCall:
      // Page data holds no functions, so there is never anything to call.
      return callFailed(f, args[0].IsNull()
                               ? std::string("call of nil")
                               : "non-function of type " + std::string(TypeName(args[0])));
  }
  // Reached by and and or, which leave the switch by break.
  return std::unexpected("and and or are evaluated by the executor");
}

}  // namespace tmpl::detail
