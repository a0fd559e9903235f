// A replacement of the global operator new and delete for test and fuzz executables:
// linked into a program together with the static library, it counts every allocation
// the program makes, the library's included, and can make chosen ones fail.
//
// Thread safety: the counters are atomic, so allocations may happen on any thread; the
// failure plan (FailingAllocations) is meant to be set up by one thread at a time.
#ifndef QZUTIL_TESTS_SUPPORT_ALLOCATION_HOOK_H_
#define QZUTIL_TESTS_SUPPORT_ALLOCATION_HOOK_H_

namespace allocation_hook {

// Allocations made through operator new and not yet given back.
long liveAllocations();

// Ends the failure plan in force, if any: from now on every allocation succeeds. For
// crash paths, which must be able to allocate to report what went wrong.
void stopFailing();

// While an instance lives, allocations are numbered from 1 and the one numbered
// `first` throws std::bad_alloc (the nothrow forms return null instead); with
// kFromThatOneOn every later one fails too. Instances do not nest.
class FailingAllocations {
 public:
  enum Extent { kOnlyThatOne, kFromThatOneOn };
  FailingAllocations(long first, Extent extent);
  ~FailingAllocations();
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;

  // Whether an allocation was refused so far.
  bool refusedAny() const;
  // Allocations attempted so far, refused ones included.
  long attempted() const;
};

}  // namespace allocation_hook

#endif  // QZUTIL_TESTS_SUPPORT_ALLOCATION_HOOK_H_
