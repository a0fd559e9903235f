// Benchmarks of the dynamic values: looking up existing map keys, storing copies of a
// handle in a container, growing a sequence, and walking a map by position and by range.
//
// Allocations per operation are counted by replacing the global operator new in this
// executable (allocation_counter.cpp).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/allocation_counter.h"
#include "bench/resident_memory.h"
#include "qzutil/Anything.h"
#include "qzutil/Iteration.h"

namespace {

// Skips the benchmark when the counter misses the library's allocations, since its
// "allocations per operation" would then read 0 whatever the library does.
bool allocationsAreCounted(benchmark::State& state) {
  size_t before = bench::allocationCount();
  Anything probe(42);
  if (bench::allocationCount() != before) return true;
  state.SkipWithError("operator new replacement does not see the library's allocations");
  return false;
}

benchmark::Counter perIteration(double total) {
  return benchmark::Counter(total, benchmark::Counter::kAvgIterations);
}

// Looks up keys that exist, in a shuffled order and spelled in upper case while the
// map files them in mixed case, so that every lookup goes through the
// case-insensitive comparison. Reports allocations per lookup; a lookup that copied
// the key, or created an entry, would show here.
void BM_MapLookupExistingKey(benchmark::State& state) {
  if (!allocationsAreCounted(state)) return;
  const int entryCount = static_cast<int>(state.range(0));
  Anything map = AnyMap();
  std::vector<std::string> lookups;
  for (int i = 0; i < entryCount; ++i) {
    char text[32];
    std::snprintf(text, sizeof text, "Field_%06d", i);
    std::string key(text);
    map[key.c_str()] = Anything(i);
    std::string upper(key);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    lookups.push_back(upper);
  }
  std::shuffle(lookups.begin(), lookups.end(), std::mt19937(12345));

  size_t next = 0;
  size_t allocationsBefore = bench::allocationCount();
  for (auto _ : state) {
    benchmark::DoNotOptimize(&map[lookups[next].c_str()]);
    if (++next == lookups.size()) next = 0;
  }
  size_t allocations = bench::allocationCount() - allocationsBefore;

  if (map->getSize() != entryCount) state.SkipWithError("a lookup created an entry");
  state.counters["allocs/lookup"] = perIteration(static_cast<double>(allocations));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MapLookupExistingKey)->RangeMultiplier(16)->Range(16, 1 << 16);

// Copies one handle and appends the copy to a sequence, again and again. The value is
// a memory block of range(0) bytes: if storing the copy copied the value, time and
// allocations would grow with the block. The sequence's room is reserved beforehand
// (its growth is measured below), and it is replaced, untimed, every kBatch stores.
// Reports allocations and hold-count updates per store.
void BM_StoreHandleCopy(benchmark::State& state) {
  if (!allocationsAreCounted(state)) return;
  constexpr int kBatch = 4096;
  std::vector<char> bytes(static_cast<size_t>(state.range(0)), 'x');
  const Anything value(bytes.data(), static_cast<int>(bytes.size()));
  Anything sequence = AnySequence(kBatch);

  int32_t holdsBefore = value.get()->holdCount();
  size_t allocationsBefore = bench::allocationCount();
  double holdUpdates = 0;
  double allocations = 0;
  auto tallyBatch = [&] {
    holdUpdates += value.get()->holdCount() - holdsBefore;
    allocations += static_cast<double>(bench::allocationCount() - allocationsBefore);
  };
  int stored = 0;
  for (auto _ : state) {
    sequence->append(value);
    if (++stored == kBatch) {
      state.PauseTiming();
      tallyBatch();
      sequence = AnySequence(kBatch);
      stored = 0;
      holdsBefore = value.get()->holdCount();
      allocationsBefore = bench::allocationCount();
      state.ResumeTiming();
    }
  }
  tallyBatch();

  state.counters["allocs/store"] = perIteration(allocations);
  state.counters["holds/store"] = perIteration(holdUpdates);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StoreHandleCopy)->Arg(16)->Arg(4096)->Arg(1 << 20);

// Copies a handle and drops the copy: one hold taken and one given back on the value's
// count. With more than one thread, every thread copies handles to the same value, as
// threads that share a read-only tree do.
void BM_HandleCopy(benchmark::State& state) {
  static Anything shared;
  if (state.thread_index() == 0) shared = Anything(42);
  const Anything& value = shared;
  for (auto _ : state) {
    Anything copy = value;
    benchmark::DoNotOptimize(copy.get());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HandleCopy);
BENCHMARK(BM_HandleCopy)->Threads(2)->UseRealTime();

enum class Growth { kAppend, kSubscript };

// Builds a sequence of range(0) elements from empty, either by append (the vector's
// own growth) or by subscripting increasing positions (the sequence's doubling reserve
// step; each new position first holds a fresh null, which the assignment replaces).
// The fitted complexity, O(N) per sequence, shows amortised constant time per element.
// The largest sequence holds 2^18 handles (2 MiB): beyond a few MiB the first touch of
// fresh memory, which this benchmark cannot keep warm, dominates on a virtual machine.
void BM_SequenceGrowth(benchmark::State& state, Growth growth) {
  const int count = static_cast<int>(state.range(0));
  const Anything element(1);
  for (auto _ : state) {
    Anything sequence = AnySequence();
    if (growth == Growth::kAppend) {
      for (int i = 0; i < count; ++i) sequence->append(element);
    } else {
      for (int i = 0; i < count; ++i) sequence[i] = element;
    }
    benchmark::DoNotOptimize(sequence.get());
  }
  state.SetComplexityN(count);
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK_CAPTURE(BM_SequenceGrowth, append, Growth::kAppend)
    ->RangeMultiplier(8)->Range(1 << 9, 1 << 18)->Complexity(benchmark::oN);
BENCHMARK_CAPTURE(BM_SequenceGrowth, subscript, Growth::kSubscript)
    ->RangeMultiplier(8)->Range(1 << 9, 1 << 18)->Complexity(benchmark::oN);

// A map of `count` entries, made once per size and kept for every run of a benchmark.
const Anything& mapOfSize(int count) {
  static std::map<int, Anything> made;
  Anything& map = made[count];
  if (map->getType() != Anything::ANY_MAP) {
    map = AnyMap();
    for (int i = 0; i < count; ++i) {
      char key[32];
      std::snprintf(key, sizeof key, "Field_%07d", i);
      map[static_cast<const char*>(key)] = Anything(i);
    }
  }
  return map;
}

// Walks every entry of a map by position, as code without the ranges does: keyAt and
// byIndex for 0, 1, ..., getSize() - 1. Reports time per entry.
void BM_MapPositionalWalk(benchmark::State& state) {
  const Anything& map = mapOfSize(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    int64_t sum = 0;
    for (int i = 0; i < map->getSize(); ++i) {
      sum += *map->keyAt(i) + static_cast<int>(map->byIndex(i));
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MapPositionalWalk)->RangeMultiplier(16)->Range(16, 1 << 20);

// The same walk through the map's range (qzutil/Iteration.h).
void BM_MapRangeIteration(benchmark::State& state) {
  const Anything& map = mapOfSize(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    int64_t sum = 0;
    for (auto entry : qzutil::entriesOf(map)) sum += *entry.key + static_cast<int>(entry.value);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MapRangeIteration)->RangeMultiplier(16)->Range(16, 1 << 20);

enum class Item { kInt, kDouble, kText, kSequenceElement, kMapEntry };
constexpr int kItems = 100000;

// `kItems` items of one kind: scalars held in a vector of handles (the vector's own 16
// bytes a handle are taken off), or the elements of one sequence or the entries of one
// map holding ints under keys such as "Field_0000042".
std::vector<Anything> makeItems(Item item) {
  std::vector<Anything> made;
  if (item == Item::kSequenceElement) {
    made.push_back(AnySequence());
    for (int i = 0; i < kItems; ++i) made[0]->append(Anything(i));
  } else if (item == Item::kMapEntry) {
    made.push_back(AnyMap());
    for (int i = 0; i < kItems; ++i) {
      char key[32];
      std::snprintf(key, sizeof key, "Field_%07d", i);
      made[0][static_cast<const char*>(key)] = Anything(i);
    }
  } else {
    made.reserve(kItems);
    for (int i = 0; i < kItems; ++i) {
      made.push_back(item == Item::kInt      ? Anything(i)
                     : item == Item::kDouble ? Anything(i + 0.5)
                                             : Anything("eight ch"));
    }
  }
  return made;
}

// Reports the bytes one item takes, built by the operations above (`decoded` false) or
// decoded from the binary form of a container (true; scalars come one record each), and
// times the building.
void BM_MemoryPerItem(benchmark::State& state, Item item, bool decoded) {
  std::vector<char> bytes;
  if (decoded) {
    std::vector<Anything> original = makeItems(item);
    Anything all = original.size() == 1 ? original[0] : Anything(AnySequence());
    if (original.size() != 1) {
      for (const Anything& one : original) all->append(one);
    }
    int size = 0;
    all->binarySize(size);
    bytes.resize(static_cast<size_t>(size));
    char* cursor = bytes.data();
    all->binaryWrite(cursor);
  }
  auto build = [&] {
    if (!decoded) return makeItems(item);
    char* cursor = bytes.data();
    return std::vector<Anything>{Anything(&cursor, true)};
  };
  // Resident memory in a child process (bench/resident_memory.h), after a few builds
  // that use up what earlier benchmarks freed and the library keeps for reuse: what a
  // value costs a client, wherever its memory comes from.
  auto [perItem] = bench::measureInChild<1>([&] {
    std::vector<std::vector<Anything>> warmUp;
    for (int i = 0; i < 4; ++i) warmUp.push_back(build());
    bench::returnFreeHeap();
    double before = bench::statusBytes("VmRSS:");
    std::vector<Anything> items = build();
    size_t vectorBytes = items.size() == 1 ? 0 : items.capacity() * sizeof(Anything);
    // Decoded scalars sit in a sequence: its element array is the same 16 bytes each.
    if (decoded && item != Item::kSequenceElement && item != Item::kMapEntry) {
      vectorBytes = kItems * sizeof(Anything);
    }
    double bytes = bench::statusBytes("VmRSS:") - before - static_cast<double>(vectorBytes);
    return std::array<double, 1>{bytes / kItems};
  });
  state.counters["bytes/item"] = perItem;
  for (auto _ : state) {
    std::vector<Anything> items = build();
    benchmark::DoNotOptimize(items.data());
  }
}
BENCHMARK_CAPTURE(BM_MemoryPerItem, int, Item::kInt, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MemoryPerItem, double, Item::kDouble, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MemoryPerItem, text8, Item::kText, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MemoryPerItem, sequenceElement, Item::kSequenceElement, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MemoryPerItem, mapEntry, Item::kMapEntry, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MemoryPerItem, decodedInt, Item::kInt, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MemoryPerItem, decodedSequenceElement, Item::kSequenceElement, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MemoryPerItem, decodedMapEntry, Item::kMapEntry, true)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
