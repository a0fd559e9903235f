// Values that contain themselves: every walk of the tree throws std::length_error
// instead of overflowing the stack, the nesting count survives the exception, and the
// value, which its own hold keeps alive, is freed once the cycle is broken. Each cycle
// holds a text too long for the value pages, so that the allocation hook sees whether
// the cycle is still alive.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "AllocationHook.h"
#include "memory/SmallObjects.h"
#include "qzutil/Anything.h"

namespace {

const std::string kHeapText(qzutil::kLargestSmallObject + 76, 'h');

struct Cycle {
  const char* name;
  std::function<Anything()> make;
  std::function<void(Anything&)> breakCycle;
};

const Cycle kCycles[] = {
    {"sequence holding itself",
     [] {
       Anything sequence = AnySequence();
       sequence->append(Anything(kHeapText));
       sequence->append(sequence);
       return sequence;
     },
     [](Anything& sequence) { sequence->removeAt(1); }},
    {"map holding itself",
     [] {
       Anything map = AnyMap();
       map["self"] = map;
       map["text"] = Anything(kHeapText);
       map->setComment("self", "the map itself");
       return map;
     },
     [](Anything& map) { map->removeKey("SELF"); }},
    {"map and sequence holding each other",
     [] {
       Anything map = AnyMap();
       map["list"][0] = Anything(kHeapText);
       map["list"][1] = map;
       return map;
     },
     [](Anything& map) { map["list"]->removeAt(1); }},
};

struct Walk {
  const char* name;
  std::function<void(const Anything&)> run;
};

// Room for the text and binary forms of 512 nested containers of a cycle.
std::vector<char> scratch(8 << 20);

const Walk kWalks[] = {
    {"binarySize",
     [](const Anything& value) {
       int size = 0;
       value->binarySize(size);
     }},
    {"binaryWrite",
     [](const Anything& value) {
       char* at = scratch.data();
       value->binaryWrite(at);
     }},
    {"binaryPrint",
     [](const Anything& value) {
       std::ostringstream out;
       value->binaryPrint(out);
     }},
    {"asciiSize",
     [](const Anything& value) {
       int size = 0;
       value->asciiSize(size);
     }},
    {"asciiWrite",
     [](const Anything& value) {
       char* at = scratch.data();
       value->asciiWrite(at);
     }},
    {"operator<<",
     [](const Anything& value) {
       std::ostringstream out;
       out << value;
     }},
    {"equals", [](const Anything& value) { (void)(value == value); }},
    {"clone", [](const Anything& value) { (void)value->clone(); }},
};

Anything nestedSequences(int levels) {
  Anything root = Anything(7);
  for (int i = 0; i < levels; ++i) {
    AnySequence wrapper;
    wrapper->append(root);
    root = wrapper;
  }
  return root;
}

TEST(CyclicValues, EveryWalkThrowsLengthError) {
  for (const Cycle& cycle : kCycles) {
    Anything value = cycle.make();
    for (const Walk& walk : kWalks) {
      EXPECT_THROW(walk.run(value), std::length_error) << cycle.name << ", " << walk.name;
    }
    cycle.breakCycle(value);
  }
}

TEST(CyclicValues, TheDepthLimitStillHoldsAfterAWalkThrew) {
  Anything cycle = kCycles[0].make();
  Anything atTheLimit = nestedSequences(Anything::kMaxDepth);
  Anything pastTheLimit = nestedSequences(Anything::kMaxDepth + 1);
  for (const Walk& walk : kWalks) {
    EXPECT_THROW(walk.run(cycle), std::length_error) << walk.name;
    EXPECT_NO_THROW(walk.run(atTheLimit)) << walk.name;
    EXPECT_THROW(walk.run(pastTheLimit), std::length_error) << walk.name;
  }
  kCycles[0].breakCycle(cycle);
}

TEST(CyclicValues, StayAliveUntilTheCycleIsBroken) {
  for (const Cycle& cycle : kCycles) {
    long before = allocation_hook::liveAllocations();
    Anything value = cycle.make();
    refc_Anything* object = value.get();
    value = Anything(static_cast<refc_Anything*>(nullptr));
    // The last handle is gone, but the value holds itself: reference counting cannot
    // free it.
    EXPECT_GT(allocation_hook::liveAllocations(), before) << cycle.name;
    EXPECT_GE(object->holdCount(), 1) << cycle.name;
    Anything again(object);
    cycle.breakCycle(again);
    again = Anything(static_cast<refc_Anything*>(nullptr));
    EXPECT_EQ(allocation_hook::liveAllocations(), before) << cycle.name;
  }
}

}  // namespace
