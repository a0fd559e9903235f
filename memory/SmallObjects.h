// Memory for the many small objects that value trees are made of. Objects of up to
// kLargestSmallObject bytes are carved from pages of kPageSize bytes, each page holding
// objects of one size (a multiple of 8 up to 128 bytes, then eight sizes to each
// doubling), so that the objects one operation makes lie next to each other whatever the
// heap looked like before, and each costs its size rounded up to that step, with no
// header of its own. A page marks its free objects in a bitmap and hands them out in the
// order of their addresses; a free object holds nothing.
//
// Each thread keeps the addresses of up to 384 freed objects of each size (no more than
// 20 KiB of them, unless that is fewer than 8) for its next allocations; past that it
// gives the older half back to their pages, and all of them when the thread ends, by a
// call of the system's rather than of the C runtime's. A thread refills its cache from a
// page of its own for each size, so that threads making values at once share no page. A
// page whose objects are all free waits in a pool of 512 pages that every size draws
// from, and beyond that goes back to the operating system. An object may be freed on any
// thread, not only the one that allocated it. A process that forks takes every mutex of
// the pages around the fork, so that the child finds them free.
//
// Thread safety: all functions may be called from any number of threads at once.
#ifndef QZUTIL_MEMORY_SMALLOBJECTS_H_
#define QZUTIL_MEMORY_SMALLOBJECTS_H_

#include <cstddef>

namespace qzutil {

constexpr size_t kLargestSmallObject = 4096;

// Memory for one object of `size` bytes (1 to kLargestSmallObject), aligned for any
// object of that size whose alignment is 8 bytes or less. Throws std::bad_alloc.
void* allocateSmallObject(size_t size);

// Gives back an object of allocateSmallObject and returns true; returns false, doing
// nothing, for memory that allocateSmallObject did not give.
bool freeSmallObject(void* object) noexcept;

// A standard allocator over the pages: blocks that fit come from them, larger ones from
// the heap. For what value objects keep apart from themselves (map keys, tree nodes,
// element arrays), so that these too lie with the objects whatever the heap's history.
template <class T>
class SmallObjectAllocator {
 public:
  using value_type = T;
  SmallObjectAllocator() noexcept = default;
  template <class U>
  SmallObjectAllocator(const SmallObjectAllocator<U>&) noexcept {}

  T* allocate(size_t count) {
    static_assert(alignof(T) <= 8, "the pages align objects to 8 bytes");
    if (count > kLargestSmallObject / sizeof(T)) {
      return static_cast<T*>(::operator new(count * sizeof(T)));
    }
    return static_cast<T*>(allocateSmallObject(count * sizeof(T)));
  }
  void deallocate(T* memory, size_t) noexcept {
    if (!freeSmallObject(memory)) ::operator delete(memory);
  }

  template <class U>
  bool operator==(const SmallObjectAllocator<U>&) const noexcept { return true; }
  template <class U>
  bool operator!=(const SmallObjectAllocator<U>&) const noexcept { return false; }
};

}  // namespace qzutil

#endif  // QZUTIL_MEMORY_SMALLOBJECTS_H_
