// Entry point of a libFuzzer program: runs the one target linked into it.
#include <cstdio>
#include <cstdlib>

#include "FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<qzutil_fuzz::Target>& all = qzutil_fuzz::targets();
  if (all.size() != 1) {
    std::fprintf(stderr, "a fuzz program needs exactly one target, it has %zu\n", all.size());
    std::abort();
  }
  qzutil_fuzz::runWithinBudget(all.front(), data, size);
  return 0;
}
