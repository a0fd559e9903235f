// Lookups and checked conversions allocate nothing, whatever type the key has: a
// std::string or std::string_view key is compared in place, never copied.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "qzutil/Anything.h"
#include "support/AllocationHook.h"

namespace {

using allocation_hook::FailingAllocations;

TEST(Allocations, LookupsAndCheckedConversionsMakeNone) {
  // Keys far longer than any short-string buffer, so that a copy would allocate.
  const std::string key(200, 'k');
  const std::string otherCase(200, 'K');
  const std::string missing(200, 'm');
  Anything map;
  map[key] = Anything("12345");
  Anything sequence;
  sequence[3] = Anything(2.0);
  const Anything& readOnlyMap = map;
  const Anything& readOnlySequence = sequence;

  FailingAllocations plan(1, FailingAllocations::kFromThatOneOn);
  bool found = readOnlyMap.find(otherCase) != nullptr && readOnlyMap.contains(std::string_view(key)) &&
               !readOnlyMap.contains(missing) && readOnlyMap.find(missing.c_str()) == nullptr &&
               readOnlySequence.contains(3) && !readOnlySequence.contains(4);
  Anything element = readOnlyMap.get(otherCase);
  std::optional<int> number = element.toInt();
  std::optional<int> fromDouble = readOnlySequence.find(3)->toInt();
  long attempted = plan.attempted();

  EXPECT_EQ(attempted, 0);
  EXPECT_TRUE(found);
  EXPECT_EQ(number, 12345);
  EXPECT_EQ(fromDouble, 2);
}

}  // namespace
