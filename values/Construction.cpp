/*
 * Thin entry points for decoders, each forwarding to impl_String, impl_Sequence or impl_Map.
 * appendOneOf and storeEntry cast the handle's value without a check, so they need a container
 * made by the matching WithRoomFor call.
 */
#include "values/Construction.h"

#include <utility>

#include "values/impl_Basic.h"
#include "values/impl_Map.h"
#include "values/impl_Sequence.h"

namespace qzutil {

Anything stringWithin(const char* bytes, int32_t length) {
  // A negative length becomes 0, which gives the empty text.
  return Anything(impl_String::withText(bytes, length < 0 ? 0 : length));
}

Anything sequenceWithRoomFor(int32_t count) { return impl_Sequence::withRoomFor(count); }

void appendOneOf(Anything& sequence, int32_t expected, Anything&& element) {
  static_cast<impl_Sequence*>(sequence.get())->appendOneOf(expected, std::move(element));
}

Anything mapWithRoomFor(int32_t count) { return impl_Map::withRoomFor(count); }

void storeEntry(Anything& map, const char* key, Anything&& element, const char* comment) {
  static_cast<impl_Map*>(map.get())->storeEntry(key, std::move(element), comment);
}

}  // namespace qzutil
