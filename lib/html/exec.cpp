/*
 * Walks a template's node tree and appends the resulting page to the caller's string. Execute
 * makes one Executor per run: call enters a definition, list and node walk its body, and pipeline,
 * command, operand and lookup compute the values that node hands to the emitter. Variables of
 * nested calls share one stack, in which frame_ marks where the current call begins, and blocks
 * cut the stack back to its size at entry. A node's slot indexes the texts, prints or calls of the
 * current Instance. Failure travels up as a return value while its message waits in error_.
 */
#include "html/exec.h"

#include <span>
#include <utility>
#include <vector>

#include "html/builtins.h"
#include "html/emit.h"
#include "html/format.h"

namespace html::detail {
namespace {

// Depth of nested template calls at run time; deeper recursion is an error, not a crash.
constexpr int kMaxCallDepth = 1000;

// Lives as long as the program, so lookup can return a pointer to it for a missing map key.
const Value kNull;

// How a node ended. kBreak and kContinue pass up through list to the nearest range; kFail passes
// up to Run, with error_ already set.
enum class Flow : std::uint8_t { kNext, kBreak, kContinue, kFail };

class Executor {
 public:
  explicit Executor(std::string& out) : out_(out), emit_(out) {}

  std::expected<void, Error> Run(const Instance& entry, const Value& data) {
    if (call(entry, data) == Flow::kFail) return std::unexpected(std::move(error_));
    return {};
  }

 private:
  // The name points into the template tree or at the static "$", so the tree must outlive the run.
  struct Var {
    const std::string* name;
    Value value;
  };

  // Both read def_ for the path in the message, so they may be used only while call is running a
  // definition.
  Flow fail(const Node& n, const std::string& message) { return failAt(n.line, message); }
  Flow failAt(int line, const std::string& message) {
    error_.message = def_->path + ":" + std::to_string(line) + ": " + message;
    return Flow::kFail;
  }

  Flow call(const Instance& inst, const Value& dot) {
    if (depth_ >= kMaxCallDepth) {
      error_.message = inst.def->path + ":" + std::to_string(inst.def->line) +
                       ": template calls nested too deeply";
      return Flow::kFail;
    }
    ++depth_;
    static const std::string kDollar = "$";
    // Starting the frame at the top of the stack hides the caller's variables, because lookupVar
    // does not go below frame_.
    const std::size_t outerFrame = std::exchange(frame_, vars_.size());
    const Instance* const outerInst = std::exchange(inst_, &inst);
    const Definition* const outerDef = std::exchange(def_, inst.def);
    vars_.push_back(Var{&kDollar, dot});
    const Flow flow = list(inst.def->body, dot);
    // Must come before frame_ is restored: it drops $ and whatever a failed block left on the
    // stack.
    vars_.resize(frame_);
    frame_ = outerFrame;
    inst_ = outerInst;
    def_ = outerDef;
    --depth_;
    return flow;
  }

  Flow list(const std::vector<Node>& nodes, const Value& dot) {
    const std::size_t scope = vars_.size();
    Flow flow = Flow::kNext;
    for (const Node& n : nodes) {
      flow = node(n, dot);
      if (flow != Flow::kNext) break;
    }
    vars_.resize(scope);
    return flow;
  }

  Flow node(const Node& n, const Value& dot) {
    switch (n.kind) {
      case NodeKind::kText:
        out_ += inst_->texts[static_cast<std::size_t>(n.slot)];
        return Flow::kNext;
      case NodeKind::kPrint: {
        Value scratch;
        // A negative slot has no print plan: the pipeline runs to bind its variables, and nothing
        // is written.
        if (n.slot < 0) return pipeline(n.pipe, dot, scratch, true) ? Flow::kNext : Flow::kFail;
        const PrintPlan& plan = inst_->prints[static_cast<std::size_t>(n.slot)];
        const Value* v = plan.evaluate == Evaluate::kWholePipeline
                             ? evaluate(n.pipe, dot, scratch)
                             : beforeLastCommand(n.pipe, dot, scratch);
        if (v == nullptr) return Flow::kFail;
        emit_.Print(plan, *v);
        return Flow::kNext;
      }
      case NodeKind::kIf:
      case NodeKind::kWith: {
        // Taken before the pipeline binds its variables, so they are visible in both branches and
        // gone afterwards.
        const std::size_t scope = vars_.size();
        Value v;
        if (!pipeline(n.pipe, dot, v, true)) return Flow::kFail;
        Flow flow = Flow::kNext;
        if (v.Truth()) {
          flow = list(n.body, n.kind == NodeKind::kWith ? v : dot);
        } else {
          flow = list(n.elseBody, dot);
        }
        vars_.resize(scope);
        return flow;
      }
      case NodeKind::kRange:
        return range(n, dot);
      case NodeKind::kTemplate: {
        Value arg;
        if (!n.pipe.cmds.empty() && !pipeline(n.pipe, dot, arg, false)) return Flow::kFail;
        const Flow flow = call(*inst_->calls[static_cast<std::size_t>(n.slot)], arg);
        // A break or continue left over from the called template ends here and can't reach a loop
        // in the caller.
        return flow == Flow::kFail ? Flow::kFail : Flow::kNext;
      }
      case NodeKind::kBreak:
        return Flow::kBreak;
      case NodeKind::kContinue:
        return Flow::kContinue;
    }
    return Flow::kNext;
  }

  // Needs the loop's variables on top of the stack, which holds because list removes what the body
  // declared. One variable gets the element; two get the key and the element. They are set anew
  // each round, so an assignment in the body does not last.
  Flow iteration(const Node& n, const Value& key, const Value& element) {
    const std::size_t vars = n.pipe.decl.size();
    if (vars == 1) {
      vars_.back().value = element;
    } else if (vars == 2) {
      vars_[vars_.size() - 2].value = key;
      vars_.back().value = element;
    }
    const Flow flow = list(n.body, element);
    return flow == Flow::kContinue ? Flow::kNext : flow;
  }

  Flow range(const Node& n, const Value& dot) {
    Value scratch;
    const Value* found = evaluate(n.pipe, dot, scratch);
    if (found == nullptr) return Flow::kFail;
    const Value v = *found;  // a copy: the loop's variables may move the one it points to
    const std::size_t scope = vars_.size();
    // Pushed after the pipeline has run, which therefore can't see them, and only once for the
    // whole loop.
    for (const std::string& name : n.pipe.decl) vars_.push_back(Var{&name, Value()});
    Flow flow = Flow::kNext;
    bool empty = true;
    switch (v.kind()) {
      case Value::Kind::kNull:
        break;
      case Value::Kind::kList: {
        const List& items = v.AsList();
        empty = items.empty();
        for (std::size_t i = 0; i < items.size() && flow == Flow::kNext; ++i) {
          flow = iteration(n, n.pipe.decl.size() == 2 ? Value(i) : kNull, items[i]);
        }
        break;
      }
      case Value::Kind::kMap: {
        const Map& items = v.AsMap();
        empty = items.empty();
        for (auto it = items.begin(); it != items.end() && flow == Flow::kNext; ++it) {
          flow = iteration(n, n.pipe.decl.size() == 2 ? Value(it->first) : kNull, it->second);
        }
        break;
      }
      default:
        vars_.resize(scope);
        return fail(n, "range can't iterate over " + Printed(v));
    }
    // The loop's variables go before the else body can run. Null leaves `empty` true and so takes
    // the else body as well. A break ends here and becomes kNext.
    vars_.resize(scope);
    if (flow == Flow::kFail) return flow;
    if (empty) return list(n.elseBody, dot);
    return Flow::kNext;
  }

  // Searches from the top, so the innermost variable of a name wins. The pointer is good only
  // until vars_ grows.
  const Value* lookupVar(const std::string& name) const {
    for (std::size_t i = vars_.size(); i-- > frame_;) {
      if (*vars_[i].name == name) return &vars_[i].value;
    }
    return nullptr;
  }

  bool commands(std::span<const Command> cmds, const Value& dot, Value& result, int line) {
    bool hasPiped = false;
    for (const Command& cmd : cmds) {
      // `result` is both the piped input and the output, which works because command copies the
      // piped value before it writes the result.
      if (!command(cmd, dot, hasPiped ? &result : nullptr, result, line)) return false;
      hasPiped = true;
    }
    return true;
  }

  // The value a predefined escaper at the end of the pipeline would escape: the pipeline before
  // it, or the escaper's own arguments printed as print prints them.
  const Value* beforeLastCommand(const Pipeline& p, const Value& dot, Value& scratch) {
    if (p.cmds.size() > 1) {
      const std::span<const Command> before(p.cmds.data(), p.cmds.size() - 1);
      return commands(before, dot, scratch, p.line) ? &scratch : nullptr;
    }
    // With a single command, args[0] is the escaper and the rest are its arguments. A lone text
    // argument is passed on as it is, without printing.
    const std::vector<Operand>& ops = p.cmds[0].args;
    std::vector<Value> args(ops.size() - 1);
    for (std::size_t i = 1; i < ops.size(); ++i) {
      if (!operand(ops[i], dot, args[i - 1], p.line)) return nullptr;
    }
    if (args.size() == 1 && args[0].kind() == Value::Kind::kText) {
      scratch = std::move(args[0]);
      return &scratch;
    }
    std::string printed;
    AppendSprint(args, printed);
    scratch = Value(std::move(printed));
    return &scratch;
  }

  // Evaluates the pipeline into `result`; binds its declared variables when `bind`.
  bool pipeline(const Pipeline& p, const Value& dot, Value& result, bool bind) {
    if (!commands(p.cmds, dot, result, p.line)) return false;
    if (!bind) return true;
    for (const std::string& name : p.decl) {
      // An assignment changes the innermost variable of that name within the current call. A
      // declaration pushes a new one, which hides an older one until its block ends.
      if (p.assign) {
        for (std::size_t i = vars_.size(); i-- > frame_;) {
          if (*vars_[i].name == name) {
            vars_[i].value = result;
            break;
          }
        }
      } else {
        vars_.push_back(Var{&name, result});
      }
    }
    return true;
  }

  bool command(const Command& cmd, const Value& dot, const Value* piped, Value& result, int line) {
    const Operand& first = cmd.args[0];
    if (first.kind != Operand::Kind::kFunc) return operand(first, dot, result, line);
    // A piped value becomes the last argument: in "x | f a" the call has two, a and then x.
    const std::size_t argc = cmd.args.size() - 1 + (piped != nullptr ? 1 : 0);
    if (first.func == Func::kAnd || first.func == Func::kOr) {
      if (argc == 0) {
        failAt(line, std::string("wrong number of args for ") +
                         (first.func == Func::kAnd ? "and" : "or") + ": want at least 1 got 0");
        return false;
      }
      // Short-circuit: the first false (and) or true (or) argument, else the last.
      Value v;
      for (std::size_t i = 1; i < cmd.args.size(); ++i) {
        if (!operand(cmd.args[i], dot, v, line)) return false;
        // One test serves both functions: or stops at a true value, and at a false one. Later
        // arguments are then not evaluated.
        if (v.Truth() == (first.func == Func::kOr)) {
          result = std::move(v);
          return true;
        }
      }
      // No written argument decided the result, so the piped value, being the last argument, is
      // the answer.
      if (piped != nullptr) v = *piped;
      result = std::move(v);
      return true;
    }
    std::vector<Value> args(argc);
    for (std::size_t i = 1; i < cmd.args.size(); ++i) {
      if (!operand(cmd.args[i], dot, args[i - 1], line)) return false;
    }
    if (piped != nullptr) args.back() = *piped;
    auto r = CallBuiltin(first.func, args);
    if (!r) {
      failAt(line, r.error());
      return false;
    }
    result = std::move(*r);
    return true;
  }

  // The value of a pipeline without declarations, found in place when it is a plain lookup
  // (the common {{.Field}}), else computed into `scratch`; nullptr on failure.
  const Value* evaluate(const Pipeline& p, const Value& dot, Value& scratch) {
    if (p.decl.empty() && p.cmds.size() == 1 && p.cmds[0].args.size() == 1) {
      return lookup(p.cmds[0].args[0], dot, scratch, p.line);
    }
    return pipeline(p, dot, scratch, false) ? &scratch : nullptr;
  }

  bool operand(const Operand& op, const Value& dot, Value& result, int line) {
    Value computed;
    const Value* v = lookup(op, dot, computed, line);
    if (v == nullptr) return false;
    // A whole value made here can be moved out. Anything else is copied, including a field inside
    // `computed`, which is destroyed on return.
    if (v == &computed) {
      result = std::move(computed);
    } else {
      result = *v;
    }
    return true;
  }

  // The operand's value: in place where it already exists, else computed into `computed`.
  const Value* lookup(const Operand& op, const Value& dot, Value& computed, int line) {
    const Value* base = &dot;
    switch (op.kind) {
      case Operand::Kind::kDot:
        break;
      case Operand::Kind::kVariable:
        base = lookupVar(op.variable);
        if (base == nullptr) {
          failAt(line, "undefined variable \"" + op.variable + "\"");
          return nullptr;
        }
        break;
      case Operand::Kind::kConst:
        base = &op.constant;
        break;
      case Operand::Kind::kPipe:
        if (!pipeline(*op.pipe, dot, computed, false)) return nullptr;
        base = &computed;
        break;
      case Operand::Kind::kFunc:
        // A function that stands alone as an operand is called without arguments.
        if (!command(Command{{op}}, dot, nullptr, computed, line)) return nullptr;
        base = &computed;
        break;
    }
    // Each name goes one level deeper. A missing map key gives null, and a field of null is null
    // again, so .a.b on an empty map is null. A missing record field is an error.
    for (const std::string& name : op.fields) {
      switch (base->kind()) {
        case Value::Kind::kMap: {
          const Map& m = base->AsMap();
          const auto it = m.find(name);
          base = it == m.end() ? &kNull : &it->second;
          break;
        }
        case Value::Kind::kRecord: {
          const Value* field = base->AsRecord().Find(name);
          if (field == nullptr) {
            failAt(line, "can't evaluate field " + name + " in record");
            return nullptr;
          }
          base = field;
          break;
        }
        case Value::Kind::kNull:
          break;  // a missing key yields nil all the way down
        default:
          failAt(line, "can't evaluate field " + name + " in " + Printed(*base));
          return nullptr;
      }
    }
    return base;
  }

  std::string& out_;
  Emitter emit_;
  std::vector<Var> vars_;
  // Index in vars_ of the current call's $, the lowest entry a lookup may reach.
  std::size_t frame_ = 0;
  const Instance* inst_ = nullptr;
  const Definition* def_ = nullptr;
  int depth_ = 0;
  Error error_;
};

}  // namespace

// On failure `out` keeps whatever was appended before the error.
std::expected<void, Error> Execute(const Instance& entry, const Value& data, std::string& out) {
  return Executor(out).Run(entry, data);
}

}  // namespace html::detail
