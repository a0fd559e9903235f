// The handles of a sequence, side by side in one array. The first array may be a room
// that the sequence lends it (memory just behind the sequence's object, which the array
// never frees); every array that replaces it comes from the value pages, or from the heap
// when larger. Grows as std::vector does: to exactly the count reserved, doubling when an
// element does not fit.
//
// Sixteen bytes: the array, its length and its capacity, whose top bit says whether the
// array is the lent room.
#ifndef QZUTIL_VALUES_ELEMENTARRAY_H_
#define QZUTIL_VALUES_ELEMENTARRAY_H_

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "qzutil/Anything.h"

namespace qzutil {

class ElementArray {
 public:
  // The most elements an array holds.
  static constexpr uint32_t kMaxCount = INT32_MAX;

  ElementArray() noexcept = default;
  // Starts in `room`, which holds `roomCount` handles (none: no room).
  ElementArray(Anything* room, uint32_t roomCount) noexcept
      : first(roomCount > 0 ? room : nullptr),
        capacityAndRoom(roomCount > 0 ? roomCount | kInRoom : 0) {}
  ~ElementArray();
  ElementArray(const ElementArray&) = delete;
  ElementArray& operator=(const ElementArray&) = delete;

  uint32_t size() const noexcept { return count; }
  uint32_t capacity() const noexcept { return capacityAndRoom & ~kInRoom; }
  Anything* data() noexcept { return first; }
  const Anything* data() const noexcept { return first; }
  Anything* begin() noexcept { return first; }
  Anything* end() noexcept { return first + count; }
  const Anything* begin() const noexcept { return first; }
  const Anything* end() const noexcept { return first + count; }
  Anything& operator[](size_t index) noexcept { return first[index]; }
  const Anything& operator[](size_t index) const noexcept { return first[index]; }

  // Room for `wanted` elements in all (nothing when there is room already);
  // std::bad_alloc, with nothing changed, when memory cannot be had.
  void reserve(size_t wanted);
  // Appends; the capacity doubles when it is full. std::length_error at kMaxCount,
  // std::bad_alloc; on either, nothing changed.
  void pushBack(Anything&& value) {
    if (count == capacity()) makeRoomForOneMore();
    ::new (static_cast<void*>(first + count)) Anything(std::move(value));
    ++count;
  }
  // Inserts before position `index` (at most size()), the later elements moving up.
  void insert(uint32_t index, Anything&& value);
  // Removes the element at `index` (below size()), the later elements moving down.
  void erase(uint32_t index) noexcept;
  // Drops the elements from `newSize` (at most size()) on.
  void truncate(uint32_t newSize) noexcept;

 private:
  static constexpr uint32_t kInRoom = uint32_t{1} << 31;

  // Room for size() + 1 elements, doubling.
  void makeRoomForOneMore();
  // Moves the elements to a new array of `newCapacity` (more than size()).
  void moveTo(size_t newCapacity);
  void releaseArray() noexcept;

  Anything* first = nullptr;
  uint32_t count = 0;
  uint32_t capacityAndRoom = 0;
};

}  // namespace qzutil

#endif  // QZUTIL_VALUES_ELEMENTARRAY_H_
