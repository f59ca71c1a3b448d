#include "html/lex.h"

#include <charconv>
#include <cstdlib>

#include "html/chars.h"
#include "html/utf8.h"

namespace html::detail {
namespace {

// Every byte from 0x80 up counts as part of a name, so a UTF-8 letter such as é stays in one piece
// without being decoded.
bool isAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

class ActionLexer {
 public:
  ActionLexer(std::string_view s, std::size_t pos, int line) : s_(s), pos_(pos), line_(line) {}

  std::expected<LexedAction, LexError> Run() {
    LexedAction a;
    pos_ += 2;
    if (pos_ + 1 < s_.size() && s_[pos_] == '-' && chars::IsActionSpace(s_[pos_ + 1])) {
      a.trimLeft = true;
      ++pos_;
    }
    if (const std::size_t body = skipSpaceFrom(pos_); s_.substr(body, 2) == "/*") {
      return comment(a, body);
    }
    bool space = true;
    while (true) {
      const std::size_t before = pos_;
      skipSpace();
      space = space || pos_ != before;
      if (pos_ >= s_.size()) return fail("unclosed action");
      if (space && s_.substr(pos_, 3) == "-}}" && pos_ > 0 && chars::IsActionSpace(s_[pos_ - 1])) {
        a.trimRight = true;
        return finish(a, pos_ + 3);
      }
      if (s_.substr(pos_, 2) == "}}") return finish(a, pos_ + 2);
      auto tok = next(space);
      if (!tok) return std::unexpected(tok.error());
      a.tokens.push_back(std::move(*tok));
      space = false;
    }
  }

 private:
  std::expected<LexedAction, LexError> finish(LexedAction& a, std::size_t end) {
    a.end = end;
    a.endLine = line_;
    return std::move(a);
  }

  std::expected<LexedAction, LexError> comment(LexedAction& a, std::size_t body) {
    advanceTo(body);
    const std::size_t close = s_.find("*/", pos_ + 2);
    if (close == std::string_view::npos) return fail("unclosed comment");
    advanceTo(close + 2);
    a.comment = true;
    if (s_.substr(pos_, 2) == "}}") return finish(a, pos_ + 2);
    const std::size_t after = skipSpaceFrom(pos_);
    if (after > pos_ && s_.substr(after, 3) == "-}}") {
      advanceTo(after);
      a.trimRight = true;
      return finish(a, pos_ + 3);
    }
    return fail("comment ends before closing delimiter");
  }

  std::unexpected<LexError> fail(std::string message) const {
    return std::unexpected(LexError{line_, std::move(message)});
  }

  std::size_t skipSpaceFrom(std::size_t i) const {
    while (i < s_.size() && chars::IsActionSpace(s_[i])) ++i;
    return i;
  }
  void advanceTo(std::size_t i) {
    for (; pos_ < i; ++pos_) {
      if (s_[pos_] == '\n') ++line_;
    }
  }
  void skipSpace() { advanceTo(skipSpaceFrom(pos_)); }

  std::vector<std::string> fieldChain() {
    std::vector<std::string> fields;
    while (pos_ + 1 < s_.size() && s_[pos_] == '.' && isAlnum(s_[pos_ + 1]) &&
           !chars::IsAsciiDigit(s_[pos_ + 1])) {
      std::size_t e = pos_ + 1;
      while (e < s_.size() && isAlnum(s_[e])) ++e;
      fields.emplace_back(s_.substr(pos_ + 1, e - pos_ - 1));
      pos_ = e;
    }
    return fields;
  }

  Token make(Token::Type type, bool space) { return Token{type, line_, space, {}, {}, {}}; }

  std::expected<Token, LexError> next(bool space) {
    const char c = s_[pos_];
    switch (c) {
      case '(':
        ++pos_;
        return make(Token::Type::kLParen, space);
      case ')':
        ++pos_;
        return make(Token::Type::kRParen, space);
      case '|':
        ++pos_;
        return make(Token::Type::kPipe, space);
      case ',':
        ++pos_;
        return make(Token::Type::kComma, space);
      case '=':
        ++pos_;
        return make(Token::Type::kAssign, space);
      case ':':
        if (s_.substr(pos_, 2) != ":=") return fail("expected :=");
        pos_ += 2;
        return make(Token::Type::kDeclare, space);
      case '"':
        return quoted(space);
      case '`':
        return raw(space);
      case '\'':
        return character(space);
      case '$': {
        Token t = make(Token::Type::kVariable, space);
        std::size_t e = pos_ + 1;
        while (e < s_.size() && isAlnum(s_[e])) ++e;
        t.text = std::string(s_.substr(pos_, e - pos_));
        pos_ = e;
        t.fields = fieldChain();
        return t;
      }
      case '.': {
        if (pos_ + 1 < s_.size() && chars::IsAsciiDigit(s_[pos_ + 1])) return number(space);
        Token t = make(Token::Type::kField, space);
        t.fields = fieldChain();
        if (t.fields.empty()) {
          ++pos_;
          t.type = Token::Type::kDot;
          if (pos_ < s_.size() && isAlnum(s_[pos_])) return fail("bad character after '.'");
        }
        return t;
      }
      default:
        break;
    }
    if (chars::IsAsciiDigit(c) || ((c == '-' || c == '+') && pos_ + 1 < s_.size() &&
                                   (chars::IsAsciiDigit(s_[pos_ + 1]) || s_[pos_ + 1] == '.'))) {
      return number(space);
    }
    if (isAlnum(c)) {
      std::size_t e = pos_;
      while (e < s_.size() && isAlnum(s_[e])) ++e;
      Token t = make(Token::Type::kIdent, space);
      t.text = std::string(s_.substr(pos_, e - pos_));
      pos_ = e;
      if (t.text == "true" || t.text == "false") {
        t.type = Token::Type::kConst;
        t.value = Value(t.text == "true");
      } else if (t.text == "nil") {
        t.type = Token::Type::kConst;
      }
      return t;
    }
    return fail(std::string("unexpected character '") + c + "' in action");
  }

  std::expected<Token, LexError> number(bool space) {
    std::size_t e = pos_;
    while (e < s_.size() && (isAlnum(s_[e]) || s_[e] == '.' ||
                             ((s_[e] == '+' || s_[e] == '-') &&
                              (e == pos_ || s_[e - 1] == 'e' || s_[e - 1] == 'E')))) {
      ++e;
    }
    std::string text;
    for (char ch : s_.substr(pos_, e - pos_)) {
      if (ch != '_') text += ch;
    }
    const std::string_view literal = s_.substr(pos_, e - pos_);
    pos_ = e;
    Token t = make(Token::Type::kConst, space);
    std::string_view digits = text;
    const bool negative = !digits.empty() && digits[0] == '-';
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
    int base = 10;
    if (digits.size() > 2 && digits[0] == '0') {
      const char p = static_cast<char>(digits[1] | 0x20);
      base = p == 'x' ? 16 : p == 'o' ? 8 : p == 'b' ? 2 : 10;
      if (base != 10) digits.remove_prefix(2);
    }
    std::uint64_t magnitude = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    if (ec == std::errc() && ptr == digits.data() + digits.size() && !digits.empty()) {
      const std::uint64_t limit =
          negative ? (std::uint64_t{1} << 63) : (std::uint64_t{1} << 63) - 1;
      if (magnitude > limit) return fail("integer out of range: " + std::string(literal));
      t.value = Value(negative ? static_cast<std::int64_t>(0 - magnitude)
                               : static_cast<std::int64_t>(magnitude));
      return t;
    }
    if (base == 10) {
      double d = 0;
      auto [dptr, dec] =
          std::from_chars(text.data() + (text[0] == '+' ? 1 : 0), text.data() + text.size(), d);
      if (dec == std::errc() && dptr == text.data() + text.size()) {
        t.value = Value(d);
        return t;
      }
    }
    return fail("bad number syntax: " + std::string(literal));
  }

  // One escape sequence after a backslash at s_[pos_]; appends its UTF-8 to out.
  std::expected<void, LexError> escape(char quote, std::string& out) {
    ++pos_;
    if (pos_ >= s_.size()) return fail("unterminated quoted string");
    const char c = s_[pos_++];
    switch (c) {
      case 'a':
        out += '\a';
        return {};
      case 'b':
        out += '\b';
        return {};
      case 'f':
        out += '\f';
        return {};
      case 'n':
        out += '\n';
        return {};
      case 'r':
        out += '\r';
        return {};
      case 't':
        out += '\t';
        return {};
      case 'v':
        out += '\v';
        return {};
      case '\\':
        out += '\\';
        return {};
      default:
        break;
    }
    if (c == quote) {
      out += c;
      return {};
    }
    int digits = 0;
    int radix = 16;
    if (c == 'x') {
      digits = 2;
    } else if (c == 'u') {
      digits = 4;
    } else if (c == 'U') {
      digits = 8;
    } else if (c >= '0' && c <= '7') {
      digits = 2;
      radix = 8;
      --pos_;
      ++digits;
    } else {
      return fail(std::string("unknown escape sequence \\") + c);
    }
    std::uint32_t v = 0;
    for (int k = 0; k < digits; ++k) {
      const int d = pos_ < s_.size() ? chars::HexValue(s_[pos_]) : -1;
      if (d < 0 || d >= radix) return fail("bad escape sequence");
      v = v * static_cast<std::uint32_t>(radix) + static_cast<std::uint32_t>(d);
      ++pos_;
    }
    if (c == 'x' || radix == 8) {
      if (v > 255) return fail("octal escape value > 255");
      out += static_cast<char>(v);
    } else {
      if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return fail("invalid Unicode escape");
      utf8::Append(v, out);
    }
    return {};
  }

  std::expected<Token, LexError> quoted(bool space) {
    Token t = make(Token::Type::kConst, space);
    std::string text;
    ++pos_;
    while (true) {
      if (pos_ >= s_.size() || s_[pos_] == '\n') return fail("unterminated quoted string");
      const char c = s_[pos_];
      if (c == '"') break;
      if (c == '\\') {
        if (auto r = escape('"', text); !r) return std::unexpected(r.error());
        continue;
      }
      text += c;
      ++pos_;
    }
    ++pos_;
    t.value = Value(std::move(text));
    return t;
  }

  std::expected<Token, LexError> raw(bool space) {
    Token t = make(Token::Type::kConst, space);
    const std::size_t close = s_.find('`', pos_ + 1);
    if (close == std::string_view::npos) return fail("unterminated raw quoted string");
    t.value = Value(std::string(s_.substr(pos_ + 1, close - pos_ - 1)));
    advanceTo(close + 1);
    return t;
  }

  std::expected<Token, LexError> character(bool space) {
    Token t = make(Token::Type::kConst, space);
    ++pos_;
    std::string text;
    if (pos_ < s_.size() && s_[pos_] == '\\') {
      if (auto r = escape('\'', text); !r) return std::unexpected(r.error());
    } else if (pos_ < s_.size() && s_[pos_] != '\'' && s_[pos_] != '\n') {
      const std::size_t len =
          static_cast<unsigned char>(s_[pos_]) < 0x80 ? 1 : utf8::DecodeAt(s_, pos_).len;
      text = std::string(s_.substr(pos_, len));
      pos_ += len;
    }
    if (text.empty() || pos_ >= s_.size() || s_[pos_] != '\'') {
      return fail("malformed character constant");
    }
    ++pos_;
    char32_t cp = static_cast<unsigned char>(text[0]);
    if (cp >= 0x80) cp = text.size() == 1 ? cp : utf8::DecodeAt(text, 0).cp;
    t.value = Value(static_cast<std::int64_t>(cp));
    return t;
  }

  // A view, so the source must outlive the lexer; the tokens hold their own copies of text and
  // field names.
  std::string_view s_;
  std::size_t pos_;
  int line_;
};

}  // namespace

// The index must point at the opening braces, since two characters are skipped unchecked, and the
// line must be the one they stand on. The end and end line in the result let a caller carry on
// behind the action.
std::expected<LexedAction, LexError> LexAction(std::string_view s, std::size_t open, int line) {
  return ActionLexer(s, open, line).Run();
}

}  // namespace html::detail
