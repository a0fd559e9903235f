// Counts the allocations made through the global operator new, which the benchmark
// executable that links allocation_counter.cpp replaces. The shared library's
// allocations are counted too: the dynamic linker binds its operator new to the
// executable's definition.
#ifndef QZUTIL_BENCH_ALLOCATION_COUNTER_H_
#define QZUTIL_BENCH_ALLOCATION_COUNTER_H_

#include <cstddef>

namespace bench {

// Allocations so far. Not synchronised: the benchmarks run on one thread.
size_t allocationCount();

}  // namespace bench

#endif  // QZUTIL_BENCH_ALLOCATION_COUNTER_H_
