// Range iteration over the elements of a sequence and the entries of a map:
//
//   for (Anything& element : qzutil::elementsOf(sequence)) ...
//   for (auto entry : qzutil::entriesOf(map)) use(entry.key, entry.value, entry.comment);
//
// elementsOf yields the elements of a sequence in index order, entriesOf the entries of
// a map in key order (the order of keyAt); a value of any other type yields nothing.
// A range holds a handle of its own to the container, so a temporary may be iterated,
// and walking a whole range costs one step per element or entry. Ranges of a const
// handle yield const elements.
//
// Invalidation, as for std::vector and std::map:
//  - Sequence: iterators and element references stay valid while the element array
//    stays as it is. append, insertAt, removeAt, removeKey, and byIndex or operator[]
//    at or past the end invalidate all of them; assigning to an element does not.
//  - Map: adding an entry (byKey, operator[], setComment or getComment of a new key)
//    invalidates nothing; removing one (removeKey, removeAt) invalidates only the
//    iterators and entry views of that entry, so advance past an entry before removing
//    it. An entry view's key and value stay valid as long as the entry, its comment
//    until setComment replaces it.
//
// Thread safety: that of the values (Anything.h). Making, copying and destroying a
// range takes and drops a hold on the container, which any thread may do at any time, and
// iterating reads only: any number of threads may walk one value at once as long as none
// of them changes it. Changing it while others walk it needs the caller's own
// synchronisation.
#ifndef QZUTIL_ITERATION_H_
#define QZUTIL_ITERATION_H_

#include <cstddef>
#include <iterator>

#include "qzutil/Anything.h"
#include "qzutil/export.h"

namespace qzutil {

// One entry of a map: its stored key, its element and its comment ("" for none).
template <class Element>
struct MapEntry {
  const char* key;
  Element& value;
  const char* comment;
};

namespace iteration {

// The elements of `value` if it is a sequence: `count` handles from the result on.
QZUTIL_API Anything* sequenceElements(const Anything& value, size_t& count) noexcept;
// Positions in the entries of `value` if it is a map: its first and the one past its
// last (equal for anything else). Positions are opaque to the caller.
QZUTIL_API void mapBounds(const Anything& value, void*& first, void*& end) noexcept;
QZUTIL_API void* nextEntry(void* position) noexcept;
QZUTIL_API MapEntry<Anything> entryAt(void* position) noexcept;

}  // namespace iteration

// The elements of a sequence, as handles (Element is Anything or const Anything).
template <class Element>
class ElementRange {
 public:
  explicit ElementRange(const Anything& value) : holder(value) {
    size_t count = 0;
    first = iteration::sequenceElements(holder, count);
    last = first + count;
  }
  Element* begin() const noexcept { return first; }
  Element* end() const noexcept { return last; }
  size_t size() const noexcept { return static_cast<size_t>(last - first); }
  bool empty() const noexcept { return first == last; }

 private:
  Anything holder;
  Element* first;
  Element* last;
};

// Walks the entries of a map in key order. Dereferencing yields an entry view by value,
// so it is an input iterator as the standard library counts them.
template <class Element>
class EntryIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = MapEntry<Element>;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = MapEntry<Element>;

  EntryIterator() noexcept : position(nullptr) {}
  explicit EntryIterator(void* at) noexcept : position(at) {}

  MapEntry<Element> operator*() const noexcept {
    MapEntry<Anything> entry = iteration::entryAt(position);
    return MapEntry<Element>{entry.key, entry.value, entry.comment};
  }
  EntryIterator& operator++() noexcept {
    position = iteration::nextEntry(position);
    return *this;
  }
  EntryIterator operator++(int) noexcept {
    EntryIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const EntryIterator& other) const noexcept {
    return position == other.position;
  }
  bool operator!=(const EntryIterator& other) const noexcept { return !(*this == other); }

 private:
  void* position;
};

// The entries of a map.
template <class Element>
class EntryRange {
 public:
  explicit EntryRange(const Anything& value) : holder(value) {
    void* first;
    iteration::mapBounds(holder, first, endPosition);
  }
  // The first entry as the map has it now: entries added since the range was made count.
  EntryIterator<Element> begin() const noexcept {
    void* first;
    void* end;
    iteration::mapBounds(holder, first, end);
    return EntryIterator<Element>(first);
  }
  EntryIterator<Element> end() const noexcept { return EntryIterator<Element>(endPosition); }

 private:
  Anything holder;
  void* endPosition;
};

inline ElementRange<Anything> elementsOf(Anything& value) { return ElementRange<Anything>(value); }
inline ElementRange<const Anything> elementsOf(const Anything& value) {
  return ElementRange<const Anything>(value);
}
inline EntryRange<Anything> entriesOf(Anything& value) { return EntryRange<Anything>(value); }
inline EntryRange<const Anything> entriesOf(const Anything& value) {
  return EntryRange<const Anything>(value);
}

}  // namespace qzutil

#endif  // QZUTIL_ITERATION_H_
