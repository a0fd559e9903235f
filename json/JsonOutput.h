// The string the JSON writer appends to, written through a pointer of its own: room is
// made in steps, so that each piece costs a bounds check and a copy rather than a call
// into std::string. finish() cuts the string to what was written.
//
// Thread safety: one object per writer, used by one thread.
#ifndef QZUTIL_JSON_JSONOUTPUT_H
#define QZUTIL_JSON_JSONOUTPUT_H

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "bytes/ShortBytes.h"

namespace qzutil::jsontext {

class JsonOutput {
 public:
  explicit JsonOutput(std::string& text) : text(text), at(text.data() + text.size()), limit(at) {}
  JsonOutput(const JsonOutput&) = delete;
  JsonOutput& operator=(const JsonOutput&) = delete;

  // Bytes in the string, those it held before included.
  size_t size() const { return static_cast<size_t>(at - text.data()); }
  char operator[](size_t index) const { return text[index]; }

  JsonOutput& operator+=(char c) {
    if (at == limit) makeRoom(1);
    *at++ = c;
    return *this;
  }
  JsonOutput& operator+=(std::string_view piece) {
    append(piece.data(), piece.size());
    return *this;
  }
  // Most pieces are short (keys, numbers, punctuation): copied in place, they need no
  // call (a loop of single bytes would not do: the compiler makes it a call of memcpy).
  void append(const char* bytes, size_t count) {
    if (static_cast<size_t>(limit - at) < count) makeRoom(count);
    copyBytes(at, bytes, count);
    at += count;
  }
  void append(const char* first, const char* last) {
    append(first, static_cast<size_t>(last - first));
  }
  void appendSpaces(size_t count) {
    if (static_cast<size_t>(limit - at) < count) makeRoom(count);
    fillBlanks(at, count);
    at += count;
  }

  void finish() { text.resize(size()); }

 private:
  // The string's capacity grows fourfold, its size (zeros written ahead) by a step at a
  // time. Memory reserved is not touched until written, while each growth copies what was
  // written into fresh pages: growing fourfold touches about 1.3 times the text's size in
  // all, doubling 2 times, which costs most where the system's page faults are slow (a
  // Windows heap hands large blocks back to the system when they are freed).
  void makeRoom(size_t more) {
    constexpr size_t kStep = 16384;
    size_t used = size();
    size_t wanted = used + more + kStep;
    if (wanted > text.capacity()) text.reserve(std::max(wanted, text.capacity() * kGrowth));
    text.resize(wanted);
    at = text.data() + used;
    limit = text.data() + text.size();
  }

  static constexpr size_t kGrowth = 4;

  std::string& text;
  char* at;
  char* limit;
};

}  // namespace qzutil::jsontext

#endif  // QZUTIL_JSON_JSONOUTPUT_H
