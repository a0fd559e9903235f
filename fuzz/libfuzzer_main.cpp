// Entry point of a libFuzzer program: runs the one target linked into it.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "AllocationHook.h"
#include "FuzzTarget.h"

namespace {

std::terminate_handler standardTerminate;

// An exception that escapes a target is a finding: libFuzzer saves the input from its
// abort handler, which needs memory that the allocation budget may refuse.
void terminateWithAllocations() {
  allocation_hook::stopFailing();
  standardTerminate();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  standardTerminate = std::set_terminate(terminateWithAllocations);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<qzutil_fuzz::Target>& all = qzutil_fuzz::targets();
  if (all.size() != 1) {
    std::fprintf(stderr, "a fuzz program needs exactly one target, it has %zu\n", all.size());
    std::abort();
  }
  qzutil_fuzz::runWithinBudget(all.front(), data, size);
  return 0;
}
