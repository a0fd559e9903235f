/*
 * Turns the payloads of fixed-size records into values and makes the sequences and maps that the
 * decoders fill. Room reserved up front is capped at 4096, because the count comes from the input
 * and may be far larger than the bytes that follow it.
 */
#include "encoding/Decoding.h"

#include <cstring>

namespace qzutil {
namespace decoding {

const char kTextFormRefusal[] = "this version does not yet support ASCII anything.";

namespace {
template <class T>
T load(const char* payload) {
  // The payload is copied rather than cast, because it can sit at any byte offset within the
  // input.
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
    // Codes without a fixed payload, and ANY_NULL, come back as a null value.
    default: return Anything();
  }
}

namespace {
// The most room a count read from the input takes before its elements have arrived.
constexpr int32_t kReservationCap = 1 << 12;
}  // namespace

Anything sequenceFor(int32_t count) {
  // A negative count goes to AnySequence unchanged, so that it is rejected there as it would be
  // anywhere else.
  if (count < 0) return AnySequence(count);
  // For example, a count of 100000 reserves 4096 slots and a count of 10 reserves 10. The rest of
  // the room comes as elements arrive.
  return sequenceWithRoomFor(count > kReservationCap ? kReservationCap : count);
}

Anything mapFor(int32_t count) {
  // The same cap applies here, so a map whose entries never arrive costs at most 4096 slots.
  return mapWithRoomFor(count > kReservationCap ? kReservationCap : count);
}

}  // namespace decoding
}  // namespace qzutil
