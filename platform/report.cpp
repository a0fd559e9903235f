// What the platform files share.
#include <atomic>
#include <cstdio>

#include "platform/platform.h"

namespace qzutil {
namespace platform {

void reportUnusableMutex(const char* name) noexcept {
  static std::atomic<bool> reported{false};
  if (reported.exchange(true)) return;
  std::fprintf(stderr, "qzutil: the named mutex \"%s\" cannot be used; going on without it\n",
               name);
}

}  // namespace platform
}  // namespace qzutil
