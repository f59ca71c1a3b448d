#pragma once

// Finding the next byte an escaper acts on, sixteen bytes at a time, so that the runs it copies
// cost a few instructions per chunk rather than a table lookup per byte. The compiler's vector
// extensions make one SIMD comparison of each test (SSE2 on x86-64) and plain code elsewhere.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

namespace html::detail {

inline constexpr std::size_t kChunkSize = 16;
using Chunk = unsigned char __attribute__((vector_size(kChunkSize)));
// A chunk's tests: all ones in each byte that passes, zero elsewhere.
using Marks = signed char __attribute__((vector_size(kChunkSize)));

// Marks the bytes of `c` equal to one of Bytes (a constant std::array of unsigned char): one
// comparison with a constant each.
template <const auto& Bytes>
Marks AnyOf(Chunk c) {
  return [c]<std::size_t... I>(std::index_sequence<I...>) {
    return (Marks{} | ... | (c == Bytes[I]));
  }(std::make_index_sequence<Bytes.size()>());
}

// The index of the first marked byte, kChunkSize when none is.
inline std::size_t FirstMarked(Marks m) {
  std::uint64_t half[2];
  std::memcpy(half, &m, sizeof half);
  const auto first = [](std::uint64_t h) {
    return static_cast<std::size_t>(std::endian::native == std::endian::little
                                        ? std::countr_zero(h)
                                        : std::countl_zero(h)) /
           8;
  };
  return half[0] != 0 ? first(half[0]) : kChunkSize / 2 + first(half[1]);
}

// The index of the first byte of `s` from `i` on that `stops` (Chunk -> Marks) marks, or s.size().
template <typename Stops>
std::size_t FindStop(std::string_view s, std::size_t i, Stops stops) {
  for (; s.size() - i >= kChunkSize; i += kChunkSize) {
    Chunk c;
    std::memcpy(&c, s.data() + i, kChunkSize);
    const std::size_t at = FirstMarked(stops(c));
    if (at != kChunkSize) return i + at;
  }
  if (i == s.size()) return i;
  // The tail, in a chunk whose bytes past the end are cut off by the length.
  Chunk c{};
  std::memcpy(&c, s.data() + i, s.size() - i);
  return std::min(s.size(), i + FirstMarked(stops(c)));
}

}  // namespace html::detail
