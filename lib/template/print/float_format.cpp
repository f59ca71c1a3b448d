#include "template/print/internal/float_format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

namespace tmpl::detail {
namespace {

constexpr std::string_view kLowerHex = "0123456789abcdef";
constexpr std::string_view kUpperHex = "0123456789ABCDEF";

// A double's exact decimal value has at most 767 significant digits and 1074 fraction digits;
// asking for more would only add zeros, which the formatting writes itself.
constexpr int kMaxSignificant = 800;
constexpr int kMaxFraction = 1100;

// Decimal digits d[0, nd) with the point dp digits after their start, as strconv holds a number
// on its way to text: no leading or trailing zeros, and zero as no digits at all.
struct Digits {
  std::array<char, 309 + kMaxFraction> d;  // room for the largest double's integer digits too
  int nd = 0;
  int dp = 0;
};

// Reads std::to_chars' output for a non-negative number.
void parseDigits(std::string_view text, Digits& out) {
  out.nd = 0;
  out.dp = 0;
  bool fraction = false;
  std::size_t i = 0;
  for (; i < text.size() && text[i] != 'e'; ++i) {
    const char c = text[i];
    if (c == '.') {
      fraction = true;
    } else if (out.nd == 0 && c == '0') {
      if (fraction) --out.dp;
    } else {
      out.d[static_cast<std::size_t>(out.nd++)] = c;
      if (!fraction) ++out.dp;
    }
  }
  if (i < text.size()) {
    int exponent = 0;
    const char* first = text.data() + i + 1;
    if (*first == '+') ++first;
    std::from_chars(first, text.data() + text.size(), exponent);
    out.dp += exponent;
  }
  while (out.nd > 0 && out.d[static_cast<std::size_t>(out.nd - 1)] == '0') --out.nd;
  if (out.nd == 0) out.dp = 0;
}

// The shortest digits that read back as x.
void shortestDigits(double x, Digits& out) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  parseDigits(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)), out);
}

// x rounded to n >= 1 significant digits.
void significantDigits(double x, int n, Digits& out) {
  char buf[kMaxSignificant + 16];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific,
                               std::min(n, kMaxSignificant) - 1);
  parseDigits(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)), out);
}

// x rounded to `prec` digits after the point.
void fractionDigits(double x, int prec, Digits& out) {
  char buf[kMaxFraction + 330];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed,
                               std::min(prec, kMaxFraction));
  parseDigits(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)), out);
}

// ±dd: the sign and at least two digits.
void appendExponent(int exp, std::string& out) {
  out += exp < 0 ? '-' : '+';
  exp = std::abs(exp);
  if (exp < 10) out += '0';
  char buf[8];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, exp).ptr);
}

// -d.dddde±dd
void appendE(bool neg, const Digits& d, int prec, char e, std::string& out) {
  if (neg) out += '-';
  out += d.nd != 0 ? d.d[0] : '0';
  if (prec > 0) {
    out += '.';
    const int m = std::min(d.nd, prec + 1);
    if (m > 1) out.append(d.d.data() + 1, static_cast<std::size_t>(m - 1));
    out.append(static_cast<std::size_t>(prec + 1 - std::max(m, 1)), '0');
  }
  out += e;
  appendExponent(d.nd == 0 ? 0 : d.dp - 1, out);
}

// -ddddddd.ddddd
void appendF(bool neg, const Digits& d, int prec, std::string& out) {
  if (neg) out += '-';
  if (d.dp > 0) {
    const int m = std::min(d.nd, d.dp);
    out.append(d.d.data(), static_cast<std::size_t>(m));
    out.append(static_cast<std::size_t>(d.dp - m), '0');
  } else {
    out += '0';
  }
  if (prec > 0) {
    out += '.';
    for (int i = 0; i < prec; ++i) {
      const int j = d.dp + i;
      out += j >= 0 && j < d.nd ? d.d[static_cast<std::size_t>(j)] : '0';
    }
  }
}

struct FloatBits {
  bool neg;
  std::uint64_t mant;  // with the implicit leading bit
  int exp;             // of the leading bit
};
constexpr int kMantBits = 52;

FloatBits floatBits(double v) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  FloatBits f{bits >> 63 != 0, bits & ((std::uint64_t{1} << kMantBits) - 1),
              static_cast<int>((bits >> kMantBits) & 0x7FF)};
  if (f.exp == 0) {
    ++f.exp;  // subnormal
  } else {
    f.mant |= std::uint64_t{1} << kMantBits;
  }
  f.exp -= 1023;
  return f;
}

// -ddddp±ddd: the mantissa as an integer and a binary exponent.
void appendBinaryFloat(double v, std::string& out) {
  const FloatBits f = floatBits(v);
  if (f.neg) out += '-';
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, f.mant).ptr);
  out += 'p';
  const int exp = f.exp - kMantBits;
  if (exp >= 0) out += '+';
  out.append(buf, std::to_chars(buf, buf + sizeof buf, exp).ptr);
}

// -0x1.yyyyp±dd, rounded to `prec` hexadecimal digits (to even) unless prec < 0.
void appendHexFloat(double v, int prec, char x, std::string& out) {
  const FloatBits f = floatBits(v);
  std::uint64_t mant = f.mant;
  int exp = mant == 0 ? 0 : f.exp;
  constexpr std::uint64_t kLead = std::uint64_t{1} << 60;
  mant <<= 60 - kMantBits;
  while (mant != 0 && (mant & kLead) == 0) {
    mant <<= 1;
    --exp;
  }
  if (prec >= 0 && prec < 15) {
    const auto shift = static_cast<unsigned>(prec * 4);
    const std::uint64_t extra = (mant << shift) & (kLead - 1);
    mant >>= 60 - shift;
    if ((extra | (mant & 1)) > kLead / 2) ++mant;
    mant <<= 60 - shift;
    if ((mant & (kLead << 1)) != 0) {  // carried into a new leading digit
      mant >>= 1;
      ++exp;
    }
  }
  const std::string_view hex = x == 'X' ? kUpperHex : kLowerHex;
  if (f.neg) out += '-';
  out += '0';
  out += x;
  out += static_cast<char>('0' + ((mant >> 60) & 1));
  mant <<= 4;
  if (prec < 0 && mant != 0) {
    out += '.';
    for (; mant != 0; mant <<= 4) out += hex[(mant >> 60) & 15];
  } else if (prec > 0) {
    out += '.';
    for (int i = 0; i < prec; ++i, mant <<= 4) out += hex[(mant >> 60) & 15];
  }
  out += x == 'X' ? 'P' : 'p';
  appendExponent(exp, out);
}

}  // namespace

void AppendFloat(double v, char fmt, int prec, std::string& out) {
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  if (std::isinf(v)) {
    out += v > 0 ? "+Inf" : "-Inf";
    return;
  }
  if (fmt == 'b') {
    appendBinaryFloat(v, out);
    return;
  }
  if (fmt == 'x' || fmt == 'X') {
    appendHexFloat(v, prec, fmt, out);
    return;
  }
  const bool neg = std::signbit(v);
  const double x = std::fabs(v);
  Digits d;
  if (fmt == 'e' || fmt == 'E') {
    significantDigits(x, prec + 1, d);
    appendE(neg, d, prec, fmt, out);
    return;
  }
  if (fmt == 'f') {
    fractionDigits(x, prec, d);
    appendF(neg, d, prec, out);
    return;
  }
  // 'g', 'G'
  const bool shortest = prec < 0;
  if (shortest) {
    shortestDigits(x, d);
    prec = d.nd;
  } else {
    prec = std::max(prec, 1);
    significantDigits(x, prec, d);
  }
  // The exponent form when the exponent is below -4 or at least the precision (6 for the
  // shortest digits), its trailing zeros trimmed.
  int eprec = prec;
  if (eprec > d.nd && d.nd >= d.dp) eprec = d.nd;
  if (shortest) eprec = 6;
  const int exp = d.dp - 1;
  if (exp < -4 || exp >= eprec) {
    appendE(neg, d, std::min(prec, d.nd) - 1, fmt == 'g' ? 'e' : 'E', out);
    return;
  }
  appendF(neg, d, std::max((prec > d.dp ? d.nd : prec) - d.dp, 0), out);
}

}  // namespace tmpl::detail
