#include "encoding/Decoding.h"

#include <cstring>

#include "values/impl_Basic.h"
#include "values/impl_Map.h"
#include "values/impl_Sequence.h"

namespace qzutil {
namespace decoding {

const char kTextFormRefusal[] = "this version does not yet support ASCII anything.";

namespace {
template <class T>
T load(const char* payload) {
  T value;
  std::memcpy(&value, payload, sizeof value);
  return value;
}
}  // namespace

Anything scalarFromPayload(int32_t code, const char* payload) {
  switch (code) {
    case Anything::ANY_CHAR: return Anything(payload[0]);
    case Anything::ANY_INT: return Anything(load<int32_t>(payload));
    case Anything::ANY_SHORT: return Anything(load<int16_t>(payload));
    case Anything::ANY_FLOAT: return Anything(load<float>(payload));
    case Anything::ANY_DOUBLE: return Anything(load<double>(payload));
    case Anything::ANY_VOIDPTR: return Anything(load<void*>(payload));
    default: return Anything();
  }
}

Anything stringFromPayload(const char* payload, int32_t length) {
  return Anything(impl_String::withText(payload, length < 0 ? 0 : length));
}

namespace {
// The most room a count read from the input takes before its elements have arrived.
constexpr int32_t kReservationCap = 1 << 12;
}  // namespace

Anything sequenceFor(int32_t count) {
  if (count < 0) return AnySequence(count);
  return impl_Sequence::withRoomFor(count > kReservationCap ? kReservationCap : count);
}

Anything mapFor(int32_t count) {
  return impl_Map::withRoomFor(count > kReservationCap ? kReservationCap : count);
}

void appendElement(Anything& sequence, int32_t count, Anything&& element) {
  static_cast<impl_Sequence*>(sequence.get())->appendOneOf(count, std::move(element));
}

void storeEntry(Anything& map, const char* key, Anything&& value, const char* comment) {
  static_cast<impl_Map*>(map.get())->storeEntry(key, std::move(value), comment);
}

}  // namespace decoding
}  // namespace qzutil
