// Anything(char**, bool): one record of the binary form read from memory that the
// caller vouches for (typically what binaryWrite produced).
#include <cstring>
#include <iostream>
#include <new>

#include "bytes/ShortBytes.h"
#include "encoding/Decoding.h"
#include "values/BinaryRecord.h"

namespace qzutil {
namespace {

using namespace decoding;

int32_t take32(char*& cursor) {
  int32_t value;
  std::memcpy(&value, cursor, 4);
  cursor += 4;
  return value;
}

// A key or comment; false for a length byte of 0 or above 127.
bool takeEntryText(char*& cursor, char (&text)[128]) {
  signed char length = static_cast<signed char>(*cursor++);
  if (length <= 0) return false;
  copyBytes(text, cursor, static_cast<size_t>(length));
  text[length - 1] = '\0';  // the length counts the zero byte: 126 characters at most
  cursor += length;
  return true;
}

Anything decode(char*& cursor, int depth) {
  int32_t code = take32(cursor);
  int32_t length = take32(cursor);
  char* payload = cursor;
  char* recordEnd = payload + length;
  if (!isKnownType(code)) {
    cursor = recordEnd;  // unknown records are stepped over by their length
    return Anything();
  }
  if (int width = fixedPayloadLength(code); width >= 0) {
    cursor += width;
    return code == Anything::ANY_NULL ? Anything() : scalarFromPayload(code, payload);
  }
  if (code == Anything::ANY_STRING || code == Anything::ANY_MEMORY) {
    if (length < 0) throw std::bad_alloc();
    cursor = recordEnd;
    return code == Anything::ANY_STRING ? stringWithin(payload, length)
                                        : Anything(payload, length);
  }
  if (depth >= Anything::kMaxDepth) {
    cursor = recordEnd;
    return Anything();
  }
  int32_t count = take32(cursor);
  // A map whose entry cannot be read is left at the end of its record.
  return decodeContainerBody(
      code, count, depth, [&cursor](int inner) { return decode(cursor, inner); },
      [] { return false; }, [&cursor](char(&text)[128]) { return takeEntryText(cursor, text); },
      [&cursor, recordEnd] { cursor = recordEnd; });
}

}  // namespace
}  // namespace qzutil

Anything::Anything(char** cursor, bool binary) : RefPtr() {
  if (!binary) {
    std::cerr << qzutil::decoding::kTextFormRefusal << std::endl;
  } else {
    // The caller's cursor moves only once the whole record is decoded: a record whose
    // allocation fails can be decoded again from the same place.
    char* at = *cursor;
    *this = qzutil::decode(at, 0);
    *cursor = at;
  }
}
