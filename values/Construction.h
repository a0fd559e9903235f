// How the decoders of the binary form (encoding/) build values: what they need beyond the
// public constructors and operations, so that they depend on no value class. Each
// decoder makes a container for the number of elements its record announces and fills
// it as they are decoded.
//
// Thread safety: that of the values (qzutil/Anything.h).
#ifndef QZUTIL_VALUES_CONSTRUCTION_H_
#define QZUTIL_VALUES_CONSTRUCTION_H_

#include <cstdint>

#include "qzutil/Anything.h"

namespace qzutil {

// A string value holding the text within the first `length` bytes at `bytes` (up to
// its first zero byte, if any); the empty text for a length below 1.
Anything stringWithin(const char* bytes, int32_t length);

// A sequence with room for exactly `count` elements (none for a count below 1), in the
// same allocation as the sequence, just behind it.
Anything sequenceWithRoomFor(int32_t count);

// Appends one element to a sequence of sequenceWithRoomFor, of `expected` elements that
// arrive one by one. Once the room is full it grows toward `expected`, never past it, so
// that n elements end in room for n.
void appendOneOf(Anything& sequence, int32_t expected, Anything&& element);

// A map with room for the tree nodes of `count` entries behind it, in the same
// allocation.
Anything mapWithRoomFor(int32_t count);

// Files an entry in a map of mapWithRoomFor: a key that is already present (in any
// letter case) keeps its spelling and gets the new element and comment. Cheap when keys
// arrive in key order.
void storeEntry(Anything& map, const char* key, Anything&& element, const char* comment);

// The order of map keys, as strcmp answers: byte-wise with A-Z folded to a-z, as unsigned
// bytes, whatever the locale. The writers emit a map's keys in this order, once each.
int compareKeys(const char* a, const char* b) noexcept;

}  // namespace qzutil

#endif  // QZUTIL_VALUES_CONSTRUCTION_H_
