/*
 * Builds definition trees from template text in two passes. The first cuts the whole text into
 * plain texts and lists of tokens, with trimming done; the second walks those items by recursive
 * descent. ParseList reads a body until an end, an else or the end of input and hands that
 * terminator back for its caller to judge, while control structures and blocks call it again for
 * their bodies. The levels share one item cursor, a stack of visible variables, nesting counters
 * and the definition being filled, which numbers its nodes. The first error abandons the file.
 */
#include "template/internal/parse.h"

#include <algorithm>
#include <optional>
#include <span>
#include <utility>

#include "template/chars.h"
#include "template/internal/builtins.h"
#include "template/internal/lex.h"

namespace tmpl::detail {
namespace {

// Nesting of control structures and parentheses is bounded so that hostile input cannot
// exhaust the stack.
constexpr int kMaxNesting = 100;

// Either a text or an action, as isText says: `text` is filled for the one, `tokens` for the
// other.
struct Item {
  bool isText;
  int line;
  std::string text;
  std::vector<Token> tokens;
};

using Tokens = std::span<const Token>;

// Good for one Run, which moves the finished definitions out. Itemize has to finish first, because
// ParseList keeps references into items_ that a growing vector would invalidate.
class FileParser {
 public:
  FileParser(const std::string& path, std::string_view text) : path_(path), text_(text) {}

  std::expected<std::vector<std::shared_ptr<Definition>>, Error> Run() {
    if (auto r = Itemize(); !r) return std::unexpected(r.error());
    const std::size_t slash = path_.find_last_of('/');
    auto own = std::make_shared<Definition>();
    // The name is what follows the last slash: views/home.html becomes home.html.
    own->name = slash == std::string::npos ? path_ : path_.substr(slash + 1);
    own->path = path_;
    current_ = own.get();
    vars_ = {"$"};
    auto term = ParseList(own->body);
    if (!term) return std::unexpected(term.error());
    // At the top level nothing is open, so an end or else that reaches this point has no partner.
    if (term->kind != Term::kEof) return Fail(term->line, "unexpected " + term->what);
    own->blank = IsBlank(own->body);
    const bool definedHere =
        std::ranges::any_of(defs_, [&](const auto& d) { return d->name == own->name; });
    if (definedHere && !own->blank) {
      return Fail(1, "template \"" + own->name + "\" defined twice in this file");
    }
    // The file's own text stays out of defs_ while it is parsed, so a define may take its name.
    // That define wins when the rest of the file is blank.
    if (!definedHere) defs_.push_back(std::move(own));
    return std::move(defs_);
  }

 private:
  // What stopped ParseList. The caller decides whether it fits; `what` is its wording for error
  // messages.
  struct Term {
    enum Kind { kEof, kEnd, kElse } kind;
    int line;
    std::string what;
    std::vector<Token> rest;  // after "else"
  };

  std::unexpected<Error> Fail(int line, const std::string& message) const {
    return std::unexpected(Error{path_ + ":" + std::to_string(line) + ": " + message});
  }

  // Splits the file into texts and actions, applying trim markers and dropping comments.
  std::expected<void, Error> Itemize() {
    std::size_t pos = 0;
    int line = 1;
    bool trimNext = false;
    while (pos <= text_.size()) {
      const std::size_t open = text_.find("{{", pos);
      const std::size_t textEnd = open == std::string_view::npos ? text_.size() : open;
      std::string_view text = text_.substr(pos, textEnd - pos);
      const int textLine = line;
      // Newlines are counted before any trimming; counting afterwards would make later line
      // numbers too small. The text likewise keeps the line it started on untrimmed.
      line += static_cast<int>(std::ranges::count(text, '\n'));
      if (trimNext) {
        while (!text.empty() && chars::IsActionSpace(text.front())) text.remove_prefix(1);
      }
      std::optional<LexedAction> action;
      if (open != std::string_view::npos) {
        // The action is lexed before the text in front of it is stored, because its left marker
        // may still trim that text: "a {{- .x -}} b" gives "a", the action and "b".
        auto lexed = LexAction(text_, open, line);
        if (!lexed) return Fail(lexed.error().line, lexed.error().message);
        action = std::move(*lexed);
        if (action->trimLeft) {
          while (!text.empty() && chars::IsActionSpace(text.back())) text.remove_suffix(1);
        }
      }
      if (!text.empty()) items_.push_back(Item{true, textLine, std::string(text), {}});
      if (!action) break;
      const int actionLine = line;
      line = action->endLine;
      trimNext = action->trimRight;
      pos = action->end;
      // A dropped comment has already had its effect on trimming and on the line count.
      if (!action->comment) {
        items_.push_back(Item{false, actionLine, {}, std::move(action->tokens)});
      }
    }
    return {};
  }

  // An empty body counts as blank, and so does one holding just defines, as a define adds no node
  // to the body around it. A block leaves a call behind and is not blank.
  static bool IsBlank(const std::vector<Node>& body) {
    return std::ranges::all_of(body, [](const Node& n) {
      return n.kind == NodeKind::kText && std::ranges::all_of(n.text, chars::IsActionSpace);
    });
  }

  // Texts become neighbours when a comment or a define stood between them. Joining them gives one
  // node and one slot, so the slots run from 0 without gaps up to the definition's count.
  void AppendText(std::vector<Node>& out, const Item& item) {
    if (!out.empty() && out.back().kind == NodeKind::kText) {
      out.back().text += item.text;
      return;
    }
    Node n;
    n.kind = NodeKind::kText;
    n.line = item.line;
    n.text = item.text;
    n.slot = current_->texts++;
    out.push_back(std::move(n));
  }

  std::expected<Term, Error> ParseList(std::vector<Node>& out) {
    // Variables declared in this list are dropped on the way out by cutting the stack back to this
    // size.
    const std::size_t scope = vars_.size();
    while (next_ < items_.size()) {
      const Item& item = items_[next_++];
      if (item.isText) {
        AppendText(out, item);
        continue;
      }
      const Tokens tokens = item.tokens;
      // {{}} arrives here with no tokens.
      if (tokens.empty()) return Fail(item.line, "missing value for command");
      const Token& first = tokens[0];
      const std::string keyword = first.type == Token::Type::kIdent ? first.text : "";
      if (keyword == "end" || keyword == "else") {
        if (keyword == "end" && tokens.size() > 1)
          return Fail(item.line, "unexpected tokens after end");
        // Done before an else is returned, so the else branch does not see variables declared in
        // the branch before it.
        vars_.resize(scope);
        return Term{keyword == "end" ? Term::kEnd : Term::kElse, item.line, "{{" + keyword + "}}",
                    std::vector<Token>(tokens.begin() + 1, tokens.end())};
      }
      // Starts out as success and stays so for the branches that do not assign it.
      std::expected<void, Error> r;
      if (keyword == "if" || keyword == "with" || keyword == "range") {
        r = ParseControl(out, keyword, tokens.subspan(1), item.line);
      } else if (keyword == "define") {
        r = ParseDefine(tokens.subspan(1), item.line, false, out);
      } else if (keyword == "block") {
        r = ParseDefine(tokens.subspan(1), item.line, true, out);
      } else if (keyword == "template") {
        r = ParseTemplate(out, tokens.subspan(1), item.line);
      } else if (keyword == "break" || keyword == "continue") {
        if (tokens.size() > 1) return Fail(item.line, "unexpected tokens after " + keyword);
        // The count restarts at 0 in a block's body, so a break there cannot reach a range around
        // the block.
        if (rangeDepth_ == 0) return Fail(item.line, "{{" + keyword + "}} outside {{range}}");
        Node n;
        n.kind = keyword == "break" ? NodeKind::kBreak : NodeKind::kContinue;
        n.line = item.line;
        out.push_back(std::move(n));
      } else {
        Node n;
        n.kind = NodeKind::kPrint;
        n.line = item.line;
        auto pipe = ParsePipeline(tokens, item.line, 1, "command");
        if (!pipe) return std::unexpected(pipe.error());
        n.pipe = std::move(*pipe);
        // A declaration such as {{$x := 1}} writes nothing, so it takes no slot and leaves the
        // numbering of the printing actions dense.
        if (n.pipe.decl.empty()) n.slot = current_->prints++;
        out.push_back(std::move(n));
      }
      if (!r) return std::unexpected(r.error());
    }
    vars_.resize(scope);
    return Term{Term::kEof,
                text_.empty() ? 1 : static_cast<int>(std::ranges::count(text_, '\n')) + 1,
                "EOF",
                {}};
  }

  // Each level entered must be left with a decrement of depth_ on success. Error paths skip it, as
  // the whole parse ends with them.
  std::expected<void, Error> Enter(int line) {
    if (++depth_ > kMaxNesting) return Fail(line, "templates nested too deeply");
    return {};
  }

  // if, with and range: the pipeline, the body, an optional else (or else if/else with) and end.
  std::expected<void, Error> ParseControl(std::vector<Node>& out, const std::string& keyword,
                                          Tokens tokens, int line) {
    if (auto r = Enter(line); !r) return r;
    Node n;
    n.kind = keyword == "if"     ? NodeKind::kIf
             : keyword == "with" ? NodeKind::kWith
                                 : NodeKind::kRange;
    n.line = line;
    // Taken before the pipeline, so its variables are visible in the body and the else branch and
    // go away with the structure. ParseList cuts back just to its own, later mark and leaves them
    // in place.
    const std::size_t scope = vars_.size();
    auto pipe = ParsePipeline(tokens, line, n.kind == NodeKind::kRange ? 2 : 1, keyword);
    if (!pipe) return std::unexpected(pipe.error());
    n.pipe = std::move(*pipe);
    // Covers the body alone. The else branch of a range runs outside its loop, so a break there
    // must belong to a range further out.
    if (n.kind == NodeKind::kRange) ++rangeDepth_;
    auto term = ParseList(n.body);
    if (n.kind == NodeKind::kRange) --rangeDepth_;
    if (!term) return std::unexpected(term.error());
    if (term->kind == Term::kElse) {
      const std::string chained = !term->rest.empty() && term->rest[0].type == Token::Type::kIdent
                                      ? term->rest[0].text
                                      : "";
      if ((chained == "if" || chained == "with") && n.kind != NodeKind::kRange) {
        const std::vector<Token> rest = std::move(term->rest);
        // Puts the chained structure into the else branch as a node of its own: {{if .a}}x{{else
        // if .b}}y{{end}} is an if whose else holds another if. The inner call consumes the one
        // {{end}} they share, so no further list is read here. The outer level is still open, so a
        // long chain counts toward kMaxNesting link by link.
        if (auto r = ParseControl(n.elseBody, chained, Tokens(rest).subspan(1), term->line); !r) {
          return r;
        }
        vars_.resize(scope);
        out.push_back(std::move(n));
        --depth_;
        return {};
      }
      if (!term->rest.empty()) return Fail(term->line, "unexpected tokens after else");
      // Replaces the terminator: what has to be an end from here on is what closed the else
      // branch, so a second else fails below.
      term = ParseList(n.elseBody);
      if (!term) return std::unexpected(term.error());
    }
    if (term->kind != Term::kEnd) {
      return Fail(term->line, "unexpected " + term->what + " in {{" + keyword + "}} of line " +
                                  std::to_string(line));
    }
    vars_.resize(scope);
    out.push_back(std::move(n));
    --depth_;
    return {};
  }

  // A raw string will do as well, but a character such as 'a' will not, since its constant is an
  // integer. `what` goes into the error message.
  std::expected<std::string, Error> TemplateName(Tokens tokens, int line, const std::string& what) {
    if (tokens.empty() || tokens[0].type != Token::Type::kConst ||
        tokens[0].value.GetKind() != Value::Kind::kText) {
      return Fail(line, "expected a quoted name after " + what);
    }
    return tokens[0].value.AsText();
  }

  std::expected<void, Error> ParseDefine(Tokens tokens, int line, bool isBlock,
                                         std::vector<Node>& out) {
    const std::string what = isBlock ? "block" : "define";
    // The depth is above 0 inside control structures and other definitions, so this refuses a
    // define in both; a block may stand anywhere.
    if (!isBlock && depth_ != 0) return Fail(line, "{{define}} is only allowed at the top level");
    auto name = TemplateName(tokens, line, what);
    if (!name) return std::unexpected(name.error());
    if (!isBlock && tokens.size() > 1) return Fail(line, "unexpected tokens after define name");
    if (std::ranges::any_of(defs_, [&](const auto& d) { return d->name == *name; })) {
      return Fail(line, "template \"" + *name + "\" defined twice in this file");
    }
    Node call;
    if (isBlock) {
      // Parsed while the surrounding variables are still in force, because the argument is
      // evaluated by the caller: {{block "b" $x}} uses the outer $x.
      auto pipe = ParsePipeline(tokens.subspan(1), line, 0, "block", true);
      if (!pipe) return std::unexpected(pipe.error());
      call.pipe = std::move(*pipe);
    }
    if (auto r = Enter(line); !r) return r;
    auto def = std::make_shared<Definition>();
    def->name = *name;
    def->path = path_;
    def->line = line;
    Definition* const outer = current_;
    // The body is a definition of its own, run through a call, so it starts with just $ and
    // outside any range. depth_ is not reset, as the parser's own recursion goes on growing.
    std::vector<std::string> outerVars = std::exchange(vars_, {"$"});
    const int outerRangeDepth = std::exchange(rangeDepth_, 0);
    current_ = def.get();
    auto term = ParseList(def->body);
    // Put back before the terminator is checked. The call slot taken below must come from the
    // outer definition's counter and not from the block's.
    current_ = outer;
    vars_ = std::move(outerVars);
    rangeDepth_ = outerRangeDepth;
    if (!term) return std::unexpected(term.error());
    if (term->kind != Term::kEnd) {
      return Fail(term->line, "unexpected " + term->what + " in {{" + what + "}} of line " +
                                  std::to_string(line));
    }
    --depth_;
    def->blank = IsBlank(def->body);
    // Added once its end is reached, so a block inside a define comes before that define.
    defs_.push_back(std::move(def));
    if (isBlock) {
      call.kind = NodeKind::kTemplate;
      call.line = line;
      call.text = *name;
      call.slot = current_->calls++;
      out.push_back(std::move(call));
    }
    return {};
  }

  std::expected<void, Error> ParseTemplate(std::vector<Node>& out, Tokens tokens, int line) {
    auto name = TemplateName(tokens, line, "template");
    if (!name) return std::unexpected(name.error());
    Node n;
    n.kind = NodeKind::kTemplate;
    n.line = line;
    n.text = *name;
    // The argument may be left out. Whether the named template exists is not checked here.
    auto pipe = ParsePipeline(tokens.subspan(1), line, 0, "template", true);
    if (!pipe) return std::unexpected(pipe.error());
    n.pipe = std::move(*pipe);
    n.slot = current_->calls++;
    out.push_back(std::move(n));
    return {};
  }

  // Inner declarations are pushed even when the name is there already, so leaving their scope
  // uncovers the outer variable and does not remove it.
  bool IsDeclared(std::string_view name) const {
    return std::ranges::find(vars_, name) != vars_.end();
  }

  // A pipeline; `maxDecl` variables may be declared in front of it (two only for range).
  std::expected<Pipeline, Error> ParsePipeline(Tokens tokens, int line, int maxDecl,
                                               const std::string& what, bool mayBeEmpty = false) {
    Pipeline p;
    p.line = line;
    std::size_t i = 0;
    // A variable with fields cannot be declared or assigned: $x.a = 1 is read as operands and
    // fails at the equals sign.
    const auto isVar = [&](std::size_t k) {
      return k < tokens.size() && tokens[k].type == Token::Type::kVariable &&
             tokens[k].fields.empty();
    };
    const auto isDeclOp = [&](std::size_t k) {
      return k < tokens.size() &&
             (tokens[k].type == Token::Type::kDeclare || tokens[k].type == Token::Type::kAssign);
    };
    if (maxDecl >= 1 && isVar(0) && isDeclOp(1)) {
      p.decl.push_back(tokens[0].text);
      p.assign = tokens[1].type == Token::Type::kAssign;
      i = 2;
    } else if (maxDecl >= 2 && isVar(0) && i + 1 < tokens.size() &&
               tokens[1].type == Token::Type::kComma && isVar(2) && isDeclOp(3)) {
      // For {{range $i, $v := .Items}} this gives "$i" and "$v", and the commands start at token
      // 4.
      p.decl = {tokens[0].text, tokens[2].text};
      p.assign = tokens[3].type == Token::Type::kAssign;
      i = 4;
    }
    if (p.assign) {
      // Assignment needs a variable that is visible already; a declaration has no such condition.
      for (const std::string& v : p.decl) {
        if (!IsDeclared(v)) return Fail(line, "undefined variable \"" + v + "\"");
      }
    }
    auto cmds = ParseCommands(tokens, i, tokens.size(), line, 0);
    if (!cmds) return std::unexpected(cmds.error());
    p.cmds = std::move(*cmds);
    // An empty pipeline passes just where the caller allows it.
    if (p.cmds.empty() && !(mayBeEmpty && p.decl.empty())) {
      return Fail(line, "missing value for " + what);
    }
    // New variables become visible after the commands are parsed, so in {{$x := $x}} the right
    // side means an outer $x, or is an error when there is none. Removing them is up to the
    // enclosing list or control structure.
    if (!p.assign) {
      for (const std::string& v : p.decl) vars_.push_back(v);
    }
    return p;
  }

  // Reads commands from `i` up to `end` and leaves `i` at `end` on success. The result is empty
  // just when there were no tokens. Pipes inside parentheses are not seen here, because
  // ParseOperand consumes the whole group.
  std::expected<std::vector<Command>, Error> ParseCommands(Tokens tokens, std::size_t& i,
                                                           std::size_t end, int line, int depth) {
    std::vector<Command> cmds;
    if (i == end) return cmds;
    while (true) {
      Command cmd;
      while (i < end && tokens[i].type != Token::Type::kPipe) {
        auto op = ParseOperand(tokens, i, end, line, depth);
        if (!op) return std::unexpected(op.error());
        cmd.args.push_back(std::move(*op));
      }
      // Catches a pipe at the start, two in a row and one at the end, where the step over the "|"
      // has brought `i` to `end`.
      if (cmd.args.empty()) return Fail(line, "missing command in pipeline");
      // A value piped into a later command becomes its last argument, so the command must be
      // something that takes arguments (at run time it still may not).
      if (!cmds.empty() && IsLiteral(cmd.args[0])) {
        return Fail(line,
                    "non executable command in pipeline stage " + std::to_string(cmds.size() + 1));
      }
      cmds.push_back(std::move(cmd));
      if (i == end) return cmds;
      ++i;  // the "|"
    }
  }

  // A word that evaluates to itself: a constant, nil or a bare dot.
  static bool IsLiteral(const Operand& op) {
    switch (op.kind) {
      case Operand::Kind::kConst:
      case Operand::Kind::kNil:
      case Operand::Kind::kUnsupportedNumber:
        return true;
      case Operand::Kind::kDot:
        // .a.b has the same kind as the bare dot and differs by its fields, so it may stand after
        // a pipe.
        return op.fields.empty();
      default:
        return false;
    }
  }

  // Takes one operand and moves `i` past it; the caller makes sure that `i` is below `end`.
  std::expected<Operand, Error> ParseOperand(Tokens tokens, std::size_t& i, std::size_t end,
                                             int line, int depth) {
    const Token& t = tokens[i++];
    Operand op;
    const int tokLine = t.line;
    switch (t.type) {
      case Token::Type::kDot:
        op.kind = Operand::Kind::kDot;
        break;
      case Token::Type::kField:
        op.kind = Operand::Kind::kDot;
        op.fields = t.fields;
        break;
      case Token::Type::kVariable:
        if (!IsDeclared(t.text)) return Fail(tokLine, "undefined variable \"" + t.text + "\"");
        op.kind = Operand::Kind::kVariable;
        op.text = t.text;
        op.fields = t.fields;
        break;
      case Token::Type::kConst:
        op.kind = Operand::Kind::kConst;
        op.text = t.text;
        op.constant = t.value;
        break;
      case Token::Type::kNil:
        op.kind = Operand::Kind::kNil;
        op.text = t.text;
        break;
      case Token::Type::kUnsupportedNumber:
        op.kind = Operand::Kind::kUnsupportedNumber;
        op.text = t.text;
        break;
      case Token::Type::kIdent: {
        // Looked up while parsing, so an unknown name fails even in a branch that would not run.
        auto f = FuncNamed(t.text);
        if (!f) return Fail(tokLine, "function \"" + t.text + "\" not defined");
        op.kind = Operand::Kind::kFunc;
        op.func = *f;
        break;
      }
      case Token::Type::kLParen: {
        if (depth >= kMaxNesting) return Fail(tokLine, "parentheses nested too deeply");
        // Finds the matching parenthesis by counting: in (a (b) c) the count goes 1, 2, 1, 0 and
        // stops at the last one. The inside is then parsed with that position as its end. It goes
        // straight to ParseCommands, so a declaration in parentheses is refused.
        int open = 1;
        std::size_t close = i;
        for (; close < end; ++close) {
          if (tokens[close].type == Token::Type::kLParen) ++open;
          if (tokens[close].type == Token::Type::kRParen && --open == 0) break;
        }
        if (close == end) return Fail(tokLine, "unclosed left paren");
        auto pipe = std::make_shared<Pipeline>();
        pipe->line = tokLine;
        auto cmds = ParseCommands(tokens, i, close, line, depth + 1);
        if (!cmds) return std::unexpected(cmds.error());
        if (cmds->empty()) return Fail(tokLine, "missing value in parentheses");
        pipe->cmds = std::move(*cmds);
        i = close + 1;
        op.kind = Operand::Kind::kPipe;
        op.pipe = std::move(pipe);
        break;
      }
      case Token::Type::kRParen:
        return Fail(tokLine, "unexpected right paren");
      default:
        return Fail(tokLine, "unexpected token in operand");
    }
    // Fields right after a function or a parenthesized pipeline look into its value.
    if (i < end && tokens[i].type == Token::Type::kField && !tokens[i].spaceBefore) {
      if (op.kind != Operand::Kind::kFunc && op.kind != Operand::Kind::kPipe) {
        return Fail(tokLine, "unexpected . after term \"" +
                                 (t.type == Token::Type::kDot ? "." : t.text) + "\"");
      }
      op.fields = tokens[i++].fields;
    }
    // Operands must be apart, so print(1) and "a""b" fail. A pipe may follow directly, and a stray
    // right parenthesis is let through to get its own message on the next call.
    if (i < end && !tokens[i].spaceBefore && tokens[i].type != Token::Type::kPipe &&
        tokens[i].type != Token::Type::kRParen) {
      return Fail(tokLine, "missing space between operands");
    }
    return op;
  }

  // A reference, so the caller's string has to outlive the parser.
  const std::string& path_;
  std::string_view text_;
  std::vector<Item> items_;
  // Index of the next unread item, shared by all levels of ParseList; it moves forward only.
  std::size_t next_ = 0;
  std::vector<std::shared_ptr<Definition>> defs_;
  // The definition whose body is being read. Its counters hand out the slots for texts, prints and
  // calls.
  Definition* current_ = nullptr;
  // Names visible at this point, innermost last, with "$" at the bottom.
  std::vector<std::string> vars_;
  // Ranges open around the current position within the current definition.
  int rangeDepth_ = 0;
  // Control structures and definitions open around the current position, counted across
  // definitions; parentheses are counted separately.
  int depth_ = 0;
};

}  // namespace

// Each file gets a fresh parser, so a name defined twice is noticed within one file and not across
// files.
std::expected<std::vector<std::shared_ptr<Definition>>, Error> ParseFile(const std::string& path,
                                                                         std::string_view text) {
  return FileParser(path, text).Run();
}

}  // namespace tmpl::detail
