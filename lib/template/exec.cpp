#include "template/exec.h"

#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "template/internal/builtins.h"
#include "template/print/format.h"
#include "template/time/time_value.h"

namespace tmpl::detail {
namespace {

// Depth of nested template calls at run time; deeper recursion is an error, not a crash.
constexpr int kMaxCallDepth = 1000;

// The value of a missing map key, of anything looked up in it, and the dot of a template called
// without an argument. A nil held in the data is another object: a field of it is an error, as
// Go refuses a field of a nil interface, while a field of a missing value is missing too.
const Value kMissing;

enum class Flow : std::uint8_t { kNext, kBreak, kContinue, kFail };

// A failed step, as each kind of step returns it (the error is already recorded).
struct Failed {
  operator bool() const { return false; }        // NOLINT(google-explicit-constructor)
  operator Flow() const { return Flow::kFail; }  // NOLINT(google-explicit-constructor)
  template <typename T>
  operator T*() const {  // NOLINT(google-explicit-constructor)
    return nullptr;
  }
};

using Operands = std::span<const Operand>;

void appendPipelineText(const Pipeline& p, std::string& out);

// An operand written back as Go prints a node in its messages.
void appendOperandText(const Operand& op, std::string& out) {
  switch (op.kind) {
    case Operand::Kind::kDot:
      if (op.fields.empty()) out += '.';
      break;
    case Operand::Kind::kFunc:
      out += FuncName(op.func);
      break;
    case Operand::Kind::kPipe:
      out += '(';
      appendPipelineText(*op.pipe, out);
      out += ')';
      break;
    case Operand::Kind::kVariable:
    case Operand::Kind::kConst:
    case Operand::Kind::kNil:
    case Operand::Kind::kUnsupportedNumber:
      out += op.text;
      break;
  }
  for (const std::string& field : op.fields) {
    out += '.';
    out += field;
  }
}

void appendPipelineText(const Pipeline& p, std::string& out) {
  for (std::size_t c = 0; c < p.cmds.size(); ++c) {
    if (c > 0) out += " | ";
    for (std::size_t a = 0; a < p.cmds[c].args.size(); ++a) {
      if (a > 0) out += ' ';
      appendOperandText(p.cmds[c].args[a], out);
    }
  }
}

class Executor {
 public:
  Executor(Printer& printer, std::string& out) : out_(out), printer_(printer) {
    // Room for what the pages' templates usually hold at once, taken once per render.
    vars_.reserve(16);
    args_.reserve(8);
  }

  std::expected<void, Error> Run(const Instance& entry, const Value& data) {
    if (RunTemplate(entry, data) == Flow::kFail) return std::unexpected(std::move(error_));
    return {};
  }

 private:
  struct Var {
    const std::string* name;
    Value value;
  };

  // The arguments of one call, on top of the render's argument stack until it ends: one buffer
  // serves every call of the render, however they nest.
  class Arguments {
   public:
    explicit Arguments(std::vector<Value>& stack) : stack_(stack), base_(stack.size()) {}
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;
    ~Arguments() { stack_.resize(base_); }
    std::span<const Value> Values() const { return std::span(stack_).subspan(base_); }

   private:
    std::vector<Value>& stack_;
    std::size_t base_;
  };

  Failed Fail(int line, std::string_view message) {
    error_.message = def_->path + ":" + std::to_string(line) + ": ";
    error_.message += message;
    return {};
  }

  Flow RunTemplate(const Instance& inst, const Value& dot) {
    if (depth_ >= kMaxCallDepth) {
      error_.message = inst.def->path + ":" + std::to_string(inst.def->line) +
                       ": template calls nested too deeply";
      return Flow::kFail;
    }
    ++depth_;
    static const std::string kDollar = "$";
    const std::size_t outerFrame = std::exchange(frame_, vars_.size());
    const Instance* const outerInst = std::exchange(inst_, &inst);
    const Definition* const outerDef = std::exchange(def_, inst.def);
    vars_.push_back(Var{&kDollar, dot});
    const Flow flow = RunList(inst.def->body, dot);
    vars_.resize(frame_);
    frame_ = outerFrame;
    inst_ = outerInst;
    def_ = outerDef;
    --depth_;
    return flow;
  }

  // Runs the nodes of one block; the variables it declares end with it.
  Flow RunList(const std::vector<Node>& nodes, const Value& dot) {
    const std::size_t scope = vars_.size();
    Flow flow = Flow::kNext;
    for (const Node& n : nodes) {
      flow = RunNode(n, dot);
      if (flow != Flow::kNext) break;
    }
    if (vars_.size() != scope) vars_.resize(scope);
    return flow;
  }

  Flow RunNode(const Node& n, const Value& dot) {
    switch (n.kind) {
      case NodeKind::kText:
        out_ += inst_->texts[static_cast<std::size_t>(n.slot)];
        return Flow::kNext;
      case NodeKind::kPrint:
        return RunPrint(n, dot);
      case NodeKind::kIf:
      case NodeKind::kWith:
        return RunIfOrWith(n, dot);
      case NodeKind::kRange:
        return RunRange(n, dot);
      case NodeKind::kTemplate:
        return RunTemplateCall(n, dot);
      case NodeKind::kBreak:
        return Flow::kBreak;
      case NodeKind::kContinue:
        return Flow::kContinue;
    }
    return Flow::kNext;
  }

  Flow RunPrint(const Node& n, const Value& dot) {
    if (n.slot < 0) {  // a declaration or assignment, which prints nothing
      Value ignored;
      return EvalPipeline(n.pipe, dot, ignored) ? Flow::kNext : Flow::kFail;
    }
    // Printing runs no template code, so one scratch value serves every print of the render.
    Value& scratch = printScratch_;
    const Value* v = inst_->prints[static_cast<std::size_t>(n.slot)] == Evaluate::kWholePipeline
                         ? EvalInPlace(n.pipe, dot, scratch)
                         : EvalWithoutLastCommand(n.pipe, dot, scratch);
    if (v == nullptr) return Flow::kFail;
    printer_.Print(*inst_, n.slot, *v);
    return Flow::kNext;
  }

  // The variables the pipeline declares are seen by both branches and end with them.
  Flow RunIfOrWith(const Node& n, const Value& dot) {
    const std::size_t scope = vars_.size();
    Value v;
    Flow flow = Flow::kFail;
    if (EvalPipeline(n.pipe, dot, v)) {
      if (v.Truth()) {
        flow = RunList(n.body, n.kind == NodeKind::kWith ? v : dot);
      } else {
        flow = RunList(n.elseBody, dot);
      }
    }
    vars_.resize(scope);
    return flow;
  }

  // The pipeline binds the loop's variables (to the whole value, as Go does); each iteration
  // then sets them, and the else branch still sees them.
  Flow RunRange(const Node& n, const Value& dot) {
    const std::size_t scope = vars_.size();
    Value v;
    const Flow flow = EvalPipeline(n.pipe, dot, v) ? RunIterations(n, v, dot) : Flow::kFail;
    vars_.resize(scope);
    return flow;
  }

  Flow RunIterations(const Node& n, const Value& v, const Value& dot) {
    const std::size_t top = vars_.size();
    Flow flow = Flow::kNext;
    bool ran = false;
    const auto next = [&](const Value& key, const Value& element) {
      ran = true;
      flow = RunIteration(n, top, key, element);
      return flow == Flow::kNext;
    };
    switch (v.GetKind()) {
      case Value::Kind::kNull:
        break;
      case Value::Kind::kList: {
        const List& items = v.AsList();
        const bool keyed = n.pipe.decl.size() > 1;
        for (std::size_t i = 0; i < items.size(); ++i) {
          if (!next(keyed ? Value(i) : kMissing, items[i])) break;
        }
        break;
      }
      case Value::Kind::kMap: {
        const bool keyed = n.pipe.decl.size() > 1;
        for (const auto& [key, element] : v.AsMap()) {
          if (!next(keyed ? Value(key) : kMissing, element)) break;
        }
        break;
      }
      case Value::Kind::kInt:  // 0 to n-1, as Go ranges over an integer
        if (n.pipe.decl.size() > 1) {
          return Fail(n.line,
                      "can't use " + Printed(v) + " to iterate over more than one variable");
        }
        for (std::int64_t i = 0; i < v.AsInt(); ++i) {
          if (!next(kMissing, Value(i))) break;
        }
        break;
      default:
        return Fail(n.line, "range can't iterate over " + Printed(v));
    }
    if (flow == Flow::kBreak) return Flow::kNext;
    if (flow == Flow::kNext && !ran) return RunList(n.elseBody, dot);
    return flow;
  }

  Flow RunIteration(const Node& n, std::size_t top, const Value& key, const Value& element) {
    const std::vector<std::string>& decl = n.pipe.decl;
    if (n.pipe.assign) {
      if (!decl.empty()) SetVar(decl[0], decl.size() > 1 ? key : element);
      if (decl.size() > 1) SetVar(decl[1], element);
    } else {
      if (!decl.empty()) vars_[top - 1].value = element;
      if (decl.size() > 1) vars_[top - 2].value = key;
    }
    const Flow flow = RunList(n.body, element);
    return flow == Flow::kContinue ? Flow::kNext : flow;
  }

  Flow RunTemplateCall(const Node& n, const Value& dot) {
    Value arg;
    if (!n.pipe.cmds.empty() && !EvalPipeline(n.pipe, dot, arg)) return Flow::kFail;
    const Flow flow = RunTemplate(*inst_->calls[static_cast<std::size_t>(n.slot)], arg);
    return flow == Flow::kFail ? Flow::kFail : Flow::kNext;
  }

  const Value* LookupVar(const std::string& name) const {
    for (std::size_t i = vars_.size(); i-- > frame_;) {
      if (*vars_[i].name == name) return &vars_[i].value;
    }
    return nullptr;
  }

  void SetVar(const std::string& name, const Value& value) {
    for (std::size_t i = vars_.size(); i-- > frame_;) {
      if (*vars_[i].name == name) {
        vars_[i].value = value;
        return;
      }
    }
  }

  // Evaluates the pipeline into `result` and binds the variables it declares or assigns.
  bool EvalPipeline(const Pipeline& p, const Value& dot, Value& result) {
    if (!EvalCommands(p.cmds, dot, result, p.line)) return false;
    for (const std::string& name : p.decl) {
      if (p.assign) {
        SetVar(name, result);
      } else {
        vars_.push_back(Var{&name, result});
      }
    }
    return true;
  }

  // Each command's value is the last argument of the next.
  bool EvalCommands(std::span<const Command> cmds, const Value& dot, Value& result, int line) {
    const Value* piped = nullptr;
    for (const Command& cmd : cmds) {
      Value scratch;
      const Value* v = EvalCommand(cmd, dot, piped, scratch, line);
      if (v == nullptr) return false;
      if (v == &scratch) {
        result = std::move(scratch);
      } else if (v != &result) {
        result = *v;
      }
      piped = &result;
    }
    return true;
  }

  // The value of a pipeline without declarations, found in place when it is a single command
  // (the common {{.Field}} copies nothing), else computed into `scratch`; nullptr on failure.
  const Value* EvalInPlace(const Pipeline& p, const Value& dot, Value& scratch) {
    if (p.decl.empty() && p.cmds.size() == 1) {
      // {{.Field}} of a record, what a page prints most, found without the general path.
      const std::vector<Operand>& words = p.cmds[0].args;
      if (words.size() == 1 && words[0].kind == Operand::Kind::kDot &&
          words[0].fields.size() == 1 && dot.GetKind() == Value::Kind::kRecord) {
        if (const Value* field = dot.AsRecord().Find(words[0].fields[0])) return field;
      }
      return EvalCommand(p.cmds[0], dot, nullptr, scratch, p.line);
    }
    return EvalPipeline(p, dot, scratch) ? &scratch : nullptr;
  }

  // The value the last command would be given, for the printer that takes its place: the
  // pipeline before it, or, when it is the only command, its own arguments as the function
  // takes them.
  const Value* EvalWithoutLastCommand(const Pipeline& p, const Value& dot, Value& scratch) {
    if (p.cmds.size() > 1) {
      const std::span<const Command> before(p.cmds.data(), p.cmds.size() - 1);
      return EvalCommands(before, dot, scratch, p.line) ? &scratch : nullptr;
    }
    const std::vector<Operand>& words = p.cmds[0].args;
    const Arguments args(args_);
    if (!EvalArgs(Operands(words).subspan(1), nullptr, dot, p.line)) return nullptr;
    std::string text;
    AppendArgsText(args.Values(), text);
    scratch = Value(std::move(text));
    return &scratch;
  }

  // One command, `piped` the value of the one before (nullptr for the first).
  const Value* EvalCommand(const Command& cmd, const Value& dot, const Value* piped, Value& scratch,
                           int line) {
    const Operand& head = cmd.args.front();
    const Operands args = Operands(cmd.args).subspan(1);
    if (head.kind == Operand::Kind::kNil) {
      if (!args.empty() || piped != nullptr) return NotAFunction(head, line);
      return Fail(line, "nil is not a command");
    }
    return EvalOperand(head, args, piped, dot, scratch, line);
  }

  Failed NotAFunction(const Operand& op, int line) {
    std::string message = "can't give argument to non-function ";
    appendOperandText(op, message);
    return Fail(line, message);
  }

  // The value of an operand that is given `args` and `piped` as arguments: a function takes
  // them, a field chain passes them to the method its last name calls, anything else refuses
  // them. In place where the value already exists, else in `scratch`.
  const Value* EvalOperand(const Operand& op, Operands args, const Value* piped, const Value& dot,
                           Value& scratch, int line) {
    const bool hasArgs = !args.empty() || piped != nullptr;
    const Value* base = nullptr;
    switch (op.kind) {
      case Operand::Kind::kFunc:
        if (op.fields.empty()) return EvalFunction(op.func, args, piped, dot, scratch, line);
        base = EvalFunction(op.func, {}, nullptr, dot, scratch, line);
        break;
      case Operand::Kind::kDot:
        base = &dot;
        break;
      case Operand::Kind::kVariable:
        base = LookupVar(op.text);
        if (base == nullptr) return Fail(line, "undefined variable \"" + op.text + "\"");
        break;
      case Operand::Kind::kPipe:
        if (op.fields.empty() && hasArgs) return NotAFunction(op, line);
        base = EvalPipeline(*op.pipe, dot, scratch) ? &scratch : nullptr;
        break;
      case Operand::Kind::kConst:
        base = &op.constant;
        break;
      case Operand::Kind::kNil:
        base = &kMissing;
        break;
      case Operand::Kind::kUnsupportedNumber:
        if (hasArgs) return NotAFunction(op, line);
        return Fail(line, op.text.back() == 'i' ? op.text + ": complex numbers are not supported"
                                                : op.text + " overflows int");
    }
    if (base == nullptr) return nullptr;
    if (!op.fields.empty()) return EvalFieldChain(base, op.fields, args, piped, dot, scratch, line);
    if (hasArgs) return NotAFunction(op, line);
    return base;
  }

  // An argument's value, copied out.
  bool EvalArg(const Operand& op, const Value& dot, Value& out, int line) {
    Value scratch;
    const Value* v = EvalOperand(op, {}, nullptr, dot, scratch, line);
    if (v == nullptr) return false;
    out = v == &scratch ? std::move(scratch) : *v;
    return true;
  }

  // Pushes the values of `args`, then `piped`, on the argument stack.
  bool EvalArgs(Operands args, const Value* piped, const Value& dot, int line) {
    for (const Operand& arg : args) {
      Value v;  // evaluated apart: calls inside it use the stack too
      if (!EvalArg(arg, dot, v, line)) return false;
      args_.push_back(std::move(v));
    }
    if (piped != nullptr) args_.push_back(*piped);
    return true;
  }

  const Value* EvalFunction(Func f, Operands args, const Value* piped, const Value& dot,
                            Value& scratch, int line) {
    if (auto counted = CheckArgCount(f, args.size(), piped != nullptr); !counted) {
      return Fail(line, counted.error());
    }
    if (f == Func::kAnd || f == Func::kOr) {
      // The first false (and) or true (or) argument, evaluated no further, else the last.
      for (const Operand& arg : args) {
        if (!EvalArg(arg, dot, scratch, line)) return nullptr;
        if (scratch.Truth() == (f == Func::kOr)) return &scratch;
      }
      return piped != nullptr ? piped : &scratch;
    }
    const Arguments argv(args_);
    if (!EvalArgs(args, piped, dot, line)) return nullptr;
    auto r = CallBuiltin(f, argv.Values());
    if (!r) return Fail(line, r.error());
    scratch = std::move(*r);
    return &scratch;
  }

  // Looks the names up in turn from `receiver`; the last one gets the arguments.
  const Value* EvalFieldChain(const Value* receiver, const std::vector<std::string>& fields,
                              Operands args, const Value* piped, const Value& dot, Value& scratch,
                              int line) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (receiver->IsNull()) {
        if (i == 0 || receiver == &kMissing) return &kMissing;
        return Fail(line, "nil pointer evaluating interface {}." + fields[i]);
      }
      const bool last = i + 1 == fields.size();
      receiver = EvalField(*receiver, fields[i], last ? args : Operands(), last ? piped : nullptr,
                           dot, scratch, line);
      if (receiver == nullptr) return nullptr;
    }
    return receiver;
  }

  // A map key or a record field (which take no arguments), or a method of a time, month or
  // weekday (called with them).
  const Value* EvalField(const Value& receiver, const std::string& name, Operands args,
                         const Value* piped, const Value& dot, Value& scratch, int line) {
    const bool hasArgs = !args.empty() || piped != nullptr;
    switch (receiver.GetKind()) {
      case Value::Kind::kMap: {
        if (hasArgs) return Fail(line, name + " is not a method but has arguments");
        const Map& m = receiver.AsMap();
        const auto it = m.find(name);
        return it == m.end() ? &kMissing : &it->second;
      }
      case Value::Kind::kRecord: {
        const Value* field = receiver.AsRecord().Find(name);
        if (field == nullptr) return Fail(line, "can't evaluate field " + name + " in type record");
        if (hasArgs) return Fail(line, name + " has arguments but cannot be invoked as function");
        return field;
      }
      default:
        break;
    }
    if (!HasMethods(receiver)) {
      return Fail(line,
                  "can't evaluate field " + name + " in type " + std::string(TypeName(receiver)));
    }
    const Arguments argv(args_);
    if (!EvalArgs(args, piped, dot, line)) return nullptr;
    auto r = CallMethod(receiver, name, argv.Values());
    if (!r) return Fail(line, r.error());
    scratch = std::move(*r);
    return &scratch;
  }

  std::string& out_;
  Printer& printer_;
  Value printScratch_;
  std::vector<Var> vars_;
  std::vector<Value> args_;
  std::size_t frame_ = 0;
  const Instance* inst_ = nullptr;
  const Definition* def_ = nullptr;
  int depth_ = 0;
  Error error_;
};

}  // namespace

std::expected<void, Error> Execute(const Instance& entry, const Value& data, Printer& printer,
                                   std::string& out) {
  // Pages of one entry come out about as long each time: the output takes the length of the last
  // one this thread made of it at once, rather than growing to it by doubling.
  thread_local const Instance* lastEntry = nullptr;
  thread_local std::size_t lastLength = 0;
  const std::size_t start = out.size();
  if (lastEntry == &entry) out.reserve(start + lastLength);
  auto ran = Executor(printer, out).Run(entry, data);
  lastEntry = &entry;
  lastLength = out.size() - start;
  return ran;
}

}  // namespace tmpl::detail
