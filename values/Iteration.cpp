// Range iteration (qzutil/Iteration.h): the library's side, which knows the containers.
#include "qzutil/Iteration.h"

#include "values/impl_Map.h"
#include "values/impl_Sequence.h"

namespace qzutil {
namespace iteration {

Anything* sequenceElements(const Anything& value, size_t& count) noexcept {
  // Anything but a sequence reads as zero elements, so a loop over it runs no times.
  if (value->getType() != Anything::ANY_SEQUENCE) {
    count = 0;
    return nullptr;
  }
  return static_cast<impl_Sequence*>(value.get())->elementArray(count);
}

void mapBounds(const Anything& value, void*& first, void*& end) noexcept {
  // Equal null bounds give an empty range for anything but a map.
  if (value->getType() != Anything::ANY_MAP) {
    first = end = nullptr;
    return;
  }
  static_cast<const impl_Map*>(value.get())->bounds(first, end);
}

// Positions are opaque here; only impl_Map reads them, both to step and to build an entry.
void* nextEntry(void* position) noexcept { return impl_Map::nextEntry(position); }

MapEntry<Anything> entryAt(void* position) noexcept { return impl_Map::entryAt(position); }

}  // namespace iteration
}  // namespace qzutil
