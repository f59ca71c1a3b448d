#pragma once

// Splits the inside of one action, {{ ... }}, into tokens.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "template/value.h"

namespace tmpl::detail {

struct Token {
  enum class Type : std::uint8_t {
    kIdent,     // keyword or function name, in text
    kField,     // .a.b: names in fields
    kVariable,  // $x.a: name in text, then fields
    kDot,
    kConst,  // string, number, character, true, false: in value
    kNil,
    kUnsupportedNumber,  // a complex number or an integer past int64 (see Operand)
    kLParen,
    kRParen,
    kPipe,
    kDeclare,  // :=
    kAssign,   // =
    kComma,
  };
  Type type;
  int line;
  bool spaceBefore;
  std::string text;  // also the literal as written, for constants
  std::vector<std::string> fields;
  Value value;
};

struct LexedAction {
  std::vector<Token> tokens;
  bool comment = false;    // {{/* ... */}}
  bool trimLeft = false;   // {{- : trims the text before
  bool trimRight = false;  // -}} : trims the text after
  std::size_t end = 0;     // offset just past "}}"
  int endLine = 0;         // line of the closing "}}"
};

// Lexes the action whose "{{" is at s[open], on line `line`. Errors are plain messages with
// the line they occur on.
struct LexError {
  int line;
  std::string message;
};
std::expected<LexedAction, LexError> LexAction(std::string_view s, std::size_t open, int line);

}  // namespace tmpl::detail
