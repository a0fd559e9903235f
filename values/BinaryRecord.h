// The record writer: the pieces of the binary form that the writers of the value classes
// share. Every record is a 32-bit type code, a 32-bit payload length and the payload,
// little-endian as the machine stores it; the decoders (encoding/) read it back.
#ifndef QZUTIL_VALUES_BINARY_RECORD_H_
#define QZUTIL_VALUES_BINARY_RECORD_H_

#include <cstdint>
#include <cstring>
#include <ostream>

#include "qzutil/Anything.h"
#include "bytes/ShortBytes.h"

namespace qzutil {
namespace binary {

constexpr int kHeaderSize = 8;
// A key or comment length byte counts the zero byte and must stay below 128.
constexpr int kMaxEntryTextLength = 126;

inline void put32(char*& position, int32_t value) {
  std::memcpy(position, &value, 4);
  position += 4;
}

inline void putBytes(char*& position, const char* data, size_t length) {
  copyBytes(position, data, length);
  position += length;
}

inline void putEntryText(char*& position, const char* text, int length) {
  *position++ = static_cast<char>(length);
  if (length == 1) {
    *position++ = '\0';  // the empty text, as most comments are
    return;
  }
  copyBytes(position, text, static_cast<size_t>(length));
  position += length;
}

inline void print32(std::ostream& out, int32_t value) {
  out.write(reinterpret_cast<const char*>(&value), 4);
}

inline void printRecord(std::ostream& out, int32_t code, const char* payload, int32_t length) {
  print32(out, code);
  print32(out, length);
  if (length > 0) out.write(payload, length);
}

inline void writeRecord(char*& position, int32_t code, const char* payload, int32_t length) {
  put32(position, code);
  put32(position, length);
  putBytes(position, payload, static_cast<size_t>(length));
}

// The record of a scalar: its width is known here, so the copy is a single move.
template <class T>
inline void writeScalarRecord(char*& position, int32_t code, const T& value) {
  put32(position, code);
  put32(position, static_cast<int32_t>(sizeof(T)));
  std::memcpy(position, &value, sizeof(T));
  position += sizeof(T);
}

// Out of line, so that the checks below stay small enough to inline into every writer.
[[noreturn]] void throwEntryTextTooLong();
[[noreturn]] void throwValueTooLarge();

// The length byte of a key or comment (text length + 1). Throws std::length_error for
// a text that the length byte cannot describe.
inline int entryTextLength(size_t textLength) {
  if (textLength > static_cast<size_t>(kMaxEntryTextLength)) throwEntryTextTooLong();
  return static_cast<int>(textLength) + 1;
}
inline int entryTextLength(const char* text) {
  return *text == '\0' ? 1 : entryTextLength(std::strlen(text));  // most comments are empty
}

// Adds `amount` to a running size, throwing std::length_error when the total no longer
// fits the 32-bit length fields.
inline void addToSize(int& count, int64_t amount) {
  int64_t total = static_cast<int64_t>(count) + amount;
  if (total > INT32_MAX) throwValueTooLarge();
  count = static_cast<int>(total);
}

// Container records. The length field is patched once the body is written; a stream
// that cannot seek gets the length measured beforehand instead.
inline char* beginContainer(char*& position, int32_t code, int32_t count) {
  put32(position, code);
  char* lengthField = position;
  put32(position, count);
  put32(position, count);
  return lengthField;
}

inline void endContainer(char* lengthField, const char* position) {
  int32_t length = static_cast<int32_t>(position - lengthField - 4);
  std::memcpy(lengthField, &length, 4);
}

class ContainerPrinter {
 public:
  ContainerPrinter(std::ostream& out, const iface_Anything& container, int32_t code, int32_t count);
  void finish();

 private:
  std::ostream& out;
  std::streamoff lengthAt;
};

}  // namespace binary
}  // namespace qzutil

#endif  // QZUTIL_VALUES_BINARY_RECORD_H_
