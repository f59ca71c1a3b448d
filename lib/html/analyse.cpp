#include "html/analyse.h"

#include <initializer_list>
#include <utility>

#include "html/context.h"

namespace html::detail {
namespace {

// Distinct chains of template calls the analysis follows before giving up.
constexpr int kMaxCallChain = 100;

std::expected<PrintPlan, std::string> planFor(const Context& c) {
  const auto plan = [&](std::initializer_list<Escaper> chain) {
    PrintPlan p;
    p.count = 0;
    for (Escaper e : chain) p.Append(e);
    if (c.delim == Delim::kSpaceOrTagEnd) {
      p.Append(Escaper::kUnquotedAttr);
    } else if (c.delim != Delim::kNone && !(p.count == 1 && p.escapers[0] == Escaper::kAttr)) {
      p.Append(Escaper::kAttr);
    }
    return p;
  };
  const auto url = [&]() -> std::expected<PrintPlan, std::string> {
    switch (c.urlPart) {
      case UrlPart::kNone:
        return plan({Escaper::kUrlFilter, Escaper::kUrlNormalizer});
      case UrlPart::kPreQuery:
        return plan({Escaper::kUrlNormalizer});
      case UrlPart::kQueryOrFrag:
        return plan({Escaper::kUrlEscaper});
      case UrlPart::kUnknown:
        break;
    }
    return std::unexpected(std::string("action in an ambiguous URL context"));
  };
  switch (c.state) {
    case State::kText:
      return plan({Escaper::kHtml});
    case State::kRcdata:
      return plan({Escaper::kRcdata});
    case State::kBeforeValue: {
      Context value = Nudge(c);
      value.delim = Delim::kDoubleQuote;
      auto inner = planFor(value);
      if (inner) inner->addQuotes = true;
      return inner;
    }
    case State::kAttr:
      return c.delim == Delim::kSpaceOrTagEnd ? plan({}) : plan({Escaper::kAttr});
    case State::kUrl:
    case State::kCssDqUrl:
    case State::kCssSqUrl:
    case State::kCssUrl:
      return url();
    case State::kSrcset:
      return plan({Escaper::kSrcset});
    case State::kAnimValue:
      return plan({c.attr == AttrKind::kAnimValues ? Escaper::kAnimValues : Escaper::kAnimValue});
    case State::kJs:
      return plan({Escaper::kJsValue});
    case State::kJsDqStr:
    case State::kJsSqStr:
      return plan({Escaper::kJsString});
    case State::kJsTmplLit:
      return plan({Escaper::kJsTemplate});
    case State::kJsRegexp:
      return plan({Escaper::kJsRegexp});
    case State::kCss:
      return plan({Escaper::kCssValue});
    case State::kCssDqStr:
    case State::kCssSqStr:
      return plan({Escaper::kCssString});
    case State::kHtmlCmt:
    case State::kJsBlockCmt:
    case State::kJsLineCmt:
    case State::kCssBlockCmt:
    case State::kCssLineCmt:
      return std::unexpected(std::string("action inside a comment"));
    case State::kTagName:
    case State::kTag:
    case State::kAttrName:
    case State::kAfterName:
      return std::unexpected(std::string("action in a tag or attribute name"));
  }
  return std::unexpected(std::string("action in an unknown context"));
}

Context afterPrint(Context c) {
  switch (c.state) {
    case State::kBeforeValue:
      return Context{.state = State::kTag, .element = c.element};
    case State::kJs:
      c.jsCtx = JsCtx::kDivOp;
      return c;
    default:
      return c;  // a URL stays at its start, so a following value is checked again
  }
}

class Analyser {
 public:
  explicit Analyser(const Definitions& defs) : defs_(defs) {}

  std::expected<Analysed, Error> Run() {
    for (const auto& [name, def] : defs_) {
      auto r = instance(*def, Context{}, 0);
      if (!r) return std::unexpected(r.error());
      // A "<" that ends the page opens no tag.
      const bool endsInText =
          r->second == Context{} || r->second == Context{.state = State::kTagName};
      if (!endsInText) {
        return fail(*def, def->line,
                    "template \"" + name + "\" ends in a non-text context: " + Describe(r->second));
      }
      result_.entries.emplace(name, r->first);
    }
    for (auto& [key, memo] : memo_) result_.instances.push_back(std::move(memo.instance));
    return std::move(result_);
  }

 private:
  struct Memo {
    std::unique_ptr<Instance> instance;
    Context end;
    bool inProgress = true;
    bool recursed = false;
  };
  // Contexts at the break and continue actions of the range being analysed.
  struct Loop {
    std::vector<Context> breaks;
    std::vector<Context> continues;
  };

  static std::unexpected<Error> fail(const Definition& d, int line, const std::string& message) {
    return std::unexpected(Error{d.path + ":" + std::to_string(line) + ": " + message});
  }

  std::expected<std::pair<const Instance*, Context>, Error> instance(const Definition& def,
                                                                     Context start, int chain) {
    const auto key = std::pair{&def, start.Key()};
    if (auto it = memo_.find(key); it != memo_.end()) {
      Memo& m = it->second;
      if (m.inProgress) {
        m.recursed = true;
        return std::pair{m.instance.get(), start};  // assumed; checked when the body is done
      }
      return std::pair{m.instance.get(), m.end};
    }
    if (chain > kMaxCallChain) return fail(def, def.line, "template calls nested too deeply");
    auto inst = std::make_unique<Instance>();
    inst->def = &def;
    inst->texts.resize(static_cast<std::size_t>(def.texts));
    inst->prints.resize(static_cast<std::size_t>(def.prints));
    inst->calls.resize(static_cast<std::size_t>(def.calls));
    Instance* const raw = inst.get();
    memo_.emplace(key, Memo{std::move(inst), start});
    const int outerChain = std::exchange(chain_, chain);
    auto end = list(def.body, start, *raw, nullptr);
    chain_ = outerChain;
    if (!end) return std::unexpected(end.error());
    Memo& m = memo_.at(key);
    if (m.recursed && !(*end == start)) {
      return fail(def, def.line,
                  "recursive template \"" + def.name + "\" ends in a different context (" +
                      Describe(*end) + ") than it starts in (" + Describe(start) + ")");
    }
    m.end = *end;
    m.inProgress = false;
    return std::pair{raw, *end};
  }

  std::expected<Context, Error> list(const std::vector<Node>& nodes, Context c, Instance& inst,
                                     Loop* loop) {
    for (const Node& n : nodes) {
      auto next = node(n, c, inst, loop);
      if (!next) return next;
      c = *next;
    }
    return c;
  }

  std::expected<Context, Error> join(const Context& a, const Context& b, const Instance& inst,
                                     const Node& n, const char* what) {
    if (auto j = Join(a, b)) return *j;
    return fail(*inst.def, n.line,
                std::string("{{") + what + "}} branches end in different contexts: " + Describe(a) +
                    " and " + Describe(b));
  }

  std::expected<Context, Error> node(const Node& n, Context c, Instance& inst, Loop* loop) {
    const Definition& def = *inst.def;
    switch (n.kind) {
      case NodeKind::kText: {
        auto after = AfterText(c, n.text);
        if (!after) return fail(def, n.line, after.error());
        inst.texts[static_cast<std::size_t>(n.slot)] = n.text;
        return *after;
      }
      case NodeKind::kPrint: {
        if (n.slot < 0) return c;  // declarations print nothing
        auto plan = planFor(c);
        if (!plan) return fail(def, n.line, plan.error() + " (" + Describe(c) + ")");
        inst.prints[static_cast<std::size_t>(n.slot)] = *plan;
        return afterPrint(c);
      }
      case NodeKind::kIf:
      case NodeKind::kWith: {
        auto then = list(n.body, c, inst, loop);
        if (!then) return then;
        auto otherwise = list(n.elseBody, c, inst, loop);
        if (!otherwise) return otherwise;
        return join(*then, *otherwise, inst, n, n.kind == NodeKind::kIf ? "if" : "with");
      }
      case NodeKind::kRange:
        return range(n, c, inst, loop);
      case NodeKind::kTemplate: {
        auto it = defs_.find(n.text);
        if (it == defs_.end()) return fail(def, n.line, "no such template \"" + n.text + "\"");
        auto callee = instance(*it->second, c, chain_ + 1);
        if (!callee) return std::unexpected(callee.error());
        inst.calls[static_cast<std::size_t>(n.slot)] = callee->first;
        return callee->second;
      }
      case NodeKind::kBreak:
        loop->breaks.push_back(c);
        return c;
      case NodeKind::kContinue:
        loop->continues.push_back(c);
        return c;
    }
    return c;
  }

  // The body may run any number of times, so it has to end where it starts; it is analysed
  // again from the joined context when one pass moves the context.
  std::expected<Context, Error> range(const Node& n, Context c, Instance& inst, Loop* outer) {
    Context start = c;
    Loop loop;
    for (int pass = 0;; ++pass) {
      loop = Loop{};
      auto end = list(n.body, start, inst, &loop);
      if (!end) return end;
      Context looped = *end;
      for (const Context& k : loop.continues) {
        auto j = join(looped, k, inst, n, "range");
        if (!j) return j;
        looped = *j;
      }
      if (looped == start) break;
      if (pass == 1) {
        return fail(*inst.def, n.line,
                    "{{range}} body does not end in the context it starts in: " + Describe(start) +
                        " and " + Describe(looped));
      }
      auto j = join(start, looped, inst, n, "range");
      if (!j) return j;
      start = *j;
    }
    Context result = start;
    for (const Context& b : loop.breaks) {
      auto j = join(result, b, inst, n, "range");
      if (!j) return j;
      result = *j;
    }
    if (!n.elseBody.empty()) {
      auto otherwise = list(n.elseBody, c, inst, outer);
      if (!otherwise) return otherwise;
      return join(result, *otherwise, inst, n, "range");
    }
    return join(result, c, inst, n, "range");
  }

  const Definitions& defs_;
  std::map<std::pair<const Definition*, std::uint64_t>, Memo> memo_;
  Analysed result_;
  int chain_ = 0;
};

}  // namespace

std::expected<Analysed, Error> Analyse(const Definitions& defs) { return Analyser(defs).Run(); }

}  // namespace html::detail
