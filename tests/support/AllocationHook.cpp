/*
 * Replaces each global operator new and delete with functions over malloc and free that keep a
 * count of live blocks. While a FailingAllocations plan is armed, each attempt is numbered and the
 * chosen one, or every one from it on, is refused. The throwing forms turn a refusal into
 * std::bad_alloc; the nothrow forms return null. The constructor resets the counters and then
 * arms, and the destructor or stopFailing disarms.
 */
#include "AllocationHook.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace allocation_hook {
namespace {

std::atomic<long> live{0};
std::atomic<bool> armed{false};
std::atomic<long> attempts{0};
std::atomic<long> firstFailing{0};
std::atomic<bool> failLaterOnesToo{false};
std::atomic<bool> refused{false};

// Decides whether the allocation being attempted now is one to refuse.
bool shouldRefuse() {
  // Returns before incrementing, so attempted() counts only attempts made while armed.
  if (!armed.load(std::memory_order_relaxed)) return false;
  long number = ++attempts;
  long first = firstFailing.load(std::memory_order_relaxed);
  // With first 3, kOnlyThatOne refuses only attempt 3, while kFromThatOneOn refuses 3, 4, 5 and
  // on.
  if (number == first || (number > first && failLaterOnesToo.load(std::memory_order_relaxed))) {
    refused = true;
    return true;
  }
  return false;
}

void* allocate(std::size_t size) noexcept {
  if (shouldRefuse()) return nullptr;
  // malloc(0) may return null; asking for one byte keeps a zero-size new from looking refused.
  void* block = std::malloc(size ? size : 1);
  // Only blocks actually obtained are counted, so a failed malloc leaves live unchanged.
  if (block) ++live;
  return block;
}

void release(void* block) noexcept {
  // Deleting null changes nothing and leaves live as it was.
  if (!block) return;
  --live;
  std::free(block);
}

void* allocateOrThrow(std::size_t size) {
  void* block = allocate(size);
  if (!block) throw std::bad_alloc();
  return block;
}

}  // namespace

long liveAllocations() { return live; }

void stopFailing() { armed = false; }

// Arms last, after the counters are reset and the plan is stored.
FailingAllocations::FailingAllocations(long first, Extent extent) {
  attempts = 0;
  refused = false;
  firstFailing = first;
  failLaterOnesToo = extent == kFromThatOneOn;
  armed = true;
}

FailingAllocations::~FailingAllocations() { armed = false; }

bool FailingAllocations::refusedAny() const { return refused; }

long FailingAllocations::attempted() const { return attempts; }

}  // namespace allocation_hook

void* operator new(std::size_t size) { return allocation_hook::allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocation_hook::allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocation_hook::allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocation_hook::allocate(size);
}
void operator delete(void* block) noexcept { allocation_hook::release(block); }
void operator delete[](void* block) noexcept { allocation_hook::release(block); }
// The sized forms ignore the size; free needs only the pointer.
void operator delete(void* block, std::size_t) noexcept { allocation_hook::release(block); }
void operator delete[](void* block, std::size_t) noexcept { allocation_hook::release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept {
  allocation_hook::release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  allocation_hook::release(block);
}
