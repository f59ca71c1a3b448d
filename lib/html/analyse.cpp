#include "html/internal/analyse.h"

#include <optional>
#include <utility>

#include "html/internal/context.h"
#include "template/chars.h"

namespace html::detail {
namespace {

// Distinct chains of template calls the analysis follows before giving up.
constexpr int kMaxCallChain = 100;

// Whether the analysis of a list is kept, or only tells where the list would end: a range body
// is analysed a second time from where its first pass ended, to see that running it again
// works, while the escapers of the first pass stand.
enum class Pass : std::uint8_t { kRecord, kSpeculate };

// The predefined escaper a command calls, if it calls one.
std::optional<Escaper> predefinedEscaper(const Command& cmd) {
  const Operand& head = cmd.args.front();
  if (head.kind != Operand::Kind::kFunc) return std::nullopt;
  if (head.func == Func::kHtml) return Escaper::kHtmlFunc;
  if (head.func == Func::kUrlquery) return Escaper::kUrlqueryFunc;
  return std::nullopt;
}

// Whether the predefined escaper `p` may stand in for the escaper `e`: both make text safe in
// the same places (html escapes NUL, quotes, & < and >; urlquery percent-encodes every reserved
// character).
bool standsInFor(Escaper p, Escaper e) {
  if (p == Escaper::kHtmlFunc) {
    return e == Escaper::kHtml || e == Escaper::kAttr || e == Escaper::kRcdata;
  }
  return e == Escaper::kUrlEscaper || e == Escaper::kUrlNormalizer;
}

std::string disallowed(Escaper p) {
  return std::string("predefined escaper \"") + (p == Escaper::kHtmlFunc ? "html" : "urlquery") +
         "\" disallowed in template";
}

std::string branchesDiffer(std::string_view what, const Context& a, const Context& b) {
  return "{{" + std::string(what) + "}} branches end in different contexts: " + Describe(a) + "; " +
         Describe(b);
}

struct Planned {
  PrintPlan plan;
  Context after;
};

// Whether the template text `following` a value ends an unquoted attribute value there.
bool endsValue(const Node* following) {
  if (following == nullptr || following->kind != NodeKind::kText) return false;
  const std::string_view t = following->text;
  return !t.empty() && (tmpl::chars::IsHtmlSpace(t[0]) || t[0] == '>');
}

// The escapers of a value printed by `pipe` at `at`, and the context after it. `endsValue`: the
// template text right after the action ends an unquoted attribute value.
std::expected<Planned, std::string> planPrint(const Context& at, const Pipeline& pipe,
                                              bool endsValue) {
  if (at.state == State::kTagName) {
    // "<h{{.Level}}>": the value goes on with the name, so it may not make it another element's.
    PrintPlan plan;
    plan.escapers[0] = Escaper::kTagNamePart;
    // The name is no longer the one the text began: no element with special content.
    return Planned{plan, Context{.state = State::kTagName}};
  }
  Context c = Nudge(at);
  c.glue = 0;  // what follows the value is not the text before it going on
  const std::size_t last = pipe.cmds.size() - 1;
  for (std::size_t i = 0; i < pipe.cmds.size(); ++i) {
    const std::optional<Escaper> p = predefinedEscaper(pipe.cmds[i]);
    // Only as the last command can it take the place of an escaper of the page; unquoted, html
    // would leave white space and "=" as they are.
    if (p && (i < last || (*p == Escaper::kHtmlFunc && c.state == State::kAttr &&
                           c.delim == Delim::kSpaceOrTagEnd))) {
      return std::unexpected(disallowed(*p));
    }
  }
  PrintPlan plan;
  plan.count = 0;
  const auto url = [&]() -> std::expected<void, std::string> {
    // At the start of a CSS string the filter applies too; after it, the string's own escaper.
    const bool cssString = c.state == State::kCssDqStr || c.state == State::kCssSqStr;
    switch (c.urlPart) {
      case UrlPart::kNone:
        plan.Append(Escaper::kUrlFilter);
        [[fallthrough]];
      case UrlPart::kPreQuery:
        plan.Append(cssString ? Escaper::kCssString : Escaper::kUrlNormalizer);
        return {};
      case UrlPart::kQueryOrFrag:
        plan.Append(Escaper::kUrlEscaper);
        return {};
      case UrlPart::kUnknown:
        break;
    }
    return std::unexpected(std::string("action appears in an ambiguous context within a URL"));
  };
  switch (c.state) {
    case State::kUrl:
    case State::kCssDqStr:
    case State::kCssSqStr:
    case State::kCssDqUrl:
    case State::kCssSqUrl:
    case State::kCssUrl:
      if (auto r = url(); !r) return std::unexpected(r.error());
      break;
    case State::kMetaContentUrl:
      plan.Append(Escaper::kUrlFilter);
      break;
    case State::kJs:
      plan.Append(Escaper::kJsValue);
      c.jsCtx = JsCtx::kDivOp;  // a "/" after a value divides
      break;
    case State::kJsDqStr:
    case State::kJsSqStr:
      plan.Append(Escaper::kJsString);
      break;
    case State::kJsTmplLit:
      plan.Append(Escaper::kJsTemplate);
      break;
    case State::kJsRegexp:
      plan.Append(Escaper::kJsRegexp);
      break;
    case State::kCss:
      plan.Append(Escaper::kCssValue);
      break;
    case State::kText:
      plan.Append(Escaper::kHtml);
      break;
    case State::kRcdata:
      plan.Append(Escaper::kRcdata);
      break;
    case State::kAttrName:
    case State::kTag:
      if (at.state == State::kAttrName) {
        // It goes on with a name the template's text began: the filter judges the whole name.
        if (at.attrName.empty()) {
          return std::unexpected(
              std::string("a value goes on with an attribute name after an action that may "
                          "print part of it"));
        }
        plan.attrNamePrefix = at.attrName;
      }
      plan.Append(Escaper::kAttrName);
      // The name goes on with a value, which the analysis does not know.
      c.state = State::kAttrName;
      c.attrName.clear();
      break;
    case State::kSrcset:
      plan.Append(Escaper::kSrcset);
      break;
    case State::kAnimValue:
      plan.Append(Escaper::kAnimValue);
      break;
    case State::kAnimValues:
      plan.Append(Escaper::kAnimValues);
      break;
    case State::kHtmlCmt:
    case State::kJsBlockCmt:
    case State::kJsLineCmt:
    case State::kJsHtmlOpenCmt:
    case State::kJsHtmlCloseCmt:
    case State::kCssBlockCmt:
    case State::kCssLineCmt:
      // The comment is left out of the page, and the value with it.
      plan.Append(Escaper::kComment);
      break;
    case State::kAttr:
      // A document in an attribute is HTML twice over: the value is escaped as the document's
      // text, then as the attribute's value, so the frame shows data as text. (Go escapes it
      // once, and the browser's decoding of the attribute then hands the frame raw markup.)
      if (c.attr == Attr::kSrcdoc) plan.Append(Escaper::kHtml);
      break;
    case State::kMetaContent:
      break;  // the attribute's own escaping below is all
    case State::kSrcdocMarkup:
      return std::unexpected(std::string(
          "action in a frame's document after markup of the template: its place in that "
          "document is not known"));
    case State::kAfterName:
    case State::kBeforeValue:
    case State::kTagName:  // planned above
    case State::kDead:
      return std::unexpected("action in an unexpected context: " + Describe(c));
  }
  if (c.delim == Delim::kSpaceOrTagEnd) {
    if (at.state == State::kBeforeValue && endsValue) {
      // A value that is the whole of an unquoted attribute value is written quoted, so it can
      // neither be empty nor run into the next attribute.
      plan.Append(Escaper::kAttr);
      plan.addQuotes = true;
    } else {
      plan.Append(Escaper::kUnquotedAttr);
    }
  } else if (c.delim != Delim::kNone &&
             (plan.count == 0 || plan.Chain().back() != Escaper::kComment)) {
    plan.Append(Escaper::kAttr);
  }
  if (const std::optional<Escaper> p = predefinedEscaper(pipe.cmds[last])) {
    bool merged = false;
    for (std::size_t i = 0; i < plan.count; ++i) {
      if (standsInFor(*p, plan.escapers[i])) {
        plan.escapers[i] = *p;
        merged = true;
      }
    }
    // Where it is equivalent to none of the page's escapers it stays an ordinary function and
    // the page's escapers apply to what it returns, as in Go.
    if (merged) plan.evaluate = Evaluate::kWithoutLastCommand;
  }
  return Planned{plan, c};
}

class Analyser {
 public:
  explicit Analyser(const Definitions& defs) : defs_(defs) {}

  std::expected<Analysed, Error> Run() {
    for (const auto& [name, def] : defs_) {
      auto r = Instantiate(*def, Context{}, 0);
      if (!r) return std::unexpected(r.error());
      const Context& end = r->second;
      if (end.state != State::kText) {
        std::string message = Location(*def, def->line) + "template \"" + name +
                              "\" ends in a non-text context: " + Describe(end);
        // Markup cut off inside a tag is broken wherever it is used.
        if (IsInTag(end.state) || end.delim != Delim::kNone) {
          return std::unexpected(Error{std::move(message)});
        }
        result_.unfinished.emplace(name, std::move(message));
      }
      result_.entries.emplace(name, r->first);
    }
    for (auto& [key, memo] : memo_) result_.instances.push_back(std::move(memo.instance));
    return std::move(result_);
  }

 private:
  using Key = std::pair<const Definition*, Context>;
  struct Memo {
    std::unique_ptr<Instance> instance;
    Context end;  // while the body is analysed: the end its recursive calls assume
    bool inProgress = true;
    bool recursed = false;
  };
  struct Jump {
    Context at;
    int line;
  };
  // The break and continue actions of the range being analysed.
  struct Loop {
    std::vector<Jump> breaks;
    std::vector<Jump> continues;
  };

  static std::string Location(const Definition& d, int line) {
    return d.path + ":" + std::to_string(line) + ": ";
  }
  static std::unexpected<Error> Fail(const Definition& d, int line, const std::string& message) {
    return std::unexpected(Error{Location(d, line) + message});
  }

  static void Clear(Instance& inst) {
    const Definition& def = *inst.def;
    inst.texts.assign(static_cast<std::size_t>(def.texts), std::string());
    inst.prints.assign(static_cast<std::size_t>(def.prints), Evaluate::kWholePipeline);
    inst.plans.assign(static_cast<std::size_t>(def.prints), PrintPlan());
    inst.calls.assign(static_cast<std::size_t>(def.calls), nullptr);
  }

  // Forgets the copies analysed since `mark`: they relied on an end context that was wrong.
  void RollBack(std::size_t mark) {
    for (std::size_t i = mark; i < created_.size(); ++i) memo_.erase(created_[i]);
    created_.resize(mark);
  }

  std::expected<std::pair<const Instance*, Context>, Error> Instantiate(const Definition& def,
                                                                        const Context& start,
                                                                        int chain) {
    const Key key{&def, start};
    if (auto it = memo_.find(key); it != memo_.end()) {
      Memo& m = it->second;
      if (m.inProgress) m.recursed = true;
      return std::pair{m.instance.get(), m.end};
    }
    if (chain > kMaxCallChain) return Fail(def, def.line, "template calls nested too deeply");
    auto inst = std::make_unique<Instance>();
    inst->def = &def;
    Clear(*inst);
    Instance& raw = *inst;
    Memo& m = memo_.emplace(key, Memo{std::move(inst), start}).first->second;
    created_.push_back(key);
    const std::size_t mark = created_.size();
    const int outerChain = std::exchange(chain_, chain);
    auto end = AnalyseList(def.body, start, raw, nullptr, Pass::kRecord);
    if (end && m.recursed && *end != m.end) {
      // Its recursive calls assumed it ends where it starts; it does not, so try assuming it
      // ends where it did.
      RollBack(mark);
      Clear(raw);
      m.end = *end;
      m.recursed = false;
      end = AnalyseList(def.body, start, raw, nullptr, Pass::kRecord);
      if (end && m.recursed && *end != m.end) {
        end = Fail(def, def.line,
                   "cannot compute output context for template \"" + def.name + "\" in " +
                       Describe(start));
      }
    }
    chain_ = outerChain;
    if (!end) return std::unexpected(std::move(end.error()));
    m.end = *end;
    m.inProgress = false;
    return std::pair{&raw, *end};
  }

  std::expected<Context, Error> AnalyseList(const std::vector<Node>& nodes, Context c,
                                            Instance& inst, Loop* loop, Pass pass) {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (c.state == State::kDead) break;  // nothing after a break or continue runs
      const Node& n = nodes[i];
      if (n.kind == NodeKind::kPrint) {
        const Node* following = i + 1 < nodes.size() ? &nodes[i + 1] : nullptr;
        auto next = Print(n, c, following, inst, pass);
        if (!next) return next;
        c = *next;
        continue;
      }
      auto next = AnalyseNode(n, c, inst, loop, pass);
      if (!next) return next;
      c = *next;
    }
    return c;
  }

  std::expected<Context, Error> JoinBranches(const Context& a, const Context& b,
                                             const Definition& def, int line, std::string_view what,
                                             std::string_view where) {
    if (auto j = Join(a, b)) return *j;
    return Fail(def, line, std::string(where) + branchesDiffer(what, a, b));
  }

  // A print action; `following` is the node after it in the same list, if any.
  std::expected<Context, Error> Print(const Node& n, const Context& c, const Node* following,
                                      Instance& inst, Pass pass) {
    if (n.slot < 0) return c;  // declarations and assignments print nothing
    auto planned = planPrint(c, n.pipe, endsValue(following));
    if (!planned) return Fail(*inst.def, n.line, planned.error());
    if (pass == Pass::kRecord) {
      const auto slot = static_cast<std::size_t>(n.slot);
      inst.prints[slot] = planned->plan.evaluate;
      inst.plans[slot] = planned->plan;
    }
    return planned->after;
  }

  std::expected<Context, Error> AnalyseNode(const Node& n, const Context& c, Instance& inst,
                                            Loop* loop, Pass pass) {
    const Definition& def = *inst.def;
    const auto slot = static_cast<std::size_t>(n.slot);
    switch (n.kind) {
      case NodeKind::kText: {
        auto after = PlaceText(c, n.text, written_);
        if (!after) return Fail(def, n.line, after.error());
        if (pass == Pass::kRecord) inst.texts[slot] = written_;
        return *after;
      }
      case NodeKind::kPrint:
        return Print(n, c, nullptr, inst, pass);
      case NodeKind::kIf:
      case NodeKind::kWith: {
        auto then = AnalyseList(n.body, c, inst, loop, pass);
        if (!then) return then;
        auto otherwise = AnalyseList(n.elseBody, c, inst, loop, pass);
        if (!otherwise) return otherwise;
        return JoinBranches(*then, *otherwise, def, n.line, n.kind == NodeKind::kIf ? "if" : "with",
                            "");
      }
      case NodeKind::kRange:
        return Range(n, c, inst, loop, pass);
      case NodeKind::kTemplate: {
        auto it = defs_.find(n.text);
        if (it == defs_.end()) return Fail(def, n.line, "no such template \"" + n.text + "\"");
        auto callee = Instantiate(*it->second, c, chain_ + 1);
        if (!callee) return std::unexpected(callee.error());
        if (pass == Pass::kRecord) inst.calls[slot] = callee->first;
        return callee->second;
      }
      case NodeKind::kBreak:
        loop->breaks.push_back(Jump{c, n.line});
        return Context{.state = State::kDead};
      case NodeKind::kContinue:
        loop->continues.push_back(Jump{c, n.line});
        return Context{.state = State::kDead};
    }
    return c;
  }

  // Where a loop body ends, joined with where its break and continue actions are.
  std::expected<Context, Error> JoinJumps(Context c, const Loop& loop, const Definition& def) {
    for (const Jump& b : loop.breaks) {
      auto j = JoinBranches(c, b.at, def, b.line, "range", "at range loop break: ");
      if (!j) return j;
      c = *j;
    }
    for (const Jump& k : loop.continues) {
      auto j = JoinBranches(c, k.at, def, k.line, "range", "at range loop continue: ");
      if (!j) return j;
      c = *j;
    }
    return c;
  }

  // The body may run any number of times: after one pass it is analysed again from where that
  // pass ended, and the two ends must join. The else branch runs instead of the body.
  std::expected<Context, Error> Range(const Node& n, const Context& c, Instance& inst, Loop* outer,
                                      Pass pass) {
    const Definition& def = *inst.def;
    Loop first;
    auto once = AnalyseList(n.body, c, inst, &first, pass);
    if (!once) return once;
    auto c0 = JoinJumps(*once, first, def);
    if (!c0) return c0;
    Loop again;
    auto twice = AnalyseList(n.body, *c0, inst, &again, Pass::kSpeculate);
    if (!twice) return twice;
    auto c1 = JoinBranches(*c0, *twice, def, n.line, "range", "on range loop re-entry: ");
    if (!c1) return c1;
    auto looped = JoinJumps(*c1, again, def);
    if (!looped) return looped;
    auto otherwise = AnalyseList(n.elseBody, c, inst, outer, pass);
    if (!otherwise) return otherwise;
    return JoinBranches(*looped, *otherwise, def, n.line, "range", "");
  }

  const Definitions& defs_;
  std::map<Key, Memo> memo_;
  std::vector<Key> created_;  // the keys of memo_ in the order they were added
  Analysed result_;
  std::string written_;
  int chain_ = 0;
};

}  // namespace

std::expected<const Instance*, Error> Analysed::Entry(std::string_view name) const {
  if (const auto u = unfinished.find(name); u != unfinished.end()) {
    return std::unexpected(Error{u->second});
  }
  const auto it = entries.find(name);
  if (it == entries.end()) {
    return std::unexpected(Error{"template \"" + std::string(name) + "\" is not defined"});
  }
  return it->second;
}

std::expected<Analysed, Error> Analyse(const Definitions& defs) { return Analyser(defs).Run(); }

}  // namespace html::detail
