// What the thread words of every platform share: the thread_local words behind them.
#include <cstdlib>

#include "platform/platform.h"

namespace qzutil {
namespace platform {

thread_local std::uintptr_t ThreadWord::ownWords[kMostThreadWords];

unsigned ThreadWord::takeOwnIndex() noexcept {
  static std::atomic<unsigned> taken{0};
  unsigned index = taken.fetch_add(1, std::memory_order_relaxed);
  // The library makes a fixed few, at load: more is a fault of its own.
  if (index >= kMostThreadWords) std::abort();
  return index;
}

}  // namespace platform
}  // namespace qzutil
