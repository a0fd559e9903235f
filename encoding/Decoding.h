// Pieces shared by the three decoders of the binary form. The decoders define the members
// of Anything that decode (the two decoding constructors and decodeBounded, which
// qzutil/Anything.h declares) and build values through values/Construction.h only: the
// value system knows nothing of them, and they know no value class.
#ifndef QZUTIL_ENCODING_DECODING_H_
#define QZUTIL_ENCODING_DECODING_H_

#include <cstdint>
#include <utility>

#include "qzutil/Anything.h"
#include "values/Construction.h"

namespace qzutil {
namespace decoding {

extern const char kTextFormRefusal[];

// Inline: the decoders ask both for every record.
inline bool isKnownType(int32_t code) {
  return (code >= Anything::ANY_NULL && code <= Anything::ANY_MEMORY) ||
         code == Anything::ANY_SEQUENCE || code == Anything::ANY_MAP;
}

// Payload width of the types whose records have a fixed size; -1 for the others.
inline int fixedPayloadLength(int32_t code) {
  switch (code) {
    case Anything::ANY_NULL: return 0;
    case Anything::ANY_CHAR: return 1;
    case Anything::ANY_INT: return 4;
    case Anything::ANY_SHORT: return 2;
    case Anything::ANY_FLOAT: return 4;
    case Anything::ANY_DOUBLE: return 8;
    case Anything::ANY_VOIDPTR: return 8;
    default: return -1;
  }
}
// The value of a fixed-size record; `payload` holds fixedPayloadLength(code) bytes.
Anything scalarFromPayload(int32_t code, const char* payload);
// A sequence for `count` decoded elements, with room for exactly that many. The room
// taken at first is capped, since the count comes from the input: it grows toward the
// count as elements arrive (appendOneOf). A count that AnySequence rejects throws as it
// does.
Anything sequenceFor(int32_t count);
// A map for `count` decoded entries, with room for that many, capped as for sequences.
Anything mapFor(int32_t count);

// The body of a sequence or map record after its count, shared by the stream and memory
// decoders: `decodeElement(depth)` decodes the next record, `exhausted()` tells that the
// input can yield no further record, `readText(buffer)` reads a key or comment (false
// for a length byte of 0 or above 127, or a short read), and `abandon()` is called when
// the rest of a map cannot be read.
template <class DecodeElement, class Exhausted, class ReadText, class Abandon>
Anything decodeContainerBody(int32_t code, int32_t count, int depth, DecodeElement decodeElement,
                             Exhausted exhausted, ReadText readText, Abandon abandon) {
  if (code == Anything::ANY_SEQUENCE) {
    Anything sequence = sequenceFor(count);
    for (int32_t i = 0; i < count; ++i) {
      appendOneOf(sequence, count, decodeElement(depth + 1));
      // The element that met the end of the input comes back null; the count is not
      // filled up with more, which a few bytes could make billions of values.
      if (exhausted()) break;
    }
    return sequence;
  }
  Anything map = mapFor(count);
  char key[128], comment[128];
  for (int32_t i = 0; i < count; ++i) {
    if (!readText(key)) {
      abandon();
      break;
    }
    Anything value = decodeElement(depth + 1);
    bool commentRead = readText(comment);
    storeEntry(map, key, std::move(value), commentRead ? comment : "");
    if (!commentRead) {
      abandon();
      break;
    }
  }
  return map;
}

}  // namespace decoding
}  // namespace qzutil

#endif  // QZUTIL_ENCODING_DECODING_H_
