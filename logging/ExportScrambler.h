// The scrambler of export records, shared by the logger, which scrambles them, and the
// qzutil tool, which turns them back: the 89 characters from "&" (38) to "~" (126)
// rotate among themselves by a key that grows by 10 (mod 89) with each of them;
// everything else, the blank and the line feed among it, stays and leaves the key
// alone. Every export record starts the key at 0. Header-only, so that the tool uses it
// without linking the library's internals.
//
// Thread safety: the functions touch only what they are given.
#ifndef QZUTIL_LOGGING_EXPORT_SCRAMBLER_H_
#define QZUTIL_LOGGING_EXPORT_SCRAMBLER_H_

#include <cstddef>
#include <cstdint>

namespace qzutil {
namespace export_scrambler {

constexpr int kFirst = 38, kLast = 126, kSpan = kLast - kFirst + 1, kKeyStep = 10;

// Rotates the characters of text[0, size) forward, or backward when `undo`, carrying
// `key` (0 to 88) on from one call to the next within a record.
inline void rotate(char* text, std::size_t size, std::uint8_t& key, bool undo) {
  for (std::size_t i = 0; i < size; ++i) {
    int code = static_cast<unsigned char>(text[i]);
    if (code < kFirst || code > kLast) continue;
    key = static_cast<std::uint8_t>((key + kKeyStep) % kSpan);
    code += undo ? kSpan - key : key;
    if (code > kLast) code -= kSpan;
    text[i] = static_cast<char>(code);
  }
}

inline void scramble(char* text, std::size_t size, std::uint8_t& key) {
  rotate(text, size, key, false);
}

inline void unscramble(char* text, std::size_t size, std::uint8_t& key) {
  rotate(text, size, key, true);
}

}  // namespace export_scrambler
}  // namespace qzutil

#endif  // QZUTIL_LOGGING_EXPORT_SCRAMBLER_H_
