// A value's binary form as bytes, through the public API only (binarySize, then
// binaryWrite into exactly the room measured). Header-only, so that the library's own
// clients in this tree, the qzutil tool among them, share it without reaching into the
// library's internals.
//
// Thread safety: as the value's binarySize and binaryWrite.
#ifndef QZUTIL_ENCODING_RECORD_BYTES_H_
#define QZUTIL_ENCODING_RECORD_BYTES_H_

#include <cstddef>
#include <string>

#include "qzutil/Anything.h"

namespace qzutil {

// Measures the binary form of `value`, asks `room(size)` for a place to write that many
// bytes and writes it there; returns the end binaryWrite reached, `size` bytes on unless
// the writers disagree. Throws what binarySize and binaryWrite throw.
template <typename Room>
char* writeRecord(const Anything& value, Room&& room) {
  int size = 0;
  value->binarySize(size);
  char* cursor = room(static_cast<std::size_t>(size));
  value->binaryWrite(cursor);
  return cursor;
}

// Appends the binary form of `value` to `bytes`, a std::string or std::vector<char>.
template <typename Bytes>
void appendRecord(const Anything& value, Bytes& bytes) {
  writeRecord(value, [&bytes](std::size_t size) {
    std::size_t at = bytes.size();
    bytes.resize(at + size);
    return &bytes[0] + at;
  });
}

// The binary form of `value`.
inline std::string recordBytes(const Anything& value) {
  std::string bytes;
  appendRecord(value, bytes);
  return bytes;
}

}  // namespace qzutil

#endif  // QZUTIL_ENCODING_RECORD_BYTES_H_
