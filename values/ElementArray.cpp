/*
 * Keeps a sequence's handles in one contiguous array, building and destroying them in place. Every
 * change of capacity goes through moveTo. It allocates from SmallObjectAllocator, moves each
 * handle across and releases the old array, unless the kInRoom bit marks that array as the lent
 * room.
 */
#include "values/ElementArray.h"

#include <new>
#include <stdexcept>

#include "memory/SmallObjects.h"

namespace qzutil {

namespace {

// Every element is a handle of class Anything itself, never of a class derived from it:
// its destructor is called directly, without a virtual call.
void destroyHandle(Anything& handle) noexcept { handle.Anything::~Anything(); }

}  // namespace

ElementArray::~ElementArray() {
  // The handles are destroyed first, while the array still holds them, and only then is the memory
  // released.
  truncate(0);
  releaseArray();
}

void ElementArray::reserve(size_t wanted) {
  if (wanted > capacity()) moveTo(wanted);
}

void ElementArray::insert(uint32_t index, Anything&& value) {
  if (count == capacity()) makeRoomForOneMore();
  if (index == count) {
    ::new (static_cast<void*>(first + count)) Anything(std::move(value));
  } else {
    ::new (static_cast<void*>(first + count)) Anything(std::move(first[count - 1]));
    // Example with count 3 and index 1: slot 3 is built from slot 2, slot 2 takes slot 1, and slot
    // 1 takes the value. Only the new last slot needs construction; the others take
    // move-assignment.
    for (uint32_t i = count - 1; i > index; --i) first[i] = std::move(first[i - 1]);
    first[index] = std::move(value);
  }
  ++count;
}

void ElementArray::erase(uint32_t index) noexcept {
  for (uint32_t i = index; i + 1 < count; ++i) first[i] = std::move(first[i + 1]);
  --count;
  destroyHandle(first[count]);
}

void ElementArray::truncate(uint32_t newSize) noexcept {
  // Dropping a handle may destroy values; the count stays true meanwhile.
  while (count > newSize) {
    --count;
    destroyHandle(first[count]);
  }
}

void ElementArray::makeRoomForOneMore() {
  if (count >= kMaxCount) throw std::length_error("AnySequence: too many elements");
  // Capacity 0 grows to 1 and 3 grows to 6, never past kMaxCount.
  size_t doubled = count == 0 ? 1 : size_t{count} * 2;
  moveTo(doubled < kMaxCount ? doubled : kMaxCount);
}

void ElementArray::moveTo(size_t newCapacity) {
  if (newCapacity > kMaxCount) throw std::length_error("AnySequence: capacity out of range");
  // Allocation happens before any handle moves, so a failure leaves the array as it was.
  Anything* moved = SmallObjectAllocator<Anything>().allocate(newCapacity);
  for (uint32_t i = 0; i < count; ++i) {
    ::new (static_cast<void*>(moved + i)) Anything(std::move(first[i]));
    destroyHandle(first[i]);
  }
  releaseArray();
  first = moved;
  // The capacity is stored without kInRoom, so the next release frees this array.
  capacityAndRoom = static_cast<uint32_t>(newCapacity);
}

void ElementArray::releaseArray() noexcept {
  if (first != nullptr && (capacityAndRoom & kInRoom) == 0) {
    SmallObjectAllocator<Anything>().deallocate(first, capacity());
  }
}

}  // namespace qzutil
