// The small-object pages that value objects come from: what they hand out, what they
// take back, and that memory goes back to the system once a tree is dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

#include "memory/SmallObjects.h"
#include "qzutil/Anything.h"

namespace {

using qzutil::allocateSmallObject;
using qzutil::freeSmallObject;

unsigned char fillFor(size_t index) { return static_cast<unsigned char>(index * 31 + 7); }

TEST(SmallObjects, HandOutDistinctAlignedObjectsThatKeepTheirBytes) {
  std::mt19937 random(7);
  for (size_t size : {1, 7, 8, 9, 24, 32, 40, 72, 136, 255, 256, 257, 300, 1000, 1024, 1025,
                      1100, 2047, 4000, 4096}) {
    SCOPED_TRACE(size);
    // Several pages' worth, more than a thread keeps, so that pages are made and filled;
    // twice, the second time from what the first gave back in another order, so that a
    // page that marks the wrong object free hands one out twice.
    size_t count = 3 * 65536 / size + 1000;
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      std::vector<unsigned char*> objects;
      for (size_t i = 0; i < count; ++i) {
        auto* object = static_cast<unsigned char*>(allocateSmallObject(size));
        // Aligned as an object of that size may need: its size's largest power-of-two
        // divisor, up to 8.
        ASSERT_EQ(reinterpret_cast<uintptr_t>(object) % std::gcd<size_t>(size, 8), 0u);
        std::memset(object, fillFor(i), size);
        objects.push_back(object);
      }
      std::vector<unsigned char*> sorted = objects;
      std::sort(sorted.begin(), sorted.end());
      for (size_t i = 1; i < sorted.size(); ++i) {
        ASSERT_GE(static_cast<size_t>(sorted[i] - sorted[i - 1]), size) << "objects overlap";
      }
      for (size_t i = 0; i < count; ++i) {
        for (size_t at = 0; at < size; ++at) ASSERT_EQ(objects[i][at], fillFor(i)) << i;
      }
      std::shuffle(objects.begin(), objects.end(), random);
      for (unsigned char* object : objects) EXPECT_TRUE(freeSmallObject(object));
    }
  }
}

TEST(SmallObjects, UseAFreedObjectAgain) {
  void* first = allocateSmallObject(48);
  EXPECT_TRUE(freeSmallObject(first));
  void* second = allocateSmallObject(48);
  EXPECT_EQ(second, first);
  EXPECT_TRUE(freeSmallObject(second));
}

// Objects that a thread freed wait in its cache; when the thread ends they go back to
// their pages, where the next thread to allocate that size finds them. The objects held
// here take every free object of the size in turn, before any page is made anew.
TEST(SmallObjects, ThoseAnEndedThreadKeptAreHandedOutAgain) {
  constexpr size_t kSize = 200;
  constexpr size_t kKeptByTheThread = 8;  // fewer than a thread's cache takes of the size
  std::vector<void*> keptByTheThread;
  std::thread([&] {
    for (size_t i = 0; i < kKeptByTheThread; ++i) keptByTheThread.push_back(allocateSmallObject(kSize));
    for (void* object : keptByTheThread) freeSmallObject(object);
  }).join();
  std::vector<void*> held;
  size_t foundAgain = 0;
  // Far more than the free objects of the size that earlier tests can have left.
  for (size_t i = 0; i < 200000 && foundAgain < kKeptByTheThread; ++i) {
    held.push_back(allocateSmallObject(kSize));
    foundAgain += std::count(keptByTheThread.begin(), keptByTheThread.end(), held.back());
  }
  for (void* object : held) freeSmallObject(object);
  EXPECT_EQ(foundAgain, kKeptByTheThread);
}

// Two threads that make objects at once take them from pages of their own (pages of
// 64 KiB), so that neither writes next to what the other made.
TEST(SmallObjects, ThreadsMakingObjectsAtOnceShareNoPage) {
  constexpr size_t kSize = 136;
  constexpr size_t kCount = 300;  // more than two refills of a thread's cache
  auto pagesOf = [](const std::vector<void*>& objects) {
    std::vector<uintptr_t> pages;
    for (void* object : objects) pages.push_back(reinterpret_cast<uintptr_t>(object) >> 16);
    return pages;
  };
  std::vector<void*> first;
  std::vector<void*> second;
  std::atomic<bool> firstMade{false};
  std::atomic<bool> secondMade{false};
  std::thread firstThread([&] {
    for (size_t i = 0; i < kCount; ++i) first.push_back(allocateSmallObject(kSize));
    firstMade = true;
    while (!secondMade) std::this_thread::yield();  // holds its page while the other makes
    for (void* object : first) freeSmallObject(object);
  });
  std::thread secondThread([&] {
    while (!firstMade) std::this_thread::yield();
    for (size_t i = 0; i < kCount; ++i) second.push_back(allocateSmallObject(kSize));
    secondMade = true;
    for (void* object : second) freeSmallObject(object);
  });
  firstThread.join();
  secondThread.join();
  std::vector<uintptr_t> firstPages = pagesOf(first);
  for (uintptr_t page : pagesOf(second)) {
    EXPECT_EQ(std::count(firstPages.begin(), firstPages.end(), page), 0);
  }
}

TEST(SmallObjects, RefuseMemoryTheyDidNotGive) {
  int onStack = 0;
  auto small = std::make_unique<char[]>(48);
  std::vector<char> large(size_t{1} << 20);
  for (void* other : {static_cast<void*>(&onStack), static_cast<void*>(small.get()),
                      static_cast<void*>(large.data() + 65536), static_cast<void*>(nullptr)}) {
    EXPECT_FALSE(freeSmallObject(other));
  }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitized = true;
#else
constexpr bool kAddressSanitized = false;
#endif
#else
constexpr bool kAddressSanitized = false;
#endif
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitized = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitized = true;
#else
constexpr bool kThreadSanitized = false;
#endif
#else
constexpr bool kThreadSanitized = false;
#endif
constexpr bool kSanitized = kAddressSanitized || kThreadSanitized;

TEST(SmallObjects, AreUnusableOnceFreedUnderAddressSanitizer) {
  if (!kAddressSanitized) GTEST_SKIP() << "only AddressSanitizer sees the marks";
  EXPECT_DEATH(
      {
        auto* object = static_cast<volatile char*>(allocateSmallObject(64));
        freeSmallObject(const_cast<char*>(object));
        object[40] = 1;
      },
      "use-after-poison");
}

#if defined(__linux__)
// The process's resident memory, from /proc/self/statm.
size_t residentBytes() {
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  unsigned long total = 0;
  unsigned long resident = 0;
  int read = std::fscanf(statm, "%lu %lu", &total, &resident);
  std::fclose(statm);
  return read == 2 ? resident * 4096 : 0;
}

// A tree of about 200 MB: rows of ints, doubles, strings and small maps.
Anything largeTree() {
  AnySequence rows;
  for (int row = 0; row < 20000; ++row) {
    AnySequence cells;
    for (int cell = 0; cell < 150; ++cell) {
      switch (cell % 5) {
        case 0: cells->append(Anything(row * cell)); break;
        case 1: cells->append(Anything(cell * 0.25)); break;
        case 2: cells->append(Anything("a text that is a little longer than a handle")); break;
        case 3: {
          AnyMap pair;
          pair["x"] = Anything(cell);
          cells->append(pair);
          break;
        }
        default: cells->append(Anything()); break;
      }
    }
    rows->append(cells);
  }
  return std::move(rows);
}

// What the pages keep for the next tree once every value is dropped: the pool of empty
// pages (32 MiB) and the few that each size keeps, with room for the heap's own.
constexpr size_t kMostKeptAfterDropping = size_t{48} << 20;

// The process's mappings, from /proc/self/maps.
size_t mappingCount() {
  FILE* maps = std::fopen("/proc/self/maps", "r");
  if (maps == nullptr) return 0;
  size_t lines = 0;
  for (int c; (c = std::fgetc(maps)) != EOF;) lines += c == '\n';
  std::fclose(maps);
  return lines;
}

// Each round's tree is dropped before the next is made: what stays with the process is
// bounded, measured from before the first tree, and each tree is made in the memory and
// the mappings that the ones before it gave back.
TEST(ValueMemory, GoesBackWhenTreesAreDropped) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's runtime keeps freed memory for itself";
  size_t atStart = residentBytes();
  size_t mappingsWithFirstTree = 0;
  for (int round = 0; round < 10; ++round) {
    {
      Anything tree = largeTree();
      ASSERT_GE(residentBytes() - atStart, size_t{150} << 20) << "the tree is smaller than meant";
      if (round == 0) mappingsWithFirstTree = mappingCount();
      EXPECT_LE(mappingCount(), mappingsWithFirstTree) << "round " << round;
    }
    EXPECT_LE(residentBytes(), atStart + kMostKeptAfterDropping) << "round " << round;
  }
}

// Pages come from a few large reservations rather than a mapping each. Three million
// values need more pages than earlier tests leave pooled.
TEST(ValueMemory, MillionsOfValuesTakeAHandfulOfMappings) {
  size_t before = mappingCount();
  {
    AnySequence numbers(3000000);
    for (int i = 0; i < 3000000; ++i) numbers->append(Anything(i));
    EXPECT_LE(mappingCount(), before + 8);
  }
  EXPECT_LE(mappingCount(), before + 8);
}
#endif

}  // namespace
