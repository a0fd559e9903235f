#include "memory/SmallObjects.h"

#include "platform/platform.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>


// Under AddressSanitizer, objects that are free (but for the link that threads them on a
// list) and the untouched rest of a page are marked unaddressable, so that the sanitizer
// still reports a use of a value object after it was freed.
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
// Object sizes: multiples of kFineStep up to kFineLimit, then of kCoarseStep: rounding
// adds less than 8 bytes to a small object and less than an eighth to a larger one.
constexpr size_t kFineStep = 8;
constexpr size_t kFineLimit = 256;
constexpr size_t kCoarseStep = 32;
constexpr size_t kFineClasses = kFineLimit / kFineStep;
constexpr size_t kClassCount = kFineClasses + (kLargestSmallObject - kFineLimit) / kCoarseStep;
// What a thread keeps of one size: this many bytes' worth of objects, at least 8.
constexpr size_t kCacheBytes = size_t{16} << 10;
// Empty pages kept of each size, so that a tree made again after one was dropped does
// not ask the system for its pages again.
constexpr size_t kKeptEmptyPages = 64;

constexpr size_t classOf(size_t size) {
  return size <= kFineLimit ? (size - 1) / kFineStep
                            : kFineClasses + (size - kFineLimit - 1) / kCoarseStep;
}
constexpr size_t objectSizeOf(size_t sizeClass) {
  return sizeClass < kFineClasses ? (sizeClass + 1) * kFineStep
                                  : kFineLimit + (sizeClass + 1 - kFineClasses) * kCoarseStep;
}
static_assert(objectSizeOf(classOf(kLargestSmallObject)) == kLargestSmallObject &&
                  classOf(kLargestSmallObject) == kClassCount - 1 &&
                  objectSizeOf(classOf(kFineLimit + 1)) == kFineLimit + kCoarseStep,
              "every size has its class");

struct FreeObject {
  FreeObject* next;
};

struct SizeClass;

// The head of a page; its objects follow, from kHeaderSize on.
struct Page {
  SizeClass* owner;
  size_t objectSize;
  FreeObject* freed = nullptr;  // objects given back to the page
  char* untouched;              // objects never handed out start here and end at `end`
  char* end;
  size_t handedOut = 0;         // objects in use or in a thread's cache
  Page* previous = nullptr;     // in the owner's list of pages with objects to hand out
  Page* next = nullptr;
  bool listed = false;
};
constexpr size_t kHeaderSize = (sizeof(Page) + 63) / 64 * 64;

Page* pageOf(const void* object) noexcept {
  return reinterpret_cast<Page*>(reinterpret_cast<uintptr_t>(object) & ~(kPageSize - 1));
}

// Which regions of kPageSize bytes are pages, so that freeSmallObject can tell its
// objects from other memory: one bit per region of the 48-bit address space, in leaves
// of 2^16 bits made as needed and kept for the life of the process.
class PageMap {
 public:
  bool contains(const void* address) const noexcept {
    auto value = reinterpret_cast<uintptr_t>(address);
    if (value >> kAddressBits) return false;
    uintptr_t region = value / kPageSize;
    std::atomic<uint64_t>* leaf = leaves[region >> kLeafBits].load(std::memory_order_acquire);
    if (leaf == nullptr) return false;
    uintptr_t bit = region & (kLeafSize - 1);
    return (leaf[bit / 64].load(std::memory_order_relaxed) >> (bit % 64)) & 1;
  }
  // Throws std::bad_alloc when a leaf cannot be made; the map is then unchanged.
  void add(const void* page) {
    uintptr_t region = reinterpret_cast<uintptr_t>(page) / kPageSize;
    if (region >> (kAddressBits - 16)) throw std::bad_alloc();  // beyond what the map covers
    uintptr_t bit = region & (kLeafSize - 1);
    leafOf(region)[bit / 64].fetch_or(uint64_t{1} << (bit % 64), std::memory_order_relaxed);
  }
  void remove(const void* page) noexcept {
    uintptr_t region = reinterpret_cast<uintptr_t>(page) / kPageSize;
    uintptr_t bit = region & (kLeafSize - 1);
    std::atomic<uint64_t>* leaf = leaves[region >> kLeafBits].load(std::memory_order_acquire);
    leaf[bit / 64].fetch_and(~(uint64_t{1} << (bit % 64)), std::memory_order_relaxed);
  }

 private:
  static constexpr unsigned kAddressBits = 48;
  static constexpr unsigned kLeafBits = 16;
  static constexpr size_t kLeafSize = size_t{1} << kLeafBits;
  static constexpr size_t kLeafCount = (uint64_t{1} << kAddressBits) / kPageSize / kLeafSize;
  static_assert(kLeafSize / 8 <= kPageSize, "a leaf fits a page");

  // Leaves are made without a lock: a thread that loses the race to install one frees
  // its own.
  std::atomic<uint64_t>* leafOf(uintptr_t region) {
    std::atomic<std::atomic<uint64_t>*>& slot = leaves[region >> kLeafBits];
    std::atomic<uint64_t>* leaf = slot.load(std::memory_order_acquire);
    if (leaf != nullptr) return leaf;
    // From the system, as the pages are, and zero as it comes.
    void* memory = platform::takeAlignedPages(kPageSize);
    if (memory == nullptr) throw std::bad_alloc();
    auto* made = ::new (memory) std::atomic<uint64_t>[kLeafSize / 64]();
    if (slot.compare_exchange_strong(leaf, made, std::memory_order_acq_rel)) return made;
    platform::releaseAlignedPages(memory, kPageSize);
    return leaf;
  }

  // Zero in static storage: nothing to construct, nothing to destroy, so that objects
  // may be freed at any time during the process's exit.
  std::atomic<std::atomic<uint64_t>*> leaves[kLeafCount];
};

PageMap pageMap;

// The pages of one object size, behind a mutex that threads take only to refill their
// cache or to give part of it back.
struct SizeClass {
  std::mutex mutex;
  size_t objectSize = 0;
  Page* available = nullptr;  // pages with objects to hand out
  size_t emptyPages = 0;      // of those, the ones with no object handed out

  // Links up to `wanted` objects (at least 1) onto `list`; returns how many.
  // std::bad_alloc, with nothing taken, when no page has any and none can be made.
  size_t take(FreeObject*& list, size_t wanted) {
    std::lock_guard<std::mutex> lock(mutex);
    size_t taken = 0;
    while (taken < wanted) {
      if (available == nullptr) {
        if (taken > 0) break;
        newPage();
      }
      Page* page = available;
      if (page->handedOut == 0) --emptyPages;
      while (taken < wanted) {
        FreeObject* object = page->freed;
        if (object != nullptr) {
          page->freed = object->next;
        } else if (page->untouched != page->end) {
          object = reinterpret_cast<FreeObject*>(page->untouched);
          QZUTIL_MARK_USABLE(object, sizeof(FreeObject));
          page->untouched += objectSize;
        } else {
          break;
        }
        object->next = list;
        list = object;
        ++page->handedOut;
        ++taken;
      }
      if (page->freed == nullptr && page->untouched == page->end) unlist(page);
    }
    return taken;
  }

  // Takes back every object of `list`; a page whose objects are then all back goes back
  // to the system, unless fewer than kKeptEmptyPages are kept.
  void giveBack(FreeObject* list) noexcept {
    std::lock_guard<std::mutex> lock(mutex);
    while (list != nullptr) {
      FreeObject* object = list;
      list = list->next;
      Page* page = pageOf(object);
      object->next = page->freed;
      page->freed = object;
      if (!page->listed) enlist(page);
      if (--page->handedOut == 0) {
        if (emptyPages == kKeptEmptyPages) {
          release(page);
        } else {
          ++emptyPages;
        }
      }
    }
  }

 private:
  void newPage() {
    void* memory = platform::takeAlignedPages(kPageSize);
    if (memory == nullptr) throw std::bad_alloc();
    try {
      pageMap.add(memory);
    } catch (...) {
      platform::releaseAlignedPages(memory, kPageSize);
      throw;
    }
    auto* page = ::new (memory) Page();
    page->owner = this;
    page->objectSize = objectSize;
    page->untouched = static_cast<char*>(memory) + kHeaderSize;
    page->end = page->untouched + (kPageSize - kHeaderSize) / objectSize * objectSize;
    QZUTIL_MARK_UNUSABLE(page->untouched, kPageSize - kHeaderSize);
    enlist(page);
    ++emptyPages;
  }
  void release(Page* page) noexcept {
    unlist(page);
    pageMap.remove(page);
    page->~Page();
    QZUTIL_MARK_USABLE(page, kPageSize);
    platform::releaseAlignedPages(page, kPageSize);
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

SizeClass* sizeClasses();

// A fork copies the process with only the forking thread: a size's mutex that another
// thread held at that instant would stay taken in the child for ever. The forking thread
// takes them all first, in one order, and both processes give them back after.
void holdPagesForFork() {
  for (size_t i = 0; i < kClassCount; ++i) sizeClasses()[i].mutex.lock();
}
void releasePagesAfterFork() {
  for (size_t i = kClassCount; i-- > 0;) sizeClasses()[i].mutex.unlock();
}

SizeClass* sizeClasses() {
  static SizeClass* classes = [] {
    // Made once and never freed, so that objects may be freed during the process's exit.
    auto* made = new SizeClass[kClassCount];
    for (size_t i = 0; i < kClassCount; ++i) made[i].objectSize = objectSizeOf(i);
    platform::atFork(holdPagesForFork, releasePagesAfterFork, releasePagesAfterFork);
    return made;
  }();
  return classes;
}

size_t cacheLimit(size_t objectSize) {
  return objectSize * 8 > kCacheBytes ? 8 : kCacheBytes / objectSize;
}

// A thread's freed objects of each size, ready for its next allocations.
struct ThreadCache {
  FreeObject* lists[kClassCount] = {};
  size_t counts[kClassCount] = {};

  void giveBackAll() noexcept {
    for (size_t i = 0; i < kClassCount; ++i) {
      if (lists[i] != nullptr) sizeClasses()[i].giveBack(lists[i]);
      lists[i] = nullptr;
      counts[i] = 0;
    }
  }
};

#ifdef _WIN32
constexpr bool kThreadCaches = false;
#else
constexpr bool kThreadCaches = true;
#endif
// The library's thread-local variables keep the default TLS model: with initial-exec on
// any of them, glibc must place them all (the text buffers included, kilobytes) in static
// TLS, whose spare room is too small for that, and loading the library with dlopen
// (Python's ctypes, plug-in hosts) fails.
thread_local ThreadCache* threadCache = nullptr;
// Set once the thread's cache has been given back at its exit: later frees and
// allocations on the thread go straight to the pages.
thread_local bool threadCacheRetired = false;

// Gives the thread's cache back when the thread ends.
struct ThreadCacheOwner {
  ThreadCache cache;
  ~ThreadCacheOwner() {
    cache.giveBackAll();
    threadCache = nullptr;
    threadCacheRetired = true;
  }
};

// The calling thread's cache, made on first use; null once the thread is ending. On
// Windows, null always: there a thread's thread_local objects are destroyed by the C
// runtime at thread exit in an order that can leave the cache's pointer to a freed
// block, and every allocation takes its size's mutex instead.
ThreadCache* currentCache() noexcept {
  if (kThreadCaches && threadCache == nullptr && !threadCacheRetired) {
    static thread_local ThreadCacheOwner owner;
    threadCache = &owner.cache;
  }
  return threadCache;
}

}  // namespace

void* allocateSmallObject(size_t size) {
  size_t sizeClass = classOf(size == 0 ? 1 : size);
  ThreadCache* cache = currentCache();
  if (cache == nullptr) {
    FreeObject* object = nullptr;
    sizeClasses()[sizeClass].take(object, 1);
    QZUTIL_MARK_USABLE(object, objectSizeOf(sizeClass));
    return object;
  }
  FreeObject*& list = cache->lists[sizeClass];
  if (list == nullptr) {
    SizeClass& pages = sizeClasses()[sizeClass];
    cache->counts[sizeClass] = pages.take(list, cacheLimit(pages.objectSize) / 2);
  }
  FreeObject* object = list;
  list = object->next;
  --cache->counts[sizeClass];
  QZUTIL_MARK_USABLE(object, objectSizeOf(sizeClass));
  return object;
}

bool freeSmallObject(void* memory) noexcept {
  if (memory == nullptr || !pageMap.contains(memory)) return false;
  auto* object = static_cast<FreeObject*>(memory);
  SizeClass& pages = *pageOf(object)->owner;
  QZUTIL_MARK_UNUSABLE(object + 1, pages.objectSize - sizeof(FreeObject));
  ThreadCache* cache = currentCache();
  if (cache == nullptr) {
    object->next = nullptr;
    pages.giveBack(object);
    return true;
  }
  size_t sizeClass = classOf(pages.objectSize);
  object->next = cache->lists[sizeClass];
  cache->lists[sizeClass] = object;
  size_t limit = cacheLimit(pages.objectSize);
  if (++cache->counts[sizeClass] > limit) {
    // Half goes back: the list's first half, cut after limit / 2 objects.
    FreeObject* last = object;
    for (size_t i = 1; i < limit / 2; ++i) last = last->next;
    FreeObject* given = cache->lists[sizeClass];
    cache->lists[sizeClass] = last->next;
    last->next = nullptr;
    cache->counts[sizeClass] -= limit / 2;
    pages.giveBack(given);
  }
  return true;
}

}  // namespace qzutil
