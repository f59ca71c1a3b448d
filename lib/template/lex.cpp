/*
 * Turns the text of one action into typed tokens, decoding literals to values on the way. A lexer
 * object moves a byte offset and a line number forward: it settles the left trim marker, then a
 * comment if there is one, then loops over spaces, closing delimiter and tokens. Numbers take two
 * steps, a lenient scan that finds where the literal ends and a strict conversion that tries
 * integer before float. Quoted literals are likewise delimited first and unescaped afterwards,
 * character by character. The first error ends the action and carries the line reached.
 */
#include "template/internal/lex.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>

#include "template/chars.h"
#include "template/utf8.h"

namespace tmpl::detail {
namespace {

// Bytes from 0x80 up count as letters, so a name in UTF-8 stays whole without being decoded. The
// cast matters: where char is signed, such bytes are negative and would fail the comparison.
bool isAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// A literal in double quotes for messages, as Go's %q writes plain ASCII.
std::string goQuoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

// Go's underscoreOK: a '_' in a number only between digits, or after a base prefix.
bool underscoreOk(std::string_view s) {
  char saw = '^';  // ^ the start, 0 a digit or base prefix, _ an underscore, ! anything else
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  bool hex = false;
  std::size_t i = 0;
  if (s.size() >= 2 && s[0] == '0') {
    const char p = chars::AsciiLower(s[1]);
    if (p == 'b' || p == 'o' || p == 'x') {
      i = 2;
      // The prefix counts as a digit, so 0x_1 passes while _1 fails.
      saw = '0';
      hex = p == 'x';
    }
  }
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (chars::IsAsciiDigit(c) || (hex && chars::HexValue(c) >= 0)) {
      saw = '0';
    } else if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
    } else {
      // An underscore must have a digit after it too: 1_.5 fails here.
      if (saw == '_') return false;
      saw = '!';
    }
  }
  // An underscore at the very end, as in 1_, is still pending at this point.
  return saw != '_';
}

// strconv.ParseUint(s, 0, 64): prefixes 0b, 0o and 0x, a leading 0 for octal, '_' between digits.
std::optional<std::uint64_t> parseUnsigned(std::string_view s) {
  if (s.empty()) return std::nullopt;
  const std::string_view whole = s;
  unsigned base = 10;
  if (s[0] == '0') {
    // A prefix needs at least one character behind it, so 0x alone falls to base 8 and is refused
    // at the x. A lone 0 leaves the loop nothing to read and gives 0.
    const char p = s.size() >= 3 ? chars::AsciiLower(s[1]) : '\0';
    base = p == 'b' ? 2 : p == 'x' ? 16 : 8;
    s.remove_prefix(p == 'b' || p == 'o' || p == 'x' ? 2 : 1);
  }
  std::uint64_t n = 0;
  bool underscores = false;
  for (const char c : s) {
    if (c == '_') {
      underscores = true;
      continue;
    }
    const int d = chars::HexValue(c);
    if (d < 0 || static_cast<unsigned>(d) >= base) return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(d);
    // Tests whether n * base + digit would pass the maximum without computing it, since the
    // unsigned product would wrap silently.
    if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / base) return std::nullopt;
    n = n * base + digit;
  }
  // The check gets the whole literal, because the prefix is what permits an underscore right after
  // it.
  if (underscores && !underscoreOk(whole)) return std::nullopt;
  return n;
}

// strconv.ParseInt(s, 0, 64).
std::optional<std::int64_t> parseSigned(std::string_view s) {
  const bool negative = !s.empty() && s[0] == '-';
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  const auto magnitude = parseUnsigned(s);
  // 2^63 is one more than the largest int64 but is the magnitude of the smallest:
  // -9223372036854775808 passes, and the same digits without the minus do not.
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;
  if (!magnitude || *magnitude > kLimit || (!negative && *magnitude == kLimit)) {
    return std::nullopt;
  }
  // Negating while still unsigned avoids signed overflow: 0 - 2^63 is 2^63 again modulo 2^64, and
  // the cast turns it into the smallest int64.
  return negative ? static_cast<std::int64_t>(0 - *magnitude)
                  : static_cast<std::int64_t>(*magnitude);
}

// Whether a number too far from 1 for a double is too small (Go reads it as zero) rather than
// too large (an error): its decimal (or, for hex, binary) magnitude from the position of the
// first significant digit and the exponent.
bool isTiny(std::string_view digits, bool hex) {
  const std::size_t e = digits.find_first_of(hex ? "pP" : "eE");
  const std::string_view mantissa = digits.substr(0, e);
  long long exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view text = digits.substr(e + 1);
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
    // from_chars leaves the exponent unwritten when it overflows; a very large one in its place
    // still gives the sum below the right sign.
    if (std::from_chars(text.data(), text.data() + text.size(), exponent).ec != std::errc()) {
      exponent = std::numeric_limits<int>::max();
    }
    if (negative) exponent = -exponent;
  }
  const auto point = static_cast<long long>(std::min(mantissa.find('.'), mantissa.size()));
  const auto first = static_cast<long long>(mantissa.find_first_not_of("0."));
  // Counts places from the first significant digit to the point: 12.5 gives 2, and 0.001e-400 has
  // point 1 and first 4, so -2, which with the exponent makes -402 and is tiny. 1e999 gives 1 +
  // 999 and is not. A hex digit is worth four binary places.
  const long long magnitude = first < point ? point - first : point - first + 1;
  return magnitude * (hex ? 4 : 1) + exponent < 0;
}

// strconv.ParseFloat(s, 64): decimal, or hex with a mandatory p exponent; '_' between digits;
// too large a magnitude fails, too small a one is zero.
std::optional<double> parseFloat(std::string_view s) {
  if (s.find('_') != std::string_view::npos && !underscoreOk(s)) return std::nullopt;
  // from_chars takes neither underscores nor a leading plus nor the 0x prefix, so all of them are
  // stripped before it runs.
  std::string plain;
  for (const char c : s) {
    if (c != '_') plain += c;
  }
  std::string_view v = plain;
  const bool negative = !v.empty() && v[0] == '-';
  if (!v.empty() && (v[0] == '+' || v[0] == '-')) v.remove_prefix(1);
  const bool hex = v.size() >= 2 && v[0] == '0' && chars::AsciiLower(v[1]) == 'x';
  if (hex) {
    v.remove_prefix(2);
    if (v.find_first_of("pP") == std::string_view::npos) return std::nullopt;
  }
  // Without this test from_chars would also accept inf, nan and a second minus sign.
  if (v.empty() || !(chars::HexValue(v[0]) >= 0 || v[0] == '.')) return std::nullopt;
  double d = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), d,
                                         hex ? std::chars_format::hex : std::chars_format::general);
  if (end != v.data() + v.size()) return std::nullopt;
  // Overflow and underflow come back as the same error code, so the text has to tell them apart:
  // 1e-400 becomes 0 and 1e400 fails.
  if (ec == std::errc::result_out_of_range) {
    if (!isTiny(v, hex)) return std::nullopt;
    d = 0;
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  return negative ? -d : d;
}

// What a number literal means, decided as Go's parser decides it: an integer if it reads as
// one, else a float if it is written as one; a complex number or an integer that fits only
// uint64 is left unsupported (nullopt); anything else is an error.
std::expected<std::optional<Value>, std::string> numberValue(std::string_view text) {
  if (text.back() == 'i' && parseFloat(text.substr(0, text.size() - 1))) return std::nullopt;
  // Integers are tried first, so 0x1E is 30 before its E could pass for an exponent in the test
  // further down.
  if (const auto i = parseSigned(text)) return Value(*i);
  // From 2^63 to 2^64 - 1 the literal is well formed but has no int64 value.
  if (parseUnsigned(text)) return std::nullopt;
  if (const auto f = parseFloat(text)) {
    // Digits such as 99999999999999999999 fit no integer here but do read as a double. Accepting
    // them would round silently, so a float has to show a point or an exponent.
    if (text.find_first_of(".eEpP") == std::string_view::npos) {
      return std::unexpected("integer overflow: " + goQuoted(text));
    }
    return Value(*f);
  }
  return std::unexpected("illegal number syntax: " + goQuoted(text));
}

// One character of a quoted literal, as Go's strconv.UnquoteChar reads it.
struct Unquoted {
  char32_t value;
  bool isByte;  // \x and octal escapes stand for a byte, not a code point
  std::size_t length;
};

// Reads from the front of `s`, which must not be empty, and reports the bytes used so that the
// caller can step on. The bare quote character is refused, and an escaped quote is accepted just
// when it is the literal's own delimiter.
std::expected<Unquoted, std::string> unquoteChar(std::string_view s, char quote) {
  const char c = s[0];
  if (c == quote) return std::unexpected(std::string("invalid syntax"));
  if (static_cast<unsigned char>(c) >= 0x80) {
    const utf8::Decoded d = utf8::DecodeAt(s, 0);
    return Unquoted{d.cp, false, d.len};
  }
  if (c != '\\') return Unquoted{static_cast<unsigned char>(c), true, 1};
  if (s.size() < 2) return std::unexpected(std::string("invalid syntax"));
  const char e = s[1];
  switch (e) {
    case 'a':
      return Unquoted{'\a', true, 2};
    case 'b':
      return Unquoted{'\b', true, 2};
    case 'f':
      return Unquoted{'\f', true, 2};
    case 'n':
      return Unquoted{'\n', true, 2};
    case 'r':
      return Unquoted{'\r', true, 2};
    case 't':
      return Unquoted{'\t', true, 2};
    case 'v':
      return Unquoted{'\v', true, 2};
    case '\\':
      return Unquoted{'\\', true, 2};
    case '\'':
    case '"':
      if (e != quote) return std::unexpected(std::string("unknown escape sequence \\") + e);
      return Unquoted{static_cast<char32_t>(e), true, 2};
    default:
      break;
  }
  const bool octal = e >= '0' && e <= '7';
  const std::size_t digits = e == 'x' ? 2 : e == 'u' ? 4 : e == 'U' ? 8 : octal ? 3 : 0;
  if (digits == 0) return std::unexpected(std::string("unknown escape sequence \\") + e);
  // An octal escape has no letter, so its digits begin right after the backslash.
  const std::size_t first = octal ? 1 : 2;
  if (s.size() < first + digits) return std::unexpected(std::string("bad escape sequence"));
  char32_t v = 0;
  for (std::size_t k = first; k < first + digits; ++k) {
    const int d = chars::HexValue(s[k]);
    if (d < 0 || (octal && d > 7)) return std::unexpected(std::string("bad escape sequence"));
    // Eight hex digits just fill 32 bits, so `v` cannot wrap before the range checks below.
    v = v * (octal ? 8 : 16) + static_cast<char32_t>(d);
  }
  // Three octal digits reach 511 but a byte ends at 255: \400 is 256 and fails.
  if (octal && v > 255) return std::unexpected(std::string("octal escape value > 255"));
  if ((e == 'u' || e == 'U') && (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))) {
    return std::unexpected(std::string("invalid Unicode escape"));
  }
  return Unquoted{v, e == 'x' || octal, first + digits};
}

// Good for one Run. pos_ may be moved directly over bytes that hold no newline; spaces, comments
// and raw strings can hold one, so they go through AdvanceTo, which keeps line_ right.
class ActionLexer {
 public:
  ActionLexer(std::string_view s, std::size_t pos, int line) : s_(s), pos_(pos), line_(line) {}

  std::expected<LexedAction, LexError> Run() {
    LexedAction a;
    pos_ += 2;
    // The minus is a trim marker when a space follows it; {{-3}} holds the number -3. The space is
    // left unread so that {{- -}} still has one in front of its closing marker.
    if (pos_ + 1 < s_.size() && s_[pos_] == '-' && chars::IsActionSpace(s_[pos_ + 1])) {
      a.trimLeft = true;
      ++pos_;
    }
    if (const std::size_t body = SkipSpaceFrom(pos_); s_.substr(body, 2) == "/*") {
      return Comment(a, body);
    }
    // Whether the next token has space before it, which the parser needs to tell (f).a from (f)
    // .a. The start of the action counts as space.
    bool space = true;
    while (true) {
      const std::size_t before = pos_;
      SkipSpace();
      space = space || pos_ != before;
      if (pos_ >= s_.size()) return Fail("unclosed action");
      // The flag alone is not enough, because it starts out true: in {{-}} the byte before the
      // minus is a brace, so that is no trim marker.
      if (space && s_.substr(pos_, 3) == "-}}" && pos_ > 0 && chars::IsActionSpace(s_[pos_ - 1])) {
        a.trimRight = true;
        return Finish(a, pos_ + 3);
      }
      if (s_.substr(pos_, 2) == "}}") return Finish(a, pos_ + 2);
      auto tok = Next(space);
      if (!tok) return std::unexpected(tok.error());
      a.tokens.push_back(std::move(*tok));
      space = false;
    }
  }

 private:
  std::expected<LexedAction, LexError> Finish(LexedAction& a, std::size_t end) {
    a.end = end;
    a.endLine = line_;
    return std::move(a);
  }

  std::expected<LexedAction, LexError> Comment(LexedAction& a, std::size_t body) {
    AdvanceTo(body);
    const std::size_t close = s_.find("*/", pos_ + 2);
    if (close == std::string_view::npos) return Fail("unclosed comment");
    AdvanceTo(close + 2);
    a.comment = true;
    if (s_.substr(pos_, 2) == "}}") return Finish(a, pos_ + 2);
    const std::size_t after = SkipSpaceFrom(pos_);
    if (after > pos_ && s_.substr(after, 3) == "-}}") {
      AdvanceTo(after);
      a.trimRight = true;
      return Finish(a, pos_ + 3);
    }
    return Fail("comment ends before closing delimiter");
  }

  std::unexpected<LexError> Fail(std::string message) const {
    return std::unexpected(LexError{line_, std::move(message)});
  }

  std::size_t SkipSpaceFrom(std::size_t i) const {
    while (i < s_.size() && chars::IsActionSpace(s_[i])) ++i;
    return i;
  }
  void AdvanceTo(std::size_t i) {
    for (; pos_ < i; ++pos_) {
      if (s_[pos_] == '\n') ++line_;
    }
  }
  void SkipSpace() { AdvanceTo(SkipSpaceFrom(pos_)); }

  // Reads .a.b as a and b, stopping at a dot without a name behind it; a digit after the dot is
  // left to be read as a number. When the result is empty, pos_ has not moved.
  std::vector<std::string> FieldChain() {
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

  Token Make(Token::Type type, bool space) { return Token{type, line_, space, {}, {}, {}}; }

  // Expects pos_ at a byte that is neither space nor the start of }}, as Run has made sure. The
  // first byte picks the kind of token, and the token carries the line it starts on.
  std::expected<Token, LexError> Next(bool space) {
    const char c = s_[pos_];
    switch (c) {
      case '(':
        ++pos_;
        return Make(Token::Type::kLParen, space);
      case ')':
        ++pos_;
        return Make(Token::Type::kRParen, space);
      case '|':
        ++pos_;
        return Make(Token::Type::kPipe, space);
      case ',':
        ++pos_;
        return Make(Token::Type::kComma, space);
      case '=':
        ++pos_;
        return Make(Token::Type::kAssign, space);
      case ':':
        if (s_.substr(pos_, 2) != ":=") return Fail("expected :=");
        pos_ += 2;
        return Make(Token::Type::kDeclare, space);
      case '"':
        return Quoted(space);
      case '`':
        return Raw(space);
      case '\'':
        return Character(space);
      case '$': {
        Token t = Make(Token::Type::kVariable, space);
        std::size_t e = pos_ + 1;
        while (e < s_.size() && isAlnum(s_[e])) ++e;
        // The sign stays in the name, so a bare $ is the name "$" and $x is "$x", the form in
        // which the parser keeps its variables.
        t.text = std::string(s_.substr(pos_, e - pos_));
        pos_ = e;
        t.fields = FieldChain();
        return t;
      }
      case '.': {
        if (pos_ + 1 < s_.size() && chars::IsAsciiDigit(s_[pos_ + 1])) return Number(space);
        Token t = Make(Token::Type::kField, space);
        t.fields = FieldChain();
        if (t.fields.empty()) {
          ++pos_;
          t.type = Token::Type::kDot;
          if (pos_ < s_.size() && isAlnum(s_[pos_])) return Fail("bad character after '.'");
        }
        return t;
      }
      default:
        break;
    }
    // Digits are tested ahead of names because isAlnum accepts them as well. A sign belongs to a
    // number when a digit or a point follows it.
    if (chars::IsAsciiDigit(c) || ((c == '-' || c == '+') && pos_ + 1 < s_.size() &&
                                   (chars::IsAsciiDigit(s_[pos_ + 1]) || s_[pos_ + 1] == '.'))) {
      return Number(space);
    }
    if (isAlnum(c)) {
      std::size_t e = pos_;
      while (e < s_.size() && isAlnum(s_[e])) ++e;
      Token t = Make(Token::Type::kIdent, space);
      t.text = std::string(s_.substr(pos_, e - pos_));
      pos_ = e;
      if (t.text == "true" || t.text == "false") {
        t.type = Token::Type::kConst;
        t.value = Value(t.text == "true");
      } else if (t.text == "nil") {
        t.type = Token::Type::kNil;
      }
      return t;
    }
    return Fail(std::string("unexpected character '") + c + "' in action");
  }

  bool Accept(std::string_view valid) {
    if (pos_ < s_.size() && valid.find(s_[pos_]) != std::string_view::npos) {
      ++pos_;
      return true;
    }
    return false;
  }
  void AcceptRun(std::string_view valid) {
    while (Accept(valid)) {
    }
  }

  // Scans a number as leniently as Go's lexer: what it means is decided after. False when a
  // letter or digit follows it, which is taken into the bad literal.
  bool ScanNumber() {
    static constexpr std::string_view kDecimal = "0123456789_";
    static constexpr std::string_view kHex = "0123456789abcdefABCDEF_";
    Accept("+-");
    std::string_view digits = kDecimal;
    if (Accept("0")) {
      if (Accept("xX")) {
        digits = kHex;
      } else if (Accept("oO")) {
        digits = "01234567_";
      } else if (Accept("bB")) {
        digits = "01_";
      }
    }
    AcceptRun(digits);
    if (Accept(".")) AcceptRun(digits);
    // In hex, e is a digit and p starts the exponent: 0x1e3 is one integer, while 0x1p4 is 16.
    // Octal and binary literals take no exponent.
    if ((digits == kDecimal && Accept("eE")) || (digits == kHex && Accept("pP"))) {
      Accept("+-");
      AcceptRun(kDecimal);
    }
    Accept("i");
    if (pos_ < s_.size() && isAlnum(s_[pos_])) {
      // Taking a whole UTF-8 character keeps the literal quoted in the error from ending in half
      // of one.
      pos_ += static_cast<unsigned char>(s_[pos_]) < 0x80 ? 1 : utf8::DecodeAt(s_, pos_).len;
      return false;
    }
    return true;
  }

  std::expected<Token, LexError> Number(bool space) {
    const std::size_t start = pos_;
    bool ok = ScanNumber();
    // A sign directly after a number starts an imaginary part, so 1+2 without the i is an error
    // and not two operands.
    const bool complex = ok && pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-');
    if (complex) ok = ScanNumber() && s_[pos_ - 1] == 'i';  // 1+2i
    // Unsupported is the starting type. It stays for a complex number and for an empty result of
    // numberValue; a usable value turns it into kConst.
    Token t = Make(Token::Type::kUnsupportedNumber, space);
    t.text = std::string(s_.substr(start, pos_ - start));
    if (!ok) return Fail("bad number syntax: " + goQuoted(t.text));
    if (complex) return t;
    auto value = numberValue(t.text);
    if (!value) return Fail(value.error());
    if (*value) {
      t.type = Token::Type::kConst;
      t.value = std::move(**value);
    }
    return t;
  }

  // Scans a quoted literal up to its closing quote, a backslash taking the character after it.
  std::expected<std::string_view, LexError> ScanQuoted(char quote, std::string_view unterminated) {
    // The view returned keeps both quotes. A newline is an error even after a backslash, so line_
    // needs no update here. Whether an escape is valid is left to unquoteChar.
    const std::size_t start = pos_++;
    while (true) {
      if (pos_ >= s_.size() || s_[pos_] == '\n') return Fail(std::string(unterminated));
      const char c = s_[pos_++];
      if (c == quote) return s_.substr(start, pos_ - start);
      if (c == '\\') {
        if (pos_ >= s_.size() || s_[pos_] == '\n') return Fail(std::string(unterminated));
        ++pos_;
      }
    }
  }

  std::expected<Token, LexError> Quoted(bool space) {
    auto literal = ScanQuoted('"', "unterminated quoted string");
    if (!literal) return std::unexpected(literal.error());
    std::string text;
    for (std::string_view rest = literal->substr(1, literal->size() - 2); !rest.empty();) {
      auto c = unquoteChar(rest, '"');
      if (!c) return Fail(c.error());
      if (c->isByte) {
        text += static_cast<char>(c->value);
      } else {
        utf8::Append(c->value, text);
      }
      rest.remove_prefix(c->length);
    }
    Token t = Make(Token::Type::kConst, space);
    t.text = std::string(*literal);
    t.value = Value(std::move(text));
    return t;
  }

  std::expected<Token, LexError> Raw(bool space) {
    // Made before the text is consumed, so a raw string over several lines carries the line of its
    // opening quote.
    Token t = Make(Token::Type::kConst, space);
    const std::size_t close = s_.find('`', pos_ + 1);
    if (close == std::string_view::npos) return Fail("unterminated raw quoted string");
    t.text = std::string(s_.substr(pos_, close + 1 - pos_));
    std::string text;
    for (const char c : s_.substr(pos_ + 1, close - pos_ - 1)) {
      if (c != '\r') text += c;  // as Go reads raw strings
    }
    t.value = Value(std::move(text));
    AdvanceTo(close + 1);
    return t;
  }

  // 'a', '\n', '\u00e9': the code point, an integer.
  std::expected<Token, LexError> Character(bool space) {
    auto literal = ScanQuoted('\'', "unterminated character constant");
    if (!literal) return std::unexpected(literal.error());
    // The closing quote stays in the view. For '' it comes first and is refused; for 'ab' what
    // remains after one character is b' and not a lone quote, which the next check rejects.
    auto c = unquoteChar(literal->substr(1), '\'');
    if (!c) return Fail(c.error());
    if (literal->substr(1 + c->length) != "'") {
      return Fail("malformed character constant: " + std::string(*literal));
    }
    Token t = Make(Token::Type::kConst, space);
    t.text = std::string(*literal);
    t.value = Value(static_cast<std::int64_t>(c->value));
    return t;
  }

  // The whole template text, not owned here.
  std::string_view s_;
  // Byte offset of the next unread character; line_ is the line that character is on.
  std::size_t pos_;
  int line_;
};

}  // namespace

// A new lexer per call carries nothing over between actions; the caller goes on from the result's
// end and endLine.
std::expected<LexedAction, LexError> LexAction(std::string_view s, std::size_t open, int line) {
  return ActionLexer(s, open, line).Run();
}

}  // namespace tmpl::detail
