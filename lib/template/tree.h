#pragma once

// The parsed form of templates, shared read-only by every analysed copy and every render.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "template/value.h"

namespace tmpl::detail {

// The language's built-in functions.
enum class Func : std::uint8_t {
  kAnd,
  kOr,
  kNot,
  kLen,
  kIndex,
  kSlice,
  kEq,
  kNe,
  kLt,
  kLe,
  kGt,
  kGe,
  kPrint,
  kPrintf,
  kPrintln,
  kHtml,
  kJs,
  kUrlquery,
  kCall,
};

struct Pipeline;

// One word of a command: a base value followed by field names to look up in turn. At the head
// of a command it takes the command's other words as arguments: a function all of them, a
// field chain the method its last name calls.
struct Operand {
  enum class Kind : std::uint8_t {
    kDot,
    kVariable,
    kFunc,
    kConst,
    kNil,
    kPipe,
    // A number the values cannot hold (complex, or an integer past int64): an error when
    // evaluated, as Go's is.
    kUnsupportedNumber,
  };
  Kind kind = Kind::kDot;
  Func func = Func::kAnd;
  std::string
      text;  // kVariable: the name with its "$"; kConst, kNil, kUnsupportedNumber: as written
  Value constant;
  std::shared_ptr<const Pipeline> pipe;
  std::vector<std::string> fields;
};

struct Command {
  std::vector<Operand> args;
};

struct Pipeline {
  int line = 0;
  std::vector<std::string> decl;  // variables declared ($x :=) or assigned ($x =)
  bool assign = false;
  std::vector<Command> cmds;
};

enum class NodeKind : std::uint8_t {
  kText,
  kPrint,
  kIf,
  kRange,
  kWith,
  kTemplate,
  kBreak,
  kContinue
};

struct Node {
  NodeKind kind = NodeKind::kText;
  int line = 0;
  std::string text;  // kText: the literal text as written; kTemplate: the callee's name
  Pipeline pipe;     // kTemplate without an argument has no commands
  std::vector<Node> body;
  std::vector<Node> elseBody;
  // Index of this text (kText), print (kPrint that prints) or call (kTemplate) within its
  // definition; the analysed copies of the definition keep one text as written out, escaper or
  // callee per index.
  int slot = -1;
};

struct Definition {
  std::string name;
  std::string path;
  int line = 1;
  std::vector<Node> body;
  bool blank = true;  // only white space and comments
  int texts = 0;
  int prints = 0;
  int calls = 0;
};

}  // namespace tmpl::detail
