// Linked into every benchmark: tells glibc's allocator to keep freed memory in the
// process instead of handing large blocks back to the kernel. A benchmark that builds
// and frees megabytes per iteration would otherwise pay for page faults on fresh
// memory in every iteration, which on a virtual machine costs more than the work
// measured and swings from run to run; every library measured here gains alike.
#include <malloc.h>

namespace {

struct KeepFreedMemory {
  KeepFreedMemory() {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the largest threshold glibc accepts
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
  }
} keepFreedMemory;

}  // namespace
