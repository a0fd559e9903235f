// Pieces shared by the three decoders of the binary form.
#ifndef QZUTIL_ENCODING_DECODING_H_
#define QZUTIL_ENCODING_DECODING_H_

#include <cstdint>

#include "qzutil/Anything.h"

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
// The text within the first `length` bytes (up to its first zero byte, if any).
Anything stringFromPayload(const char* payload, int32_t length);
// A sequence for `count` decoded elements. The reservation is capped, since the count
// comes from the input; a count that AnySequence rejects throws as it does.
Anything sequenceFor(int32_t count);
// Files a decoded map entry (see impl_Map::storeEntry).
void storeEntry(Anything& map, const char* key, Anything value, const char* comment);

}  // namespace decoding
}  // namespace qzutil

#endif  // QZUTIL_ENCODING_DECODING_H_
