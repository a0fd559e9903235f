// Copies and comparisons of the short texts that keys and most strings are, done in
// place: for a few dozen bytes a call of the C runtime's memcpy or memcmp costs more
// than the work (on Windows under Wine, whose C runtime moves a byte at a time, twice
// as much or more), and a copy that the compiler inlines by itself becomes `rep movs`,
// slower still. Longer texts go to the C runtime.
#ifndef QZUTIL_BYTES_SHORT_BYTES_H_
#define QZUTIL_BYTES_SHORT_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qzutil {
namespace short_bytes {

constexpr size_t kInPlace = 64;

template <size_t N>
inline void move(char* to, const char* from) noexcept {
  char chunk[N];
  std::memcpy(chunk, from, N);
  std::memcpy(to, chunk, N);
}

template <class Word>
inline Word word(const char* at) noexcept {
  Word value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

}  // namespace short_bytes

// memcpy of `length` bytes that do not overlap. Moves of fixed size from both ends,
// overlapping in the middle, cover every length without a loop.
inline void copyBytes(char* to, const char* from, size_t length) noexcept {
  using short_bytes::move;
  if (length >= 16) {
    if (length > short_bytes::kInPlace) {
      std::memcpy(to, from, length);
      return;
    }
    move<16>(to, from);
    move<16>(to + length - 16, from + length - 16);
    if (length > 32) {
      move<16>(to + 16, from + 16);
      move<16>(to + length - 32, from + length - 32);
    }
  } else if (length >= 8) {
    move<8>(to, from);
    move<8>(to + length - 8, from + length - 8);
  } else if (length >= 4) {
    move<4>(to, from);
    move<4>(to + length - 4, from + length - 4);
  } else if (length > 0) {
    to[0] = from[0];
    to[length / 2] = from[length / 2];
    to[length - 1] = from[length - 1];
  }
}

// memcmp(a, b, length) == 0.
inline bool sameBytes(const char* a, const char* b, size_t length) noexcept {
  using short_bytes::word;
  if (length >= 8) {
    if (length > short_bytes::kInPlace) return std::memcmp(a, b, length) == 0;
    uint64_t differ = word<uint64_t>(a + length - 8) ^ word<uint64_t>(b + length - 8);
    for (size_t at = 0; at + 8 < length; at += 8) {
      differ |= word<uint64_t>(a + at) ^ word<uint64_t>(b + at);
    }
    return differ == 0;
  }
  if (length >= 4) {
    return ((word<uint32_t>(a) ^ word<uint32_t>(b)) |
            (word<uint32_t>(a + length - 4) ^ word<uint32_t>(b + length - 4))) == 0;
  }
  return length == 0 || (a[0] == b[0] && a[length / 2] == b[length / 2] &&
                         a[length - 1] == b[length - 1]);
}

// memset(to, ' ', count): rows of blanks copied in place, for indentation.
inline void fillBlanks(char* to, size_t count) noexcept {
  static constexpr char kBlanks[] =
      "                                                                ";
  constexpr size_t kRow = sizeof kBlanks - 1;
  for (size_t done = 0; done < count; done += kRow) {
    copyBytes(to + done, kBlanks, count - done < kRow ? count - done : kRow);
  }
}

}  // namespace qzutil

#endif  // QZUTIL_BYTES_SHORT_BYTES_H_
