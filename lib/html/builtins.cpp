/*
 * Runs the template language's built-in functions on arguments that have already been evaluated.
 * CallBuiltin checks the argument count before it reads an argument, then does the work itself or
 * hands it to a helper: index walks into nested values, compare orders two values, and equal adds
 * the handling of null on top of compare. Failures travel back as message strings in
 * std::expected, passed on unchanged from the helpers. The arguments are only read, and no state
 * outlives a call.
 */
#include "html/builtins.h"

#include <array>
#include <compare>

#include "html/format.h"

namespace html::detail {
namespace {

// Indexed by the numeric value of Func, so the order must follow that enum. A missing entry would
// shift the names in error messages or leave a null pointer at the end.
constexpr std::array<const char*, 19> kNames = {
    "and", "or", "not",   "len",    "index",   "slice", "eq", "ne",       "lt",  "le",
    "gt",  "ge", "print", "printf", "println", "html",  "js", "urlquery", "call"};

// Indexed by the numeric value of Value::Kind, under the same rule of order; these words appear in
// error messages.
constexpr std::array<const char*, 12> kKindNames = {"nil",     "bool",   "int",  "float",
                                                    "text",    "markup", "time", "month",
                                                    "weekday", "list",   "map",  "record"};

// Returns a std::string so that callers can join it to a literal with "+".
std::string kindName(const Value& v) { return kKindNames[static_cast<std::size_t>(v.kind())]; }

// The bare unexpected converts to the caller's std::expected. For kNot with two arguments the text
// is "wrong number of args for not: want 1 got 2"; want is a string so that it can also say "at
// least 1".
std::unexpected<std::string> wrongArgs(Func f, const char* want, std::size_t got) {
  return std::unexpected(std::string("wrong number of args for ") +
                         kNames[static_cast<std::size_t>(f)] + ": want " + want + " got " +
                         std::to_string(got));
}

// Months and weekdays are kinds of their own, so comparing a month with an int fails as
// incompatible.
bool isNumber(const Value& v) {
  return v.kind() == Value::Kind::kInt || v.kind() == Value::Kind::kFloat;
}

// Orders two values of comparable kinds; an error when they cannot be ordered at all.
std::expected<std::partial_ordering, std::string> compare(const Value& a, const Value& b) {
  using K = Value::Kind;
  // Two ints are compared as integers, because as doubles 9007199254740992 and 9007199254740993
  // would come out equal.
  if (a.kind() == K::kInt && b.kind() == K::kInt) return a.AsInt() <=> b.AsInt();
  if (isNumber(a) && isNumber(b)) {
    const double x = a.kind() == K::kInt ? static_cast<double>(a.AsInt()) : a.AsFloat();
    const double y = b.kind() == K::kInt ? static_cast<double>(b.AsInt()) : b.AsFloat();
    // A NaN makes the result unordered, which is why compare returns a partial ordering: lt, le,
    // gt, ge and eq then all give false, and ne gives true.
    return x <=> y;
  }
  // Past this point both kinds are the same, so switching on a's kind alone also picks the right
  // accessor for b. Text against markup stops here.
  if (a.kind() != b.kind()) {
    return std::unexpected("incompatible types for comparison: " + kindName(a) + " and " +
                           kindName(b));
  }
  switch (a.kind()) {
    case K::kText:
      // Text is ordered by its bytes, not as numbers or by language: "10" comes before "9", and
      // "Z" before "a".
      return a.AsText() <=> b.AsText();
    case K::kMarkup:
      return a.AsMarkup().str() <=> b.AsMarkup().str();
    case K::kTime:
      return a.AsTime().instant <=> b.AsTime().instant;
    case K::kBool:
      return a.AsBool() <=> b.AsBool();
    // Lists, maps and records end here even when eq asks, so comparing two lists is an error
    // rather than false.
    default:
      return std::unexpected("invalid type for comparison: " + kindName(a));
  }
}

// Null is settled before compare, which would report null against an int as incompatible; here
// that pair is simply unequal, and two nulls are equal.
std::expected<bool, std::string> equal(const Value& a, const Value& b) {
  if (a.IsNull() || b.IsNull()) return a.IsNull() && b.IsNull();
  auto c = compare(a, b);
  if (!c) return std::unexpected(c.error());
  return *c == std::partial_ordering::equivalent;
}

// Uses one key per level: with a list and the keys 2 and "name" it takes element 2, then that
// element's "name". Without keys the first argument comes back as it is. The caller must pass at
// least one argument.
std::expected<Value, std::string> index(std::span<const Value> args) {
  Value item = args[0];
  for (const Value& key : args.subspan(1)) {
    switch (item.kind()) {
      case Value::Kind::kList:
      case Value::Kind::kText: {
        if (key.kind() != Value::Kind::kInt) {
          return std::unexpected("cannot index " + kindName(item) + " with " + kindName(key));
        }
        const std::int64_t i = key.AsInt();
        const std::size_t size =
            item.kind() == Value::Kind::kList ? item.AsList().size() : item.AsText().size();
        // The sign is tested first so that the cast to unsigned keeps the value. A size of 3
        // accepts 0 to 2, and an empty list or text accepts nothing.
        if (i < 0 || static_cast<std::uint64_t>(i) >= size) {
          return std::unexpected("index out of range: " + std::to_string(i));
        }
        const auto at = static_cast<std::size_t>(i);
        // Text is indexed by byte and gives an int: position 1 of "abc" is 98. Going through
        // unsigned char keeps bytes from 0x80 up positive. The conditional makes a temporary
        // Value, so the element is taken out before item, which holds the list, is replaced.
        item =
            item.kind() == Value::Kind::kList
                ? item.AsList()[at]
                : Value(static_cast<std::int64_t>(static_cast<unsigned char>(item.AsText()[at])));
        break;
      }
      case Value::Kind::kMap: {
        if (key.kind() != Value::Kind::kText) {
          return std::unexpected("cannot index map with " + kindName(key));
        }
        const auto it = item.AsMap().find(key.AsText());
        // An absent key gives a default Value instead of an error, unlike a position outside a
        // list or an unknown record field.
        item = it == item.AsMap().end() ? Value() : it->second;
        break;
      }
      case Value::Kind::kRecord: {
        const Value* field =
            key.kind() == Value::Kind::kText ? item.AsRecord().Find(key.AsText()) : nullptr;
        // A key that is not text shares this message with an unknown field name.
        if (field == nullptr) return std::unexpected(std::string("record has no such field"));
        item = *field;
        break;
      }
      // Markup lands here too: it has a length but cannot be indexed.
      default:
        return std::unexpected("cannot index " + kindName(item));
    }
  }
  return item;
}

}  // namespace

std::expected<Value, std::string> CallBuiltin(Func f, std::span<const Value> args) {
  switch (f) {
    case Func::kAnd:
    case Func::kOr:
      break;
    case Func::kNot:
      if (args.size() != 1) return wrongArgs(f, "1", args.size());
      return Value(!args[0].Truth());
    case Func::kLen: {
      if (args.size() != 1) return wrongArgs(f, "1", args.size());
      const Value& v = args[0];
      switch (v.kind()) {
        // Lengths of text and markup count bytes, so a two-byte UTF-8 letter counts as 2.
        case Value::Kind::kText:
          return Value(v.AsText().size());
        case Value::Kind::kMarkup:
          return Value(v.AsMarkup().str().size());
        case Value::Kind::kList:
          return Value(v.AsList().size());
        case Value::Kind::kMap:
          return Value(v.AsMap().size());
        case Value::Kind::kRecord:
          return Value(v.AsRecord().fields().size());
        default:
          return std::unexpected("len of " + kindName(v));
      }
    }
    case Func::kIndex:
      if (args.empty()) return wrongArgs(f, "at least 1", 0);
      return index(args);
    case Func::kEq: {
      if (args.size() < 2) return wrongArgs(f, "at least 2", args.size());
      // True when the first argument equals any of the others. The loop stops at the first match,
      // so eq 1 1 "a" is true while eq 1 "a" 1 fails on the incompatible pair.
      for (const Value& other : args.subspan(1)) {
        auto e = equal(args[0], other);
        if (!e) return std::unexpected(e.error());
        if (*e) return Value(true);
      }
      return Value(false);
    }
    case Func::kNe: {
      // Takes exactly two arguments; the one-against-many form belongs to eq alone.
      if (args.size() != 2) return wrongArgs(f, "2", args.size());
      auto e = equal(args[0], args[1]);
      if (!e) return std::unexpected(e.error());
      return Value(!*e);
    }
    case Func::kLt:
    case Func::kLe:
    case Func::kGt:
    case Func::kGe: {
      if (args.size() != 2) return wrongArgs(f, "2", args.size());
      auto c = compare(args[0], args[1]);
      if (!c) return std::unexpected(c.error());
      switch (f) {
        case Func::kLt:
          return Value(*c < 0);
        case Func::kLe:
          return Value(*c <= 0);
        case Func::kGt:
          return Value(*c > 0);
        // Stands for kGe, the one function of this group not named above.
        default:
          return Value(*c >= 0);
      }
    }
    case Func::kPrint: {
      std::string out;
      AppendSprint(args, out);
      return Value(std::move(out));
    }
    case Func::kSlice:
    case Func::kPrintf:
    case Func::kPrintln:
    case Func::kHtml:
    case Func::kJs:
    case Func::kUrlquery:
    case Func::kCall:
      break;
  }
  return std::unexpected(std::string("bad function"));
}

}  // namespace html::detail
