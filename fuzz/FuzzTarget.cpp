#include "FuzzTarget.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <sstream>

#include "AllocationHook.h"
#include "encoding/RecordBytes.h"

namespace qzutil_fuzz {
namespace {

std::vector<Target>& registry() {
  static std::vector<Target> all;
  return all;
}

void printAndAbort(const char* failure) {
  allocation_hook::stopFailing();  // libFuzzer allocates to save the input
  std::fprintf(stderr, "fuzz property failed: %s\n", failure);
  std::abort();
}

FailureHandler failureHandler = printAndAbort;

}  // namespace

const std::vector<Target>& targets() { return registry(); }

Registration::Registration(const char* name, TargetFunction run) {
  registry().push_back(Target{name, run});
}

void runWithinBudget(const Target& target, const uint8_t* data, size_t size) {
  try {
    allocation_hook::FailingAllocations budget(kAllocationBudget + 1,
                                               allocation_hook::FailingAllocations::kFromThatOneOn);
    target.run(data, size);
  } catch (const std::bad_alloc&) {
    // The library gave up on memory it could not have, as documented.
  }
}

void setFailureHandler(FailureHandler handler) {
  failureHandler = handler ? handler : printAndAbort;
}

void reportFailure(const char* condition, const char* file, int line) {
  char failure[512];
  std::snprintf(failure, sizeof failure, "%s:%d: %s", file, line, condition);
  failureHandler(failure);
}

std::string writtenBytes(const Anything& value) {
  std::unique_ptr<char[]> buffer;
  size_t size = 0;
  char* end = qzutil::writeRecord(value, [&](size_t measured) {
    size = measured;
    buffer.reset(new char[measured]);
    return buffer.get();
  });
  QZUTIL_FUZZ_CHECK(static_cast<size_t>(end - buffer.get()) == size);
  return std::string(buffer.get(), size);
}

// A stream swallows a failed allocation of its buffer and only sets badbit: pass it
// on as the exception it was, rather than compare what the stream lost.
void throwIfOutOfMemory(const std::ostream& out) {
  if (out.bad()) throw std::bad_alloc();
}

std::string printedBytes(const Anything& value) {
  std::ostringstream out;
  value->binaryPrint(out);
  throwIfOutOfMemory(out);
  return out.str();
}

bool hasOverlongEntryText(const Anything& value) {
  constexpr size_t kLongestEntryText = 126;
  int type = value->getType();
  if (type != Anything::ANY_SEQUENCE && type != Anything::ANY_MAP) return false;
  for (int i = 0; i < value->getSize(); ++i) {
    if (type == Anything::ANY_MAP) {
      const char* key = value->keyAt(i);
      if (std::strlen(key) > kLongestEntryText ||
          std::strlen(value->getComment(key)) > kLongestEntryText) {
        return true;
      }
    }
    if (hasOverlongEntryText(value->byIndex(i))) return true;
  }
  return false;
}

void checkTextForm(const Anything& value) {
  int measured = 0;
  value->asciiSize(measured);
  int type = value->getType();
  bool isContainer = type == Anything::ANY_SEQUENCE || type == Anything::ANY_MAP;
  // A container's or string's measure includes room for the zero byte; a scalar's not.
  size_t room =
      static_cast<size_t>(measured) + (isContainer || type == Anything::ANY_STRING ? 0 : 1);
  std::unique_ptr<char[]> buffer(new char[room]);
  char* position = buffer.get();
  value->asciiWrite(position);
  QZUTIL_FUZZ_CHECK(position == buffer.get());
  std::string written(buffer.get());
  QZUTIL_FUZZ_CHECK(written.size() < room);
  std::ostringstream out;
  out << value;
  throwIfOutOfMemory(out);
  // At level 0 a stream gets a container's text followed by a zero byte.
  QZUTIL_FUZZ_CHECK(out.str() == (isContainer ? written + '\0' : written));
}

}  // namespace qzutil_fuzz
