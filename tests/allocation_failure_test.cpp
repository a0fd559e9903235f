// Allocation failure at every point: for N = 1, 2, ... the Nth allocation of an
// operation throws, until the operation runs through. Each time the operation must
// either succeed or throw std::bad_alloc with its subject unchanged and nothing leaked.
// Value objects, element arrays, tree nodes and keys of up to kLargestSmallObject bytes
// come from the small-object pages, which take their memory from the system, apart from
// what the hook counts: the texts, keys and containers that the hook must see are larger
// than that, so that they come from the heap. A sequence grown by append doubles its
// room: kFullSequence handles fit the pages, twice as many do not.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iostream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "AllocationHook.h"
#include "encoding/RecordBytes.h"
#include "memory/SmallObjects.h"
#include "qzutil/Anything.h"

namespace {

using allocation_hook::FailingAllocations;
using allocation_hook::liveAllocations;

// Everything that makes a value what it is: type, contents, key spellings and order,
// and comments.
std::string snapshot(const Anything& value) { return qzutil::recordBytes(value); }

Anything sequenceOfInts(int count) {
  AnySequence sequence;
  for (int i = 0; i < count; ++i) sequence->append(Anything(i));
  return std::move(sequence);
}

const std::string kLongText(qzutil::kLargestSmallObject + 76, 't');
constexpr int kFullSequence = qzutil::kLargestSmallObject / sizeof(Anything);

char block[64] = "a memory block of sixty-four bytes, give or take a zero byte";

Anything sample() {
  AnyMap map;
  map["text"] = Anything("a text too long for any small-string buffer");
  map["Block"] = Anything(block, static_cast<int>(sizeof block));
  map["list"] = sequenceOfInts(3);
  map["list"][3]["inner"] = Anything(2.5);
  map["none"] = Anything();
  map->setComment("text", "a comment");
  map->setComment("list", "another comment");
  return std::move(map);
}

const std::string kSampleBytes = snapshot(sample());

struct Case {
  const char* name;
  std::function<Anything()> makeSubject;           // runs with every allocation granted
  std::function<void(Anything& subject)> operate;  // runs with one allocation refused
};

// Runs a case with the 1st, 2nd, ... allocation refused until it succeeds; returns
// how many failure points it had.
long failEveryAllocationOnce(const Case& c) {
  for (long failing = 1;; ++failing) {
    long liveBefore = liveAllocations();
    bool threw = false;
    bool refused;
    bool changed = false;
    {
      Anything subject = c.makeSubject();
      std::string before = snapshot(subject);
      {
        FailingAllocations plan(failing, FailingAllocations::kOnlyThatOne);
        try {
          c.operate(subject);
        } catch (const std::bad_alloc&) {
          threw = true;
        }
        refused = plan.refusedAny();
      }
      changed = threw && snapshot(subject) != before;
    }
    // Measured before any failure is recorded, since recording one allocates.
    bool leaked = liveAllocations() != liveBefore;
    // A refused allocation is never swallowed, and nothing else throws bad_alloc.
    EXPECT_EQ(threw, refused) << c.name << ", allocation " << failing;
    EXPECT_FALSE(changed) << c.name << " changes its subject when allocation " << failing
                          << " fails";
    EXPECT_FALSE(leaked) << c.name << " leaks when allocation " << failing << " fails";
    if (!refused) return failing - 1;
    if (failing == 100000) {
      ADD_FAILURE() << c.name << " never succeeds";
      return failing;
    }
  }
}

void runCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    long points = failEveryAllocationOnce(c);
    EXPECT_GT(points, 0) << c.name << " allocates nothing, so this checks nothing";
    std::cout << "[ points   ] " << c.name << ": " << points << " allocation failure points\n";
  }
}

Anything nothing() { return Anything(); }

TEST(AllocationFailure, ConstructionsSucceedOrLeaveNothingBehind) {
  runCases({
      {"string construction", nothing,
       [](Anything& subject) { subject = Anything(kLongText); }},
      {"block construction", nothing,
       [](Anything& subject) { subject = Anything(block, static_cast<int>(sizeof block)); }},
      {"sequence construction with a reservation", nothing,
       [](Anything& subject) { subject = AnySequence(2 * kFullSequence); }},
      {"map construction with an entry", nothing,
       [](Anything& subject) {
         AnyMap map;
         map[kLongText] = Anything(1);
         subject = map;
       }},
  });
}

TEST(AllocationFailure, ChangesOfContainersAreAllOrNothing) {
  runCases({
      {"append to a full sequence", [] { return sequenceOfInts(kFullSequence); },
       [](Anything& subject) { subject->append(Anything("appended")); }},
      {"append to a string replaces its text", [] { return Anything("old text"); },
       [](Anything& subject) { subject->append(Anything(12345)); }},
      {"insertAt the front of a full sequence", [] { return sequenceOfInts(kFullSequence); },
       [](Anything& subject) { subject->insertAt(0, Anything("first")); }},
      {"insertAt the end, past the capacity", [] { return sequenceOfInts(kFullSequence); },
       [](Anything& subject) { subject->insertAt(kFullSequence, Anything("last")); }},
      {"subscript past the end of a sequence", [] { return sequenceOfInts(3); },
       [](Anything& subject) { subject[2 * kFullSequence] = Anything(1); }},
      {"subscript turns a scalar into a sequence", [] { return Anything(5); },
       [](Anything& subject) { subject[2 * kFullSequence] = Anything(1); }},
      {"map insertion of a new key", sample,
       [](Anything& subject) { subject[kLongText] = Anything("a new element"); }},
      {"map assignment to an existing key", sample,
       [](Anything& subject) { subject["TEXT"] = Anything(kLongText); }},
      {"subscript turns a scalar into a map", [] { return Anything(5); },
       [](Anything& subject) { subject[kLongText] = Anything(1); }},
      {"setComment of an existing entry", sample,
       [](Anything& subject) { subject->setComment("Text", "a new comment for the text"); }},
      {"setComment of a new entry", sample,
       [](Anything& subject) { subject->setComment("new", "a comment for a new entry"); }},
  });
}

std::vector<char> sampleBuffer(kSampleBytes.begin(), kSampleBytes.end());
char* memoryCursor;

// Longer than the room that a count read from the input takes at first, so that the
// room grows while elements arrive.
const std::string kLongSequenceBytes = [] {
  AnySequence sequence;
  for (int i = 0; i < 4100; ++i) sequence->append(Anything());
  return snapshot(sequence);
}();

TEST(AllocationFailure, DecodersAndTheDeepCopySucceedOrLeaveNothingBehind) {
  runCases({
      {"stream decoder", nothing,
       [](Anything& subject) {
         std::istringstream in(kSampleBytes);
         subject = Anything(in, true);
       }},
      {"memory decoder", nothing,
       [](Anything& subject) {
         memoryCursor = sampleBuffer.data();
         subject = Anything(&memoryCursor, true);
       }},
      {"bounded decoder", [] { return Anything("the previous value"); },
       [](Anything& subject) {
         Anything::decodeBounded(kSampleBytes.data(), kSampleBytes.size(), subject);
       }},
      {"clone", sample, [](Anything& subject) { Anything copy = subject->clone(); }},
      {"stream decoder, a sequence outgrowing its first room", nothing,
       [](Anything& subject) {
         std::istringstream in(kLongSequenceBytes);
         subject = Anything(in, true);
       }},
  });
}

// Containers decoded or cloned for a known number of elements share one allocation with
// their element array or tree nodes; a map uses the slot of a removed entry again. The
// containers here take more than the small-object pages do, so that the hook sees them;
// their scalars come from the pages.
TEST(Allocations, ContainersTakeTheirElementRoomInTheirOwnAllocation) {
  AnyMap map;
  for (int i = 0; i < 100; ++i) map[("key" + std::to_string(i)).c_str()] = Anything(i);
  map["list"] = AnySequence();
  for (int i = 0; i < 2 * kFullSequence; ++i) map["list"][i] = Anything(i);
  std::string bytes = snapshot(map);
  std::vector<char> memory(bytes.begin(), bytes.end());
  long before = liveAllocations();
  char* cursor = memory.data();
  Anything decoded(&cursor, true);
  // The map with its hundred and one nodes, the sequence with its handles.
  EXPECT_EQ(liveAllocations() - before, 2);
  Anything copy = decoded->clone();
  EXPECT_EQ(liveAllocations() - before, 4);
  long withCopy = liveAllocations();
  copy->removeKey("key0");
  copy["three"] = Anything(3);
  EXPECT_EQ(liveAllocations(), withCopy);  // a slot for a slot
  copy["four"];  // no slot left: a node of its own, from the pages
  EXPECT_EQ(liveAllocations(), withCopy);
  EXPECT_EQ(copy->getSize(), 102);
  EXPECT_EQ(snapshot(decoded), bytes);
}

TEST(AllocationFailure, TheMemoryDecoderLeavesTheCursorWhereItWasWhenItThrows) {
  char* const start = sampleBuffer.data();
  for (long failing = 1;; ++failing) {
    char* cursor = start;
    bool threw = false;
    {
      FailingAllocations plan(failing, FailingAllocations::kOnlyThatOne);
      try {
        Anything value(&cursor, true);
      } catch (const std::bad_alloc&) {
        threw = true;
      }
    }
    if (!threw) {
      EXPECT_EQ(cursor, start + sampleBuffer.size());
      break;
    }
    EXPECT_EQ(cursor, start) << "allocation " << failing;
  }
}

TEST(AllocationFailure, TheHookSeesTheLibrarysAllocations) {
  long before = liveAllocations();
  Anything text(kLongText);
  EXPECT_EQ(liveAllocations(), before + 1);  // the value object, its copy of the text inside
  text->append(Anything(12345));               // a replacing text gets an allocation of its own
  EXPECT_EQ(liveAllocations(), before + 2);
  FailingAllocations plan(1, FailingAllocations::kOnlyThatOne);
  EXPECT_THROW(Anything refused(kLongText), std::bad_alloc);
  EXPECT_TRUE(plan.refusedAny());
}

}  // namespace
