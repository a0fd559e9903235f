// Sequences and maps through the public handle.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "qzutil/Anything.h"

namespace {

std::vector<int> ints(const Anything& sequence) {
  std::vector<int> values;
  for (int i = 0; i < sequence->getSize(); ++i) values.push_back(sequence->byIndex(i));
  return values;
}

AnySequence sequenceOf(std::initializer_list<int> values) {
  AnySequence sequence;
  for (int v : values) sequence->append(Anything(v));
  return sequence;
}

std::vector<std::string> keys(const Anything& map) {
  std::vector<std::string> result;
  for (int i = 0; i < map->getSize(); ++i) result.push_back(map->keyAt(i));
  return result;
}

TEST(Sequence, StartsEmptyAndAppendsAtTheEnd) {
  AnySequence sequence;
  EXPECT_EQ(sequence->getType(), Anything::ANY_SEQUENCE);
  EXPECT_EQ(sequence->getSize(), 0);
  EXPECT_STREQ(sequence->asString(), "{AnySequence}");
  EXPECT_EQ(sequence->asInt(), 0);
  EXPECT_EQ(sequence->asVoidPtr(), nullptr);
  EXPECT_EQ(sequence->append(Anything(1)), 1);
  EXPECT_EQ(sequence->append(Anything(2)), 2);
  EXPECT_EQ(sequence->append(Anything(3)), 3);
  EXPECT_EQ(ints(sequence), (std::vector<int>{1, 2, 3}));
}

TEST(Sequence, ByIndexExtendsWithDistinctNulls) {
  AnySequence sequence;
  Anything& fifth = sequence->byIndex(5);
  EXPECT_TRUE(fifth->isNull());
  ASSERT_EQ(sequence->getSize(), 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_TRUE(sequence->byIndex(i)->isNull());
    for (int j = 0; j < i; ++j) EXPECT_NE(sequence->byIndex(i).get(), sequence->byIndex(j).get());
  }
  EXPECT_EQ(&sequence->byIndex(-1), &invalidAnything);
  EXPECT_EQ(sequence->getSize(), 6);
}

TEST(Sequence, InsertRemoveAndKeys) {
  struct {
    const char* what;
    std::function<void(Anything&)> change;
    std::vector<int> expected;
  } cases[] = {
      {"insert at 0", [](Anything& s) { s->insertAt(0, Anything(9)); }, {9, 1, 2, 3}},
      {"insert at end", [](Anything& s) { s->insertAt(3, Anything(9)); }, {1, 2, 3, 9}},
      {"insert past end", [](Anything& s) { s->insertAt(4, Anything(9)); }, {1, 2, 3}},
      {"insert below 0", [](Anything& s) { s->insertAt(-1, Anything(9)); }, {1, 2, 3}},
      {"remove at 0", [](Anything& s) { s->removeAt(0); }, {2, 3}},
      {"remove at -1", [](Anything& s) { s->removeAt(-1); }, {1, 2, 3}},
      {"remove at count", [](Anything& s) { s->removeAt(3); }, {1, 2, 3}},
      {"remove key 1", [](Anything& s) { s->removeKey("1"); }, {1, 3}},
      {"remove key x", [](Anything& s) { s->removeKey("x"); }, {2, 3}},
  };
  for (auto& c : cases) {
    Anything sequence = sequenceOf({1, 2, 3});
    c.change(sequence);
    EXPECT_EQ(ints(sequence), c.expected) << c.what;
  }
  Anything sequence = sequenceOf({1, 2, 3});
  EXPECT_EQ(static_cast<int>(sequence->byKey("2")), 3);
  EXPECT_EQ(static_cast<int>(sequence->byKey("x")), 1);
  EXPECT_EQ(&sequence->byKey("3"), &invalidAnything);
  EXPECT_EQ(&sequence->byKey("-1"), &invalidAnything);
  EXPECT_EQ(sequence->getSize(), 3);
}

TEST(Sequence, ReservesByConstructorArgument) {
  for (int n : {-31, -16, -32, 0, 100}) {
    if (n <= -32) {
      EXPECT_THROW(AnySequence{n}, std::length_error);
    } else {
      EXPECT_EQ(AnySequence(n)->getSize(), 0);
    }
  }
  EXPECT_THROW(AnySequence{2147483647 - 15}, std::length_error);
}

TEST(Sequence, ElementWiseEquality) {
  AnySequence a, b;
  a->append(Anything(1));
  a->append(Anything("a"));
  b->append(Anything(1));
  b->append(Anything("a"));
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(sequenceOf({1}) == sequenceOf({1, 2}));
  EXPECT_TRUE(AnySequence() == AnySequence());
  EXPECT_FALSE(AnySequence() == AnyMap());
  AnySequence withNan;
  withNan->append(Anything(std::nan("")));
  Anything copy = withNan;
  EXPECT_FALSE(withNan == copy);
}

TEST(Sequence, HoldsReferencesNotCopies) {
  Anything value(1);
  AnySequence sequence;
  sequence->append(value);
  value->append(Anything(5));
  EXPECT_EQ(static_cast<int>(sequence[0]), 5);
}

TEST(Subscript, TurnsTheHandleIntoAContainerWhileSharersKeepTheOldValue) {
  Anything a(5);
  Anything b = a;
  Anything& third = b[2];
  EXPECT_TRUE(third->isNull());
  EXPECT_EQ(b->getType(), Anything::ANY_SEQUENCE);
  EXPECT_EQ(b->getSize(), 3);
  EXPECT_EQ(b.get()->holdCount(), 1);
  EXPECT_EQ(static_cast<int>(a), 5);

  Anything s = AnySequence();
  Anything t = s;
  t[0] = Anything(7);
  EXPECT_EQ(static_cast<int>(s[0]), 7);

  Anything map = AnyMap();
  map[0];
  EXPECT_EQ(map->getType(), Anything::ANY_SEQUENCE);
  Anything seq = AnySequence();
  Anything keep = seq;
  seq["k"];
  EXPECT_EQ(seq->getType(), Anything::ANY_MAP);
  EXPECT_EQ(seq->getSize(), 1);
  EXPECT_TRUE(seq->byIndex(0)->isNull());
  EXPECT_EQ(keep->getType(), Anything::ANY_SEQUENCE);

  const Anything constant(3);
  constant[1];  // the const subscript converts as well
  EXPECT_EQ(constant->getType(), Anything::ANY_SEQUENCE);
}

TEST(Subscript, AssigningAnElementToItsOwnContainerHandleIsSafe) {
  Anything holder;
  holder[0] = Anything("inner");
  holder = holder[0];
  EXPECT_STREQ(static_cast<const char*>(holder), "inner");
  Anything map;
  map["k"]["j"] = Anything(4);
  map = map["k"];
  EXPECT_EQ(static_cast<int>(map["j"]), 4);
}

TEST(Map, FindsOrInsertsUnderCaseInsensitiveKeys) {
  AnyMap map;
  EXPECT_EQ(map->getType(), Anything::ANY_MAP);
  EXPECT_EQ(map->getSize(), 0);
  EXPECT_STREQ(map->asString(), "{AnyMap}");
  Anything& name = map->byKey("Name");
  EXPECT_TRUE(name->isNull());
  EXPECT_EQ(&map->byKey("NAME"), &name);
  EXPECT_EQ(map->getSize(), 1);
  EXPECT_STREQ(map->keyAt(0), "Name");
  EXPECT_STREQ(map->getComment("name"), "");
  map["b"];
  map["A"];
  map["_x"];
  map[""] = Anything(1);
  EXPECT_EQ(keys(map), (std::vector<std::string>{"", "_x", "A", "b", "Name"}));
  EXPECT_EQ(static_cast<int>(map[static_cast<const char*>(nullptr)]), 1);
}

// Keys of every length keep their spelling and their entry, whether they are stored
// inside the map's nodes or beside them, while other entries come and go.
TEST(Map, KeysOfAnyLengthStayWhereTheyWere) {
  for (size_t length : {size_t{1}, size_t{15}, size_t{16}, size_t{126}, size_t{300}}) {
    std::string key = "K" + std::string(length - 1, 'e');
    std::string otherCase = "k" + std::string(length - 1, 'E');
    AnyMap map;
    Anything& element = map->byKey(key.c_str());
    element = Anything(static_cast<int>(length));
    const char* storedKey = map->keyAt(0);
    for (int i = 0; i < 100; ++i) map[std::to_string(i).c_str()];
    map->removeKey("50");
    EXPECT_EQ(&map->byKey(otherCase.c_str()), &element) << length;
    EXPECT_EQ(map->keyAt(map->getSize() - 1), storedKey) << length;
    EXPECT_EQ(std::string(storedKey), key) << length;
    EXPECT_EQ(static_cast<int>(map[otherCase.c_str()]), static_cast<int>(length));
  }
}

TEST(Map, KeyOrderIgnoresTheLocale) {
  AnyMap map;
  map["[x"];
  map["a"];
  map["\xC4"];
  map["\xE4"];
  EXPECT_EQ(keys(map), (std::vector<std::string>{"[x", "a", "\xC4", "\xE4"}));
  EXPECT_EQ(map->getSize(), 4);
}

TEST(Map, PositionalAccessNeverCreates) {
  AnyMap empty;
  EXPECT_EQ(&empty->byIndex(0), &invalidAnything);
  EXPECT_EQ(empty->getSize(), 0);
  AnyMap map;
  map["a"] = Anything(1);
  map["b"] = Anything(2);
  EXPECT_EQ(&map->byIndex(2), &invalidAnything);
  EXPECT_EQ(static_cast<int>(map->byIndex(-3)), 1);
  EXPECT_STREQ(map->keyAt(5), "");
  map->removeAt(5);
  EXPECT_EQ(map->getSize(), 2);
  map->removeAt(-1);
  EXPECT_EQ(keys(map), (std::vector<std::string>{"b"}));
}

TEST(Map, RemovesCommentsAndAppend) {
  AnyMap map;
  map["Name"] = Anything(1);
  map->removeKey("missing");
  EXPECT_EQ(map->getSize(), 1);
  map->removeKey("name");
  EXPECT_EQ(map->getSize(), 0);
  EXPECT_STREQ(map->getComment("new"), "");
  EXPECT_EQ(map->getSize(), 1);
  EXPECT_TRUE(map["new"]->isNull());
  map->setComment("k", "");
  EXPECT_STREQ(map->getComment("k"), "");
  map->setComment("k", "note");
  map->setComment("K", "other");
  EXPECT_STREQ(map->getComment("k"), "other");
  map->setComment("k", nullptr);
  EXPECT_STREQ(map->getComment("k"), "");
  EXPECT_EQ(map->append(Anything(5)), 2);
  map->insertAt(0, Anything(5));
  EXPECT_EQ(map->getSize(), 2);
}

TEST(Map, EqualityComparesEntriesAndCreatesNothing) {
  auto single = [](const char* key, Anything value) {
    AnyMap map;
    map[key] = value;
    return map;
  };
  EXPECT_TRUE(single("a", Anything(1)) == single("A", Anything(1)));
  EXPECT_FALSE(single("a", Anything(1)) == single("a", Anything(2)));
  EXPECT_FALSE(single("a", Anything(1)) == single("b", Anything(1)));
  AnyMap nullEntry = single("a", Anything());
  AnyMap other = single("b", Anything(1));
  EXPECT_TRUE(nullEntry == other);
  EXPECT_FALSE(other == nullEntry);
  EXPECT_EQ(nullEntry->getSize(), 1);
  EXPECT_EQ(other->getSize(), 1);
  AnyMap commented = single("a", Anything(1));
  commented->setComment("a", "different");
  EXPECT_TRUE(commented == single("a", Anything(1)));
  EXPECT_TRUE(AnyMap() == AnyMap());
  EXPECT_FALSE(AnyMap() == AnySequence());
}

TEST(Nesting, CompareRecursively) {
  Anything a, b;
  a["list"][1] = Anything(2.5);
  b["LIST"][1] = Anything(2.5);
  EXPECT_TRUE(a == b);
  b["list"][0] = Anything(0);
  EXPECT_FALSE(a == b);
}

}  // namespace
