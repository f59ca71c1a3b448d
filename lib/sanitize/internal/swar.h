#pragma once

// Eight bytes at a time: each function marks, with the high bit of the byte, the bytes of a
// word that match. Borrows can mark bytes above a match too, so only the lowest mark is exact,
// which is all a scan for the next interesting byte needs.

#include <bit>
#include <cstdint>
#include <cstring>

namespace sanitize::swar {

static_assert(std::endian::native == std::endian::little, "the lowest mark is the first byte");

inline constexpr std::uint64_t kOnes = 0x0101010101010101;
inline constexpr std::uint64_t kHighBits = 0x8080808080808080;

inline std::uint64_t Load(const void* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

inline std::uint64_t BytesEqual(std::uint64_t word, unsigned char c) {
  const std::uint64_t x = word ^ (kOnes * c);
  return (x - kOnes) & ~x & kHighBits;
}

// Bytes below `n` (at most 128).
inline std::uint64_t BytesBelow(std::uint64_t word, unsigned char n) {
  return (word - kOnes * n) & ~word & kHighBits;
}

// The offset of the first marked byte; `marks` is not zero.
inline int FirstMarked(std::uint64_t marks) { return std::countr_zero(marks) / 8; }

}  // namespace sanitize::swar
