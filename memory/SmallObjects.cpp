#include "memory/SmallObjects.h"

#include "platform/platform.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

// Under AddressSanitizer, free objects and the unused rest of a page are marked
// unaddressable, so that the sanitizer still reports a use of a value object after it
// was freed.
#if defined(__SANITIZE_ADDRESS__)
#define QZUTIL_POISON_OBJECTS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QZUTIL_POISON_OBJECTS 1
#endif
#endif
#ifdef QZUTIL_POISON_OBJECTS
#include <sanitizer/asan_interface.h>
#define QZUTIL_MARK_UNUSABLE(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define QZUTIL_MARK_USABLE(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define QZUTIL_MARK_UNUSABLE(address, size) ((void)(address), (void)(size))
#define QZUTIL_MARK_USABLE(address, size) ((void)(address), (void)(size))
#endif

namespace qzutil {

namespace {

constexpr size_t kPageSize = size_t{64} << 10;
// Object sizes: multiples of kFineStep up to kFineLimit, then eight sizes between each
// power of two and the next: rounding adds less than 8 bytes to a small object and at
// most an eighth to a larger one. The count of sizes matters beyond memory: a fork holds
// every size's mutex at once, and ThreadSanitizer follows at most 64 locks held by one
// thread.
constexpr size_t kFineStep = 8;
constexpr size_t kFineLimit = 128;
constexpr size_t kFineClasses = kFineLimit / kFineStep;
constexpr size_t kClassesPerDoubling = 8;
constexpr unsigned log2Floor(size_t value) {
  return 63u - static_cast<unsigned>(__builtin_clzll(value));
}
constexpr size_t kClassCount = kFineClasses + (log2Floor(kLargestSmallObject) -
                                               log2Floor(kFineLimit)) * kClassesPerDoubling;
static_assert(kClassCount + 1 < 64, "a fork holds every size's mutex and the pool's");
// What a thread keeps of one size: up to kCacheSlots objects, and no more than
// kCacheBytes' worth once that makes at least 8. A refill takes half of that under the
// size's mutex, and a full cache gives half back under it: with two threads making
// values at once, the mutex's cache line moves between the cores each time, so the
// smallest sizes, of which values take the most, move the most at once. Refills of up
// to 192 objects instead of 64 brought a clone of canada on each of two threads from
// 0.79 to 1.04 of nlohmann::json's copy. The cache takes one page, the most that
// Windows hands out aligned.
constexpr size_t kCacheSlots = 384;
constexpr size_t kCacheBytes = size_t{20} << 10;
// Empty pages: each size keeps a few in its list, and past those they wait, for any
// size, in a pool of kPooledPages, so that a tree made again after one was dropped does
// not ask the system for its pages again. Beyond that they go back to the system.
constexpr size_t kKeptEmptyPages = 2;
constexpr size_t kPooledPages = 512;

constexpr size_t classOf(size_t size) {
  if (size <= kFineLimit) return (size - 1) / kFineStep;
  unsigned doubling = log2Floor(size - 1);  // size lies above 2^doubling, at most twice that
  size_t step = size_t{1} << (doubling - log2Floor(kClassesPerDoubling));
  return kFineClasses + (doubling - log2Floor(kFineLimit)) * kClassesPerDoubling +
         (size - 1) / step - kClassesPerDoubling;
}
constexpr size_t objectSizeOf(size_t sizeClass) {
  if (sizeClass < kFineClasses) return (sizeClass + 1) * kFineStep;
  size_t doubling = (sizeClass - kFineClasses) / kClassesPerDoubling;
  size_t base = kFineLimit << doubling;
  return base + ((sizeClass - kFineClasses) % kClassesPerDoubling + 1) *
                    (base / kClassesPerDoubling);
}
// Every size fits its class, with less than 8 bytes or an eighth to spare, and the
// classes are in the order of their sizes.
constexpr bool classesFit() {
  for (size_t size = 1; size <= kLargestSmallObject; ++size) {
    size_t sizeClass = classOf(size);
    size_t objectSize = objectSizeOf(sizeClass);
    if (sizeClass >= kClassCount || objectSize < size) return false;
    if (objectSize - size >= (size < kFineLimit ? kFineStep : size / kClassesPerDoubling + 1)) {
      return false;
    }
    if (sizeClass > 0 && objectSizeOf(sizeClass - 1) >= size) return false;
  }
  return classOf(kLargestSmallObject) == kClassCount - 1;
}
static_assert(classesFit(), "every size has its class");

// How many freed objects of a size a thread keeps (an even number), and where they lie
// in its cache.
constexpr size_t cacheLimitOf(size_t sizeClass) {
  return std::min(std::max<size_t>(8, (kCacheBytes / objectSizeOf(sizeClass)) & ~size_t{1}),
                  kCacheSlots);
}
constexpr size_t cacheStartOf(size_t sizeClass) {
  size_t start = 0;
  for (size_t i = 0; i < sizeClass; ++i) start += cacheLimitOf(i);
  return start;
}

// The head of a page: which of its objects are free, one bit each. Its objects follow
// from `objects` on. Free objects hold nothing: giving one back writes only its bit, and
// objects are handed out in the order of their addresses, so that what one operation
// makes lies together.
struct Page {
  char* objects;
  uint32_t objectSize;
  uint32_t objectCount;
  uint32_t freeCount;   // set bits
  uint32_t firstWord;   // no word before it has a set bit
  uint32_t reciprocal;  // 2^32 / objectSize, rounded up: offset / objectSize without a division
  bool listed;          // in its size's list of pages with free objects
  bool owned;           // a thread's own page of its size, never listed
  Page* previous;
  Page* next;
  uint64_t freeBits[1];  // objectCount bits; the page's first words hold more of them

  uint32_t indexOf(const void* object) const noexcept {
    auto offset = static_cast<uint64_t>(static_cast<const char*>(object) - objects);
    return static_cast<uint32_t>((offset * reciprocal) >> 32);
  }
};

// The page's layout for objects of `objectSize` bytes: how many fit beside the head and
// its bits, and where the first begins (64-byte aligned).
struct PageLayout {
  uint32_t objectCount;
  uint32_t objectsOffset;
};
PageLayout layoutFor(size_t objectSize) noexcept {
  auto offsetFor = [](size_t count) {
    size_t head = offsetof(Page, freeBits) + (count + 63) / 64 * sizeof(uint64_t);
    return (head + 63) / 64 * 64;
  };
  size_t count = kPageSize / objectSize;
  while (offsetFor(count) + count * objectSize > kPageSize) --count;
  return {static_cast<uint32_t>(count), static_cast<uint32_t>(offsetFor(count))};
}

Page* pageOf(const void* object) noexcept {
  return reinterpret_cast<Page*>(reinterpret_cast<uintptr_t>(object) & ~(kPageSize - 1));
}

// Which regions of kPageSize bytes are pages, and of which object size, so that
// freeSmallObject can tell its objects from other memory and learn their size without
// reading the page: one byte per region of the 48-bit address space (the size class plus
// one, 0 for memory that holds no objects), in leaves of 2^16 bytes made as needed and
// kept for the life of the process. A page keeps its byte while it waits empty, and
// changes it only when it is given to another size.
class PageMap {
 public:
  // The size class of the page at `address` plus one; 0 when it is none.
  size_t classPlusOne(const void* address) const noexcept {
    auto value = reinterpret_cast<uintptr_t>(address);
    if (value >> kAddressBits) return 0;
    uintptr_t region = value / kPageSize;
    std::atomic<uint8_t>* leaf = leaves[region >> kLeafBits].load(std::memory_order_acquire);
    if (leaf == nullptr) return 0;
    return leaf[region & (kLeafSize - 1)].load(std::memory_order_relaxed);
  }
  // Makes room for the page's byte. Throws std::bad_alloc when a leaf cannot be made;
  // the map is then unchanged.
  void add(const void* page) {
    uintptr_t region = reinterpret_cast<uintptr_t>(page) / kPageSize;
    if (region >> (kAddressBits - 16)) throw std::bad_alloc();  // beyond what the map covers
    leafOf(region);
  }
  // For a page that add took in: its objects are now of `sizeClass`.
  void setClass(const void* page, size_t sizeClass) noexcept {
    uintptr_t region = reinterpret_cast<uintptr_t>(page) / kPageSize;
    std::atomic<uint8_t>* leaf = leaves[region >> kLeafBits].load(std::memory_order_acquire);
    leaf[region & (kLeafSize - 1)].store(static_cast<uint8_t>(sizeClass + 1),
                                         std::memory_order_relaxed);
  }

 private:
  static constexpr unsigned kAddressBits = 48;
  static constexpr unsigned kLeafBits = 16;
  static constexpr size_t kLeafSize = size_t{1} << kLeafBits;
  static constexpr size_t kLeafCount = (uint64_t{1} << kAddressBits) / kPageSize / kLeafSize;
  static_assert(kLeafSize <= kPageSize, "a leaf fits a page");
  static_assert(kClassCount < 255, "a size class and one fit a byte");

  // Leaves are made without a lock: a thread that loses the race to install one frees
  // its own.
  std::atomic<uint8_t>* leafOf(uintptr_t region) {
    std::atomic<std::atomic<uint8_t>*>& slot = leaves[region >> kLeafBits];
    std::atomic<uint8_t>* leaf = slot.load(std::memory_order_acquire);
    if (leaf != nullptr) return leaf;
    // From the system, as the pages are, and zero as it comes.
    void* memory = platform::takeAlignedPages(kPageSize);
    if (memory == nullptr) throw std::bad_alloc();
    auto* made = ::new (memory) std::atomic<uint8_t>[kLeafSize]();
    if (slot.compare_exchange_strong(leaf, made, std::memory_order_acq_rel)) return made;
    platform::releaseAlignedPages(memory, kPageSize);
    return leaf;
  }

  // Zero in static storage: nothing to construct, nothing to destroy, so that objects
  // may be freed at any time during the process's exit.
  std::atomic<std::atomic<uint8_t>*> leaves[kLeafCount];
};

PageMap pageMap;

// Address space for pages comes in reservations of kReservationSize bytes, each one
// mapping, at a multiple of its size so that a page finds its reservation by its
// address. A reservation's first page is its head; the others are handed out in order,
// and a page whose memory goes back to the system keeps its place, to be taken again
// before any new one. A million small values thus take a handful of mappings, not one
// per page.
constexpr size_t kReservationSize = size_t{16} << 20;
constexpr size_t kPagesPerReservation = kReservationSize / kPageSize;

struct Reservation {
  Reservation* next;
  size_t handedOut;       // pages past the head handed out so far, in address order
  size_t givenBackCount;  // set bits of givenBack
  uint64_t givenBack[kPagesPerReservation / 64];  // pages whose memory went back to the system

  char* page(size_t index) noexcept { return reinterpret_cast<char*>(this) + index * kPageSize; }
  static Reservation* of(void* page) noexcept {
    return reinterpret_cast<Reservation*>(reinterpret_cast<uintptr_t>(page) & ~(kReservationSize - 1));
  }
  size_t indexOf(void* page) const noexcept {
    return (static_cast<char*>(page) - reinterpret_cast<const char*>(this)) / kPageSize;
  }
};
static_assert(sizeof(Reservation) <= kPageSize, "a reservation's head fits its first page");

// Empty pages that any size may take before asking the system, behind a mutex of their
// own that is taken after a size's mutex, never before. System calls are made outside
// it, but for the making of a reservation.
class PagePool {
 public:
  // A page from the pool, from those that went back to the system, or a new one, in the
  // page map; std::bad_alloc when there is none.
  void* take() {
    char* page;
    {
      std::lock_guard<platform::BriefSpinMutex> lock(mutex);
      if (pooled != nullptr) {
        PooledPage* pooledPage = pooled;
        pooled = pooledPage->next;
        --count;
        return pooledPage;
      }
      page = givenBackCount > 0 ? takeGivenBack() : handOutNew();
    }
    if (!platform::commitPages(page, kPageSize)) {
      std::lock_guard<platform::BriefSpinMutex> lock(mutex);
      markGivenBack(page);
      throw std::bad_alloc();
    }
    return page;
  }
  // Takes back a page whose objects are all free. Past kPooledPages of them, the memory
  // of the older half goes back to the system at once: in address order, each stretch
  // of neighbouring pages in one call, since every call costs the system a flush of the
  // address translations however much it covers.
  void give(void* memory) noexcept {
    QZUTIL_MARK_USABLE(memory, kPageSize);
    constexpr size_t kKept = kPooledPages / 2;
    char* older[kPooledPages + 1 - kKept];
    size_t olderCount = 0;
    {
      std::lock_guard<platform::BriefSpinMutex> lock(mutex);
      pooled = ::new (memory) PooledPage{pooled};
      if (++count <= kPooledPages) return;
      PooledPage* kept = pooled;
      for (size_t i = 1; i < kKept; ++i) kept = kept->next;
      for (PooledPage* page = kept->next; page != nullptr; page = page->next) {
        older[olderCount++] = reinterpret_cast<char*>(page);
      }
      kept->next = nullptr;
      count = kKept;
    }
    std::sort(older, older + olderCount);
    for (size_t start = 0, end; start < olderCount; start = end) {
      for (end = start + 1; end < olderCount && older[end] == older[end - 1] + kPageSize;) ++end;
      platform::decommitPages(older[start], (end - start) * kPageSize);
    }
    std::lock_guard<platform::BriefSpinMutex> lock(mutex);
    for (size_t i = 0; i < olderCount; ++i) markGivenBack(older[i]);
  }

  platform::BriefSpinMutex mutex;

 private:
  struct PooledPage {
    PooledPage* next;
  };

  char* takeGivenBack() noexcept {
    Reservation* reservation = reservations;
    while (reservation->givenBackCount == 0) reservation = reservation->next;
    size_t word = 0;
    while (reservation->givenBack[word] == 0) ++word;
    size_t index = word * 64 + static_cast<size_t>(__builtin_ctzll(reservation->givenBack[word]));
    reservation->givenBack[word] &= reservation->givenBack[word] - 1;
    --reservation->givenBackCount;
    --givenBackCount;
    return reservation->page(index);
  }
  char* handOutNew() {
    if (reservations == nullptr || reservations->handedOut == kPagesPerReservation - 1) {
      void* memory = platform::reservePages(kReservationSize);
      if (memory == nullptr || !platform::commitPages(memory, sizeof(Reservation))) {
        throw std::bad_alloc();  // a reservation whose head cannot be committed stays unused
      }
      reservations = ::new (memory) Reservation{reservations, 0, 0, {}};
    }
    char* page = reservations->page(reservations->handedOut + 1);
    pageMap.add(page);
    ++reservations->handedOut;
    return page;
  }
  // Under the mutex.
  void markGivenBack(void* page) noexcept {
    Reservation* reservation = Reservation::of(page);
    size_t index = reservation->indexOf(page);
    reservation->givenBack[index / 64] |= uint64_t{1} << (index % 64);
    ++reservation->givenBackCount;
    ++givenBackCount;
  }

  PooledPage* pooled = nullptr;
  size_t count = 0;
  Reservation* reservations = nullptr;  // the newest first, the only one with new pages
  size_t givenBackCount = 0;            // over all reservations
};

// The pages of one object size, behind a mutex that threads take only to refill their
// cache or to give part of it back. A thread with a cache refills it from a page of its
// own, its home page of the size, taken off the list until all its objects are handed
// out or the thread ends: objects of two threads never share a page, so that threads
// that make values at once do not write the same bitmap words, or objects next to each
// other, from two processor cores. Objects freed on any thread still go back to their
// page. Each size lies on cache lines of its own, apart from its neighbours' mutexes.
// The mutexes spin a little before they sleep: a holder lets go within a microsecond,
// and a thread put to sleep and woken again costs tens of them, during which the other
// thread soon waits for the mutex in turn, so that two threads came to take turns.
struct alignas(64) SizeClass {
  platform::BriefSpinMutex mutex;
  uint32_t objectSize = 0;
  uint32_t cacheLimit = 0;    // cacheLimitOf this size
  uint32_t cacheStart = 0;    // cacheStartOf this size
  PageLayout layout{};
  Page* available = nullptr;  // pages with free objects
  size_t emptyPages = 0;      // of those, the ones with every object free

  // Hands out up to `wanted` objects (at least 1) into `out`, in the order of their
  // addresses; returns how many. From the thread's home page when `home` is not null,
  // taking a new one there once it has none left. std::bad_alloc, with nothing taken,
  // when no page has any and none can be made.
  size_t take(void** out, size_t wanted, PagePool& pool, Page** home) {
    std::lock_guard<platform::BriefSpinMutex> lock(mutex);
    size_t taken = 0;
    while (taken < wanted) {
      Page* page = home != nullptr ? *home : nullptr;
      if (page == nullptr || page->freeCount == 0) {
        if (available == nullptr) {
          if (taken > 0) break;
          newPage(pool);
        }
        page = available;
        if (page->freeCount == page->objectCount) --emptyPages;
        if (home != nullptr) {
          if (*home != nullptr) (*home)->owned = false;  // listed again by its next free
          unlist(page);
          page->owned = true;
          *home = page;
        }
      }
      uint32_t word = page->firstWord;
      while (taken < wanted && page->freeCount > 0) {
        uint64_t bits = page->freeBits[word];
        if (bits == 0) {
          ++word;
          continue;
        }
        unsigned bit = static_cast<unsigned>(__builtin_ctzll(bits));
        page->freeBits[word] = bits & (bits - 1);
        out[taken++] = page->objects + (size_t{word} * 64 + bit) * objectSize;
        --page->freeCount;
      }
      page->firstWord = word;
      if (page->freeCount == 0 && page->listed) unlist(page);
    }
    return taken;
  }

  // Gives up a thread's home page: the page goes back to the list, or to the pool when
  // it is empty and this size keeps enough.
  void disown(Page* page, PagePool& pool) noexcept {
    std::lock_guard<platform::BriefSpinMutex> lock(mutex);
    page->owned = false;
    if (page->freeCount == 0) return;
    enlist(page);
    if (page->freeCount == page->objectCount) settleEmpty(page, pool);
  }

  // Takes back `count` objects; a page whose objects are then all free goes to the pool
  // unless this size keeps it.
  void giveBack(void* const* objects, size_t count, PagePool& pool) noexcept {
    std::lock_guard<platform::BriefSpinMutex> lock(mutex);
    for (size_t i = 0; i < count; ++i) {
      Page* page = pageOf(objects[i]);
      uint32_t index = page->indexOf(objects[i]);
      uint32_t word = index / 64;
      page->freeBits[word] |= uint64_t{1} << (index % 64);
      if (word < page->firstWord) page->firstWord = word;
      if (!page->listed && !page->owned) enlist(page);
      if (++page->freeCount == page->objectCount && !page->owned) settleEmpty(page, pool);
    }
  }

 private:
  // A listed page whose objects are all free goes to the pool unless this size keeps it.
  void settleEmpty(Page* page, PagePool& pool) noexcept {
    if (emptyPages == kKeptEmptyPages) {
      unlist(page);
      page->~Page();
      pool.give(page);
    } else {
      ++emptyPages;
    }
  }

  void newPage(PagePool& pool) {
    void* memory = pool.take();
    auto* page = static_cast<Page*>(memory);
    pageMap.setClass(page, classOf(objectSize));
    page->objects = static_cast<char*>(memory) + layout.objectsOffset;
    page->objectSize = objectSize;
    page->objectCount = layout.objectCount;
    page->freeCount = layout.objectCount;
    page->firstWord = 0;
    page->owned = false;
    page->reciprocal = static_cast<uint32_t>(((uint64_t{1} << 32) + objectSize - 1) / objectSize);
    uint32_t fullWords = layout.objectCount / 64;
    for (uint32_t i = 0; i < fullWords; ++i) page->freeBits[i] = ~uint64_t{0};
    if (layout.objectCount % 64 != 0) {
      page->freeBits[fullWords] = (uint64_t{1} << (layout.objectCount % 64)) - 1;
    }
    QZUTIL_MARK_UNUSABLE(page->objects, kPageSize - layout.objectsOffset);
    enlist(page);
    ++emptyPages;
  }
  void enlist(Page* page) noexcept {
    page->previous = nullptr;
    page->next = available;
    if (available != nullptr) available->previous = page;
    available = page;
    page->listed = true;
  }
  void unlist(Page* page) noexcept {
    if (page->previous != nullptr) {
      page->previous->next = page->next;
    } else {
      available = page->next;
    }
    if (page->next != nullptr) page->next->previous = page->previous;
    page->listed = false;
  }
};

// Every size and the pool, made once and never freed, so that objects may be freed
// during the process's exit.
struct Pages {
  SizeClass sizes[kClassCount];
  PagePool pool;
  bool threadCaches = false;  // whether the system keeps each thread's cache for it
};
Pages& pages();
void releaseThreadCache(void* state) noexcept;

// A fork copies the process with only the forking thread: a mutex that another thread
// held at that instant would stay taken in the child for ever. The forking thread takes
// them all first, in the order in which they nest, and both processes give them back
// after.
void holdPagesForFork() {
  for (SizeClass& size : pages().sizes) size.mutex.lock();
  pages().pool.mutex.lock();
}
void releasePagesAfterFork() {
  pages().pool.mutex.unlock();
  for (size_t i = kClassCount; i-- > 0;) pages().sizes[i].mutex.unlock();
}

Pages& pages() {
  static Pages* made = [] {
    auto* all = new Pages;
    for (size_t i = 0; i < kClassCount; ++i) {
      SizeClass& size = all->sizes[i];
      size.objectSize = static_cast<uint32_t>(objectSizeOf(i));
      size.cacheLimit = static_cast<uint32_t>(cacheLimitOf(i));
      size.cacheStart = static_cast<uint32_t>(cacheStartOf(i));
      size.layout = layoutFor(size.objectSize);
    }
    platform::atFork(holdPagesForFork, releasePagesAfterFork, releasePagesAfterFork);
    all->threadCaches = platform::startThreadStates(releaseThreadCache);
    return all;
  }();
  return *made;
}

// A thread's free objects of each size, ready for its next allocations: a stack of
// addresses, so that neither freeing nor giving back reads the objects themselves; and
// its home page of each size.
struct ThreadCache {
  uint32_t counts[kClassCount];
  Page* homes[kClassCount];
  void* objects[cacheStartOf(kClassCount)];  // each size's stack from its cacheStart on

  void** stackOf(const SizeClass& size) noexcept { return objects + size.cacheStart; }

  void giveBackAll() noexcept {
    for (size_t i = 0; i < kClassCount; ++i) {
      SizeClass& size = pages().sizes[i];
      if (counts[i] > 0) size.giveBack(stackOf(size), counts[i], pages().pool);
      counts[i] = 0;
      if (homes[i] != nullptr) size.disown(homes[i], pages().pool);
      homes[i] = nullptr;
    }
  }
};
static_assert(sizeof(ThreadCache) <= kPageSize, "a thread's cache takes one page");

// Gives a thread's cache back when the thread ends (platform::startThreadStates): the
// system, not the C runtime, makes the call, so that it comes whatever the order of the
// thread's other destructors, which may still free objects after it.
void releaseThreadCache(void* state) noexcept {
  auto* cache = static_cast<ThreadCache*>(state);
  cache->giveBackAll();
  platform::releaseAlignedPages(cache, kPageSize);
}

ThreadCache* makeThreadCache() noexcept {
  void* memory = platform::takeAlignedPages(kPageSize);
  if (memory == nullptr) return nullptr;  // the thread goes straight to the pages
  auto* cache = ::new (memory) ThreadCache();
  if (!platform::setThreadState(cache)) {
    platform::releaseAlignedPages(memory, kPageSize);
    return nullptr;
  }
  return cache;
}

// The calling thread's cache, made on first use; null once the thread has ended, or when
// the system keeps no state for threads.
inline ThreadCache* currentCache(const Pages& all) noexcept {
  if (!all.threadCaches) return nullptr;
  void* state = platform::threadState();
  if (state == nullptr) return makeThreadCache();
  if (reinterpret_cast<uintptr_t>(state) == platform::kEndedThreadState) return nullptr;
  return static_cast<ThreadCache*>(state);
}

}  // namespace

void* allocateSmallObject(size_t size) {
  size_t sizeClass = classOf(size == 0 ? 1 : size);
  Pages& all = pages();
  SizeClass& pagesOfSize = all.sizes[sizeClass];
  void* object;
  ThreadCache* cache = currentCache(all);
  if (cache == nullptr) {
    pagesOfSize.take(&object, 1, all.pool, nullptr);
  } else {
    void** stack = cache->stackOf(pagesOfSize);
    uint32_t& count = cache->counts[sizeClass];
    if (count == 0) {
      count = static_cast<uint32_t>(pagesOfSize.take(stack, pagesOfSize.cacheLimit / 2, all.pool,
                                                     &cache->homes[sizeClass]));
      // Handed out from the top: the lowest address first.
      std::reverse(stack, stack + count);
    }
    object = stack[--count];
  }
  QZUTIL_MARK_USABLE(object, pagesOfSize.objectSize);
  return object;
}

bool freeSmallObject(void* object) noexcept {
  const size_t classPlusOne = pageMap.classPlusOne(object);
  if (classPlusOne == 0) return false;
  const size_t sizeClass = classPlusOne - 1;
  Pages& all = pages();
  SizeClass& pagesOfSize = all.sizes[sizeClass];
  QZUTIL_MARK_UNUSABLE(object, pagesOfSize.objectSize);
  ThreadCache* cache = currentCache(all);
  if (cache == nullptr) {
    pagesOfSize.giveBack(&object, 1, all.pool);
    return true;
  }
  void** stack = cache->stackOf(pagesOfSize);
  uint32_t& count = cache->counts[sizeClass];
  if (count == pagesOfSize.cacheLimit) {
    // The older half goes back; the objects freed last stay for the next allocations.
    uint32_t half = count / 2;
    pagesOfSize.giveBack(stack, half, all.pool);
    std::memmove(stack, stack + half, (count - half) * sizeof(void*));
    count -= half;
  }
  stack[count++] = object;
  return true;
}

}  // namespace qzutil
