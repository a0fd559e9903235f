// Pieces shared by the three decoders of the binary form.
#ifndef QZUTIL_ENCODING_DECODING_H_
#define QZUTIL_ENCODING_DECODING_H_

#include <cstdint>
#include <utility>

#include "qzutil/Anything.h"

namespace qzutil {
namespace decoding {

extern const char kTextFormRefusal[];

bool isKnownType(int32_t code);
// Payload width of the types whose records have a fixed size; -1 for the others.
int fixedPayloadLength(int32_t code);
// The value of a fixed-size record; `payload` holds fixedPayloadLength(code) bytes.
Anything scalarFromPayload(int32_t code, const char* payload);
// The text within the first `length` bytes (up to its first zero byte, if any).
Anything stringFromPayload(const char* payload, int32_t length);
// A sequence for `count` decoded elements. The reservation is capped, since the count
// comes from the input; a count that AnySequence rejects throws as it does.
Anything sequenceFor(int32_t count);
// Files a decoded map entry (see impl_Map::storeEntry).
void storeEntry(Anything& map, const char* key, Anything value, const char* comment);

// The body of a sequence or map record after its count, shared by the stream and memory
// decoders: `decodeElement(depth)` decodes the next record, `readText(buffer)` reads a
// key or comment (false for a length byte of 0 or above 127, or a short read), and
// `abandon()` is called when the rest of a map cannot be read.
template <class DecodeElement, class ReadText, class Abandon>
Anything decodeContainerBody(int32_t code, int32_t count, int depth, DecodeElement decodeElement,
                             ReadText readText, Abandon abandon) {
  if (code == Anything::ANY_SEQUENCE) {
    Anything sequence = sequenceFor(count);
    for (int32_t i = 0; i < count; ++i) sequence->append(decodeElement(depth + 1));
    return sequence;
  }
  Anything map = AnyMap();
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
