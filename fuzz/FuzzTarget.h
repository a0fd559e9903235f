// The fuzz targets of the library and what they share. A target is a function of one
// input, registered under a name with QZUTIL_FUZZ_TARGET. The same source builds a
// libFuzzer program (libfuzzer_main.cpp) and takes part in the replay test, which runs
// the committed seeds in the target's folder of corpus/ and the past failing inputs in
// crashes/<name>/ as ordinary tests on every platform.
//
// Thread safety: targets, the registry and the failure handler are used by one thread.
#ifndef QZUTIL_FUZZ_FUZZ_TARGET_H_
#define QZUTIL_FUZZ_FUZZ_TARGET_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qzutil/Anything.h"

namespace qzutil_fuzz {

using TargetFunction = void (*)(const uint8_t* data, size_t size);

struct Target {
  const char* name;
  TargetFunction run;
};

// Every target linked into the program, in the order their registrations ran.
const std::vector<Target>& targets();

struct Registration {
  Registration(const char* name, TargetFunction run);
};

// An input may make at most this many allocations; the next one throws std::bad_alloc,
// which is how the library reports memory it cannot get. Inputs whose counts ask for
// more (a stream decoder filling a huge sequence with nulls, say) then end quickly
// instead of exhausting the machine. Well-formed inputs of fuzzing sizes need far less.
constexpr long kAllocationBudget = 10000;

// Runs a target on one input within the allocation budget. std::bad_alloc ends the
// input as a valid outcome; any other exception leaves, and is a finding.
void runWithinBudget(const Target& target, const uint8_t* data, size_t size);

// Reports a property that does not hold. By default it prints and aborts, which
// libFuzzer records as a crash; the replay test installs a handler that records a test
// failure instead.
using FailureHandler = void (*)(const char* failure);
void setFailureHandler(FailureHandler handler);
void reportFailure(const char* condition, const char* file, int line);

// The binary form of a value from binarySize and binaryWrite, written into a buffer of
// exactly the measured size so that sanitizers see any write past it.
std::string writtenBytes(const Anything& value);
// The binary form of a value from binaryPrint on a string stream.
std::string printedBytes(const Anything& value);
// Whether a map anywhere in the value has a key or comment too long for the binary
// form (over 126 characters), which makes its writers throw std::length_error.
bool hasOverlongEntryText(const Anything& value);
// Renders the text form with all three variants, the buffer variant into a buffer of
// the size that asciiSize promises is enough, and checks that they agree.
void checkTextForm(const Anything& value);

}  // namespace qzutil_fuzz

#define QZUTIL_FUZZ_CHECK(condition) \
  ((condition) ? (void)0 : ::qzutil_fuzz::reportFailure(#condition, __FILE__, __LINE__))

// Defines and registers the target `name`; the body sees `data` and `size`.
#define QZUTIL_FUZZ_TARGET(name)                                                      \
  static void name##_target(const uint8_t* data, size_t size);                        \
  static const ::qzutil_fuzz::Registration name##_registration(#name, name##_target); \
  static void name##_target(const uint8_t* data, size_t size)

#endif  // QZUTIL_FUZZ_FUZZ_TARGET_H_
