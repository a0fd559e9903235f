// What the thread words of every platform share: the thread-local words behind them.
#include <cstdlib>

#include "platform/platform.h"

namespace qzutil {
namespace platform {

#ifdef _WIN32
thread_local std::uintptr_t ThreadWord::ownWords[kMostThreadWords];
#else
__thread std::uintptr_t ThreadWord::ownWords[kMostThreadWords];
#endif

unsigned ThreadWord::takeOwnIndex() noexcept {
  static std::atomic<unsigned> taken{0};
  unsigned index = taken.fetch_add(1, std::memory_order_relaxed);
  // The library makes a fixed few, at load: more is a fault of its own.
  if (index >= kMostThreadWords) std::abort();
  return index;
}

}  // namespace platform
}  // namespace qzutil
