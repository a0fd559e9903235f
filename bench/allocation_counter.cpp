// Replacement of the global operator new that counts calls. It lives in a file of its
// own so that the compiler never inlines the pairing of operator new with free().
#include "bench/allocation_counter.h"

#include <cstdlib>
#include <new>

namespace {
size_t count = 0;
}  // namespace

size_t bench::allocationCount() { return count; }

void* operator new(std::size_t size) {
  ++count;
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
