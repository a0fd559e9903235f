// Range iteration over sequences and maps (qzutil/Iteration.h).
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "qzutil/Anything.h"
#include "qzutil/Iteration.h"

namespace {

using qzutil::elementsOf;
using qzutil::entriesOf;

// The test expectations below walk these keys as "", "_c", "A", "b", which puts "_c" before "A" as
// a comparison of lowercased letters would ('_' is 95, 'a' is 97). The comment set under "a" shows
// up on the entry "A".
AnyMap commentedMap() {
  AnyMap map;
  map["b"] = Anything(2);
  map["A"] = Anything(1);
  map["_c"] = Anything(3);
  map[""] = Anything(0);
  map->setComment("a", "first letter");
  return map;
}

// key=value#comment for each entry, in the order iteration gives.
template <class Range>
std::string describe(const Range& range) {
  std::string text;
  // The entry is taken by value, yet its key, value and comment still name the map's own data. The
  // int cast means describe only suits maps whose values convert to int.
  for (auto entry : range) {
    text += std::string(entry.key) + "=" + std::to_string(static_cast<int>(entry.value)) + "#" +
            entry.comment + " ";
  }
  return text;
}

TEST(Iteration, SequenceElementsInOrderAndAssignable) {
  AnySequence sequence;
  for (int i = 0; i < 5; ++i) sequence->append(Anything(i * 10));
  std::vector<int> seen;
  // Binding Anything& shows that the range yields references into the sequence. The assignment
  // writes back, so the last element goes from 40 to 41.
  for (Anything& element : elementsOf(sequence)) {
    seen.push_back(element);
    element = Anything(static_cast<int>(element) + 1);
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 10, 20, 30, 40}));
  EXPECT_EQ(static_cast<int>(sequence[4]), 41);
  EXPECT_EQ(elementsOf(sequence).size(), 5u);
  // An element is the sequence's own handle: changing its value shows through it.
  Anything shared = sequence[0];
  // The address comparison proves that begin() yields the stored handle itself rather than a copy
  // of it.
  EXPECT_EQ(&*elementsOf(sequence).begin(), &sequence[0]);
  // The expectation of 7 relies on shared and the first element holding one underlying value, so
  // the append made through shared is what begin() reads back.
  shared->append(Anything(7));
  EXPECT_EQ(static_cast<int>(*elementsOf(sequence).begin()), 7);
}

TEST(Iteration, MapEntriesInKeyOrderWithKeysValuesAndComments) {
  AnyMap map = commentedMap();
  EXPECT_EQ(describe(entriesOf(map)), "=0# _c=3# A=1#first letter b=2# ");
  // Even though entry is a copy, entry.value writes into the map, so "b" goes from 2 to 4.
  for (auto entry : entriesOf(map)) entry.value = Anything(static_cast<int>(entry.value) * 2);
  EXPECT_EQ(static_cast<int>(map["b"]), 4);
  // The same entries, in the same order, as positional access finds them.
  int position = 0;
  for (auto entry : entriesOf(map)) {
    // Positional access must agree with iteration on both the key text and the very value object
    // (by address).
    EXPECT_STREQ(entry.key, map->keyAt(position));
    EXPECT_EQ(&entry.value, &map->byIndex(position));
    ++position;
  }
  // The empty key counts as an entry, giving four.
  EXPECT_EQ(position, 4);
}

TEST(Iteration, ConstHandlesYieldConstElements) {
  const Anything sequence = [] {
    AnySequence made;
    made->append(Anything(1));
    return made;
  }();
  const Anything map = commentedMap();
  // decltype checks at compile time that a const handle yields only const references, so elements
  // cannot be assigned through it.
  static_assert(std::is_same<decltype(*elementsOf(sequence).begin()), const Anything&>::value,
                "const elements");
  // The parentheses make decltype take the type of the member access on the dereferenced entry.
  static_assert(std::is_same<decltype((*entriesOf(map).begin()).value), const Anything&>::value,
                "const entry values");
  int sum = 0;
  for (const Anything& element : elementsOf(sequence)) sum += static_cast<int>(element);
  EXPECT_EQ(sum, 1);
  EXPECT_EQ(describe(entriesOf(map)), "=0# _c=3# A=1#first letter b=2# ");
}

TEST(Iteration, AnythingElseIsAnEmptyRange) {
  AnySequence sequence;
  sequence->append(Anything(1));
  AnyMap map = commentedMap();
  // These cover the null value, a scalar, a text, empty containers and a handle built from a null
  // pointer; each must yield a range that is immediately at its end.
  const Anything others[] = {Anything(), Anything(5), Anything("text"), AnySequence(), AnyMap(),
                             Anything(static_cast<refc_Anything*>(nullptr))};
  for (const Anything& value : others) {
    EXPECT_TRUE(elementsOf(value).empty()) << value->getType();
    EXPECT_TRUE(entriesOf(value).begin() == entriesOf(value).end()) << value->getType();
  }
  // Each range walks only its own kind: a non-empty map gives no elements and a non-empty sequence
  // gives no entries.
  EXPECT_TRUE(elementsOf(map).empty());
  EXPECT_TRUE(entriesOf(sequence).begin() == entriesOf(sequence).end());
}

TEST(Iteration, ARangeKeepsATemporaryContainerAlive) {
  int sum = 0;
  // Range-for keeps only the returned range alive, not the lambda's sequence, so a sum of 6 shows
  // that the range itself holds the container.
  for (const Anything& element : elementsOf([] {
         AnySequence made;
         for (int i = 1; i <= 3; ++i) made->append(Anything(i));
         return made;
       }())) {
    sum += static_cast<int>(element);
  }
  EXPECT_EQ(sum, 6);
  EXPECT_EQ(describe(entriesOf(commentedMap())), "=0# _c=3# A=1#first letter b=2# ");
}

TEST(Iteration, MapChangesThatLeaveTheWalkValid) {
  // Removing entries after stepping past them.
  AnyMap map = commentedMap();
  auto entries = entriesOf(map);
  for (auto at = entries.begin(); at != entries.end();) {
    // The post-increment moves the iterator past the entry before removeKey runs. The odd values 3
    // ("_c") and 1 ("A") go, leaving "" and "b".
    auto entry = *at++;
    if (static_cast<int>(entry.value) % 2 == 1) map->removeKey(entry.key);
  }
  EXPECT_EQ(describe(entriesOf(map)), "=0# b=2# ");
  // Adding entries while walking: one after the current entry is walked, one before not.
  std::vector<std::string> keys;
  for (auto entry : entriesOf(map)) {
    keys.push_back(entry.key);
    // At "" the new key "c" sorts after the current entry and is reached. At "b" the new key "0"
    // ('0' is 48) sorts before "b" and is skipped.
    if (keys.size() == 1) map["c"] = Anything(5);
    if (keys.size() == 2) map["0"] = Anything(6);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"", "b", "c"}));
  EXPECT_EQ(map->getSize(), 4);
  // Nested walks, and replacing the container's handle: the range keeps what it walks.
  Anything tree;
  // Indexing a null value by key creates nested maps on demand.
  tree["x"]["p"] = Anything(1);
  tree["y"]["q"] = Anything(2);
  std::string walked;
  for (auto outer : entriesOf(tree)) {
    for (auto inner : entriesOf(outer.value)) walked += std::string(outer.key) + inner.key;
    // tree is reset while the outer walk is on "x", and "y" is still visited because the range
    // keeps the map it started with.
    tree = Anything();
  }
  EXPECT_EQ(walked, "xpyq");
}

TEST(Iteration, SequenceChangesThatLeaveTheWalkValid) {
  AnySequence sequence;
  for (int i = 0; i < 6; ++i) sequence->append(Anything(i));
  // Removing changes the element array: note the positions, remove after the walk.
  std::vector<int> odd;
  int position = 0;
  for (const Anything& element : elementsOf(sequence)) {
    if (static_cast<int>(element) % 2) odd.push_back(position);
    ++position;
  }
  // Removing from the back keeps the noted positions 1, 3 and 5 valid. Removing 1 first would
  // shift the 4 into position 3.
  for (auto at = odd.rbegin(); at != odd.rend(); ++at) sequence->removeAt(*at);
  std::vector<int> left;
  for (const Anything& element : elementsOf(sequence)) left.push_back(element);
  EXPECT_EQ(left, (std::vector<int>{0, 2, 4}));
  // Appending while walking invalidates the range: take a new one afterwards.
  for (const Anything& element : elementsOf(sequence->clone())) sequence->append(element);
  EXPECT_EQ(elementsOf(sequence).size(), 6u);
}

}  // namespace
