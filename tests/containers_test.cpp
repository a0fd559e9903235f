// Sequences and maps through the public handle.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "encoding/RecordBytes.h"
#include "qzutil/Anything.h"

namespace {

// Reads each position from 0 up to getSize() - 1 through the element's int conversion, so that a
// whole sequence can be compared with an expected vector in one assertion.
std::vector<int> ints(const Anything& sequence) {
  std::vector<int> values;
  for (int i = 0; i < sequence->getSize(); ++i) values.push_back(sequence->byIndex(i));
  return values;
}

// A fresh sequence holding one int element per value, in the given order.
AnySequence sequenceOf(std::initializer_list<int> values) {
  AnySequence sequence;
  for (int v : values) sequence->append(Anything(v));
  return sequence;
}

// The keys in the map's positional order as keyAt gives them, which lets a test check both which
// entries exist and how they are ordered.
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
  // append returns the new size: 1, 2 and 3 after three appends.
  EXPECT_EQ(sequence->append(Anything(1)), 1);
  EXPECT_EQ(sequence->append(Anything(2)), 2);
  EXPECT_EQ(sequence->append(Anything(3)), 3);
  EXPECT_EQ(ints(sequence), (std::vector<int>{1, 2, 3}));
}

// byIndex past the end grows the sequence to index + 1 elements (6 for index 5). Each new element
// is its own null value, which the pairwise get() comparison checks. A negative index gives the
// shared invalidAnything and adds nothing.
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

// Each case starts from {1, 2, 3}. Inserting at the count appends. Inserting or removing outside
// the positions (4 and -1 for insertAt, -1 and 3 for removeAt) changes nothing. removeKey on a
// sequence reads its key as a position: "1" removes the middle element, and the non-numeric "x"
// reaches position 0.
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
  // byKey on a sequence also reads its key as a position: "2" gives the element with value 3, and
  // "x" reaches position 0. Unlike byIndex, "3" (one past the end) and "-1" give invalidAnything
  // and leave the size at 3.
  Anything sequence = sequenceOf({1, 2, 3});
  EXPECT_EQ(static_cast<int>(sequence->byKey("2")), 3);
  EXPECT_EQ(static_cast<int>(sequence->byKey("x")), 1);
  EXPECT_EQ(&sequence->byKey("3"), &invalidAnything);
  EXPECT_EQ(&sequence->byKey("-1"), &invalidAnything);
  EXPECT_EQ(sequence->getSize(), 3);
}

// The constructor argument only reserves room, so any accepted value gives a size of 0. The cases
// place the lower edge between -31 (accepted) and -32 (refused with length_error). 2147483647 - 15
// is refused as well.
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

// Sequences compare element by element and must match in size. An empty sequence differs from an
// empty map. `copy` shares the NaN-holding value with `withNan`, yet the two compare unequal, so
// equality compares the elements even for one shared value, and NaN never equals NaN.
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

// What `value` undergoes after being appended shows through sequence[0], so the element shares
// value's storage rather than holding a copy.
TEST(Sequence, HoldsReferencesNotCopies) {
  Anything value(1);
  AnySequence sequence;
  sequence->append(value);
  value->append(Anything(5));
  EXPECT_EQ(static_cast<int>(sequence[0]), 5);
}

// b shares a's int. Subscripting b turns b alone into a sequence: index 2 gives 3 elements, b's
// new value is held once, and a still reads 5.
TEST(Subscript, TurnsTheHandleIntoAContainerWhileSharersKeepTheOldValue) {
  Anything a(5);
  Anything b = a;
  Anything& third = b[2];
  EXPECT_TRUE(third->isNull());
  EXPECT_EQ(b->getType(), Anything::ANY_SEQUENCE);
  EXPECT_EQ(b->getSize(), 3);
  EXPECT_EQ(b.get()->holdCount(), 1);
  EXPECT_EQ(static_cast<int>(a), 5);

  // When the handle already holds a sequence, the subscript writes into the value that every
  // sharer sees.
  Anything s = AnySequence();
  Anything t = s;
  t[0] = Anything(7);
  EXPECT_EQ(static_cast<int>(s[0]), 7);

  // A subscript of the other kind converts the container: an integer on a map gives a sequence,
  // and a text on a sequence gives a map whose only entry is the new null under "k". A sharer such
  // as `keep` holds on to the old sequence.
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

  // The subscript converts even a value reached through a const handle.
  const Anything constant(3);
  constant[1];  // the const subscript converts as well
  EXPECT_EQ(constant->getType(), Anything::ANY_SEQUENCE);
}

// Integers of any type and width address the same positions.
TEST(Subscript, EveryIntegerTypeAndEveryTextReachTheSameElements) {
  AnySequence sequence;
  sequence[2L] = Anything(7);
  EXPECT_EQ(sequence->getSize(), 3);
  EXPECT_EQ(static_cast<int>(sequence[std::size_t{2}]), 7);
  EXPECT_EQ(static_cast<int>(std::as_const(sequence)[static_cast<unsigned char>(2)]), 7);
  // An index that int cannot hold is no position, however its low bits read.
  const long long kBeyondInt = (1LL << 32) + 2;
  // If these four indices were narrowed to int, 2^32 + 2 would read as 2, and SIZE_MAX and 2^31
  // would turn negative. Each gives invalidAnything instead, and the size stays 3.
  for (Anything* element : {&sequence[kBeyondInt], &sequence[-1L], &sequence[SIZE_MAX],
                            &sequence[std::uint32_t{1} << 31]}) {
    EXPECT_EQ(element, &invalidAnything);
  }
  EXPECT_EQ(sequence->getSize(), 3);

  // Texts of any string type and in any case reach the one "Port" entry, through both the mutable
  // and the const subscript.
  AnyMap map;
  char key[] = "Port";
  map[key] = Anything(8080);
  const std::string lower = "port";
  EXPECT_EQ(&map[lower], &map[key]);
  EXPECT_EQ(&map[std::string_view("PORT")], &map[static_cast<char*>(key)]);
  EXPECT_EQ(static_cast<int>(std::as_const(map)[std::string("pOrT")]), 8080);
  EXPECT_EQ(map->getSize(), 1);
}

// The element on the right lives inside the container that the assignment replaces. Afterwards
// holder holds "inner", and map holds the inner map whose "j" is 4.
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

// byKey creates a null entry on first use, and any later case variant finds that same element. The
// entry keeps the spelling of its first use, and an entry without a comment reads back "".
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
  // The expected order is byte order with ASCII letters lowered: "_x" comes before "A" because '_'
  // (0x5F) sorts below 'a' (0x61). A null key pointer reaches the "" entry.
  EXPECT_EQ(keys(map), (std::vector<std::string>{"", "_x", "A", "b", "Name"}));
  EXPECT_EQ(static_cast<int>(map[static_cast<const char*>(nullptr)]), 1);
}

// Keys of every length keep their spelling and their entry, whether they are stored
// inside the map's nodes or beside them, while other entries come and go.
TEST(Map, KeysOfAnyLengthStayWhereTheyWere) {
  // keyAt returns pointers, so the comparison with storedKey checks that the key's storage does
  // not move while 100 entries are added and one is removed. Digit keys sort below 'k', so the
  // long key ends at the last position, 99.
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

// The expected count of AnyMap(int) only reserves room: whatever it is, the map files,
// finds, removes and orders entries as AnyMap() does, also past the room, and keys
// that differ only in case after a long common prefix still name one entry.
TEST(Map, ExpectedCountOnlyReservesRoom) {
  // Since 7 and 60 share no factor, i * 7 % 60 visits 0 to 59 once each, and it keeps i's parity.
  // So K0, K2, ... K58 and Common_prefix_of_keys_1, 3, ... 59 are made. Two removals and one
  // re-add under another case leave 59 entries. "k0" overwrites K0 with -2.
  auto fill = [](Anything map) {
    for (int i = 0; i < 60; ++i) {
      std::string key = (i % 2 ? "Common_prefix_of_keys_" : "K") + std::to_string(i * 7 % 60);
      map[key.c_str()] = Anything(i);
    }
    map->removeKey("k14");
    map->removeKey("COMMON_PREFIX_OF_KEYS_21");
    map["common_PREFIX_of_KEYS_21"] = Anything(-1);
    map["k0"] = Anything(-2);
    return map;
  };
  Anything plain = fill(AnyMap());
  ASSERT_EQ(plain->getSize(), 59);
  EXPECT_EQ(static_cast<int>(plain["Common_prefix_of_keys_21"]), -1);
  // 'c' sorts below 'k', and suffix "1" comes first among the common-prefix keys.
  EXPECT_STREQ(plain->keyAt(0), "Common_prefix_of_keys_1");
  // The reserved counts run from negative up to INT_MAX. Each must give the same key order,
  // equality and values as the plain map.
  for (int expected : {-3, 0, 1, 59, 500, std::numeric_limits<int>::max()}) {
    Anything reserved = fill(AnyMap(expected));
    EXPECT_EQ(keys(reserved), keys(plain)) << expected;
    EXPECT_TRUE(reserved == plain) << expected;
    EXPECT_EQ(static_cast<int>(reserved["K0"]), -2) << expected;
  }
}

// "[x" sorts before "a" because '[' (0x5B) is below 'a'. "\xC4" and "\xE4" stay two distinct keys
// in byte order, so case folding touches ASCII letters only, whatever the locale.
TEST(Map, KeyOrderIgnoresTheLocale) {
  AnyMap map;
  map["[x"];
  map["a"];
  map["\xC4"];
  map["\xE4"];
  EXPECT_EQ(keys(map), (std::vector<std::string>{"[x", "a", "\xC4", "\xE4"}));
  EXPECT_EQ(map->getSize(), 4);
}

// On a map, a position past the end gives invalidAnything, keyAt gives "", and removeAt removes
// nothing. A negative position reaches position 0: byIndex(-3) gives the value of "a", and
// removeAt(-1) removes "a".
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

// removeKey ignores missing keys and matches any case. getComment on a missing key creates a null
// entry. A later setComment under another case replaces the earlier comment, and a null comment
// reads back as "".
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
  // On a map, append returns 2 without adding, and insertAt adds nothing either: the size stays at
  // the two entries "new" and "k".
  EXPECT_EQ(map->append(Anything(5)), 2);
  map->insertAt(0, Anything(5));
  EXPECT_EQ(map->getSize(), 2);
}

// Map keys compare regardless of case, and comments take no part. The nullEntry/other pair shows
// that equality walks the left operand's entries and treats a key missing on the right as null.
// That makes {a: null} == {b: 1} true but the reverse false. Neither comparison adds an entry.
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

// Pads the number to six digits, for example numberedKey(42) = "k000042". This makes byte order
// equal numeric order below 1000000, so the entry with number i sits at position i.
std::string numberedKey(int i, const char* prefix = "k") {
  char key[32];
  std::snprintf(key, sizeof key, "%s%06d", prefix, i);
  return key;
}

// A map of `count` entries keyed numberedKey(0), numberedKey(1), ..., each holding its
// number: keys in the map's order.
AnyMap numberedMap(int count, const char* prefix = "k") {
  AnyMap map;
  for (int i = 0; i < count; ++i) map[numberedKey(i, prefix).c_str()] = Anything(i);
  return map;
}

// Visits 20000 entries forwards, backwards, in strides of 97 and at 2000 seeded random positions.
// Each step must find the right entry whatever position came before.
TEST(MapPositions, WalksInEveryOrderFindTheEntryAtEachPosition) {
  const int count = 20000;
  AnyMap map = numberedMap(count);
  std::vector<int> order;
  for (int i = 0; i < count; ++i) order.push_back(i);                 // forwards
  for (int i = count - 1; i >= 0; --i) order.push_back(i);            // backwards
  for (int i = 0; i < count; i += 97) order.push_back(i);             // in strides
  std::mt19937 random(7);
  for (int i = 0; i < 2000; ++i) order.push_back(static_cast<int>(random() % count));
  for (int position : order) {
    ASSERT_EQ(map->keyAt(position), numberedKey(position)) << position;
    ASSERT_EQ(static_cast<int>(map->byIndex(position)), position) << position;
  }
}

TEST(MapPositions, ChangesBetweenStepsAreSeenAtOnce) {
  AnyMap map = numberedMap(100);
  EXPECT_EQ(map->keyAt(50), numberedKey(50));
  // "k000010x" sorts after "k000010" and before "k000011", so it lands at position 11, and
  // position 50 then holds key 49.
  map["k000010x"] = Anything(-1);  // before position 50: every later entry moves up
  EXPECT_EQ(map->keyAt(50), numberedKey(49));
  EXPECT_STREQ(map->keyAt(11), "k000010x");
  // Removing key 0 (under another case) and the added key shifts every entry down one, so position
  // p holds key p + 1.
  map->removeKey("K000000");
  map->removeKey("k000010X");
  EXPECT_EQ(map->keyAt(50), numberedKey(51));
  // Removing while walking by position: each removal brings the next entry to it.
  for (int i = 0; i < 30; ++i) map->removeAt(20);
  EXPECT_EQ(map->getSize(), 69);
  EXPECT_EQ(map->keyAt(19), numberedKey(20));
  EXPECT_EQ(map->keyAt(20), numberedKey(51));
  // Removing positions 68 down to 60 leaves 60 entries. Position 59 then holds key 51 + 39 = 90,
  // and position 60 is past the end.
  for (int i = 68; i >= 60; --i) map->removeAt(i);  // from the end backwards
  EXPECT_EQ(map->keyAt(59), numberedKey(90));
  EXPECT_EQ(&map->byIndex(60), &invalidAnything);
}

TEST(MapPositions, InterleavedWalksOverManyMapsStayCorrect) {
  // More maps than positions are remembered, walked in turn, one nested in the other,
  // and a map freed and another made (often at the same address) between two steps.
  std::vector<AnyMap> maps;
  // Nine maps of 50 to 58 entries with alternating prefixes. Maps whose index is divisible by 3
  // are walked backwards and the rest forwards, one step of each map in turn.
  for (int m = 0; m < 9; ++m) maps.push_back(numberedMap(50 + m, m % 2 ? "a" : "b"));
  for (int i = 0; i < 50; ++i) {
    for (size_t m = 0; m < maps.size(); ++m) {
      int position = m % 3 ? i : 49 - i;
      ASSERT_EQ(maps[m]->keyAt(position), numberedKey(position, m % 2 ? "a" : "b"));
    }
  }
  // Each round frees `first` before `second` is made, and both must still be read correctly by
  // position.
  for (int round = 0; round < 20; ++round) {
    AnyMap first = numberedMap(30, "x");
    EXPECT_EQ(first->keyAt(10 + round), numberedKey(10 + round, "x"));
    first = AnyMap();
    AnyMap second = numberedMap(40, "y");
    EXPECT_EQ(second->keyAt(10 + round), numberedKey(10 + round, "y"));
  }
}

// Four threads read one map that nobody changes, two forwards and two backwards. Mismatches are
// counted atomically and checked once after every thread has joined.
TEST(MapPositions, ThreadsWalkingOneUnchangedMapEachFindTheirEntries) {
  const int count = 5000;
  const AnyMap map = numberedMap(count);
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&map, &wrong, t] {
      for (int step = 0; step < count; ++step) {
        int position = t % 2 ? step : count - 1 - step;
        if (map->keyAt(position) != numberedKey(position) ||
            static_cast<int>(map->byIndex(position)) != position) {
          ++wrong;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
}

// Lowers ASCII letters only ('A' + 32 is 'a'), matching the case folding the map tests show. Other
// bytes compare as they are.
bool sameKey(const std::string& a, const std::string& b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
           return lower(x) == lower(y);
         });
}

// Map equality as the value model defines it, through the public interface only:
// every entry of `a` against the entry of `b` under the same key regardless of case,
// or against null when `b` has none.
bool referenceEquals(const Anything& a, const Anything& b) {
  // Scalars defer to the library's ==. Containers must match in kind and size. Sequences compare
  // by position. For each map entry of `a`, a linear search through `b`'s keys finds the
  // counterpart, and a default Anything, which is null, is used when there is none. Only in-range
  // positions are read, so nothing is created.
  int type = a->getType();
  if (type != Anything::ANY_MAP && type != Anything::ANY_SEQUENCE) return a == b;
  if (b->getType() != type || b->getSize() != a->getSize()) return false;
  for (int i = 0; i < a->getSize(); ++i) {
    if (type == Anything::ANY_SEQUENCE) {
      if (!referenceEquals(a->byIndex(i), b->byIndex(i))) return false;
      continue;
    }
    const Anything* counterpart = nullptr;
    for (int j = 0; j < b->getSize() && !counterpart; ++j) {
      if (sameKey(a->keyAt(i), b->keyAt(j))) counterpart = &b->byIndex(j);
    }
    Anything null;
    if (!referenceEquals(a->byIndex(i), counterpart ? *counterpart : null)) return false;
  }
  return true;
}

// Declared ahead because randomMap and randomValue call each other.
Anything randomValue(std::mt19937& random, int depth);

// Draws 0 to 4 entries. A repeated key, even in another case, overwrites its entry, so maps often
// hold fewer entries than draws. "_d" and "[d" sort between 'Z' (0x5A) and 'a' (0x61).
AnyMap randomMap(std::mt19937& random, int depth) {
  // Keys in either case, and some that sort between the letters' two cases.
  static const char* const kKeys[] = {"a", "A", "b", "B", "c", "_d", "[d", "e", "E"};
  AnyMap map;
  for (int entries = static_cast<int>(random() % 5); entries > 0; --entries) {
    map[kKeys[random() % 9]] = randomValue(random, depth + 1);
  }
  return map;
}

Anything randomValue(std::mt19937& random, int depth) {
  // Below depth 3 all six kinds can be drawn; deeper only the four scalar kinds can, which bounds
  // the nesting. Values are kept to two choices each, so that equal values are common.
  switch (random() % (depth < 3 ? 6 : 4)) {
    case 0: return Anything();
    case 1: return Anything(static_cast<int>(random() % 2));
    case 2: return Anything(char{1});
    case 3: return Anything(random() % 2 ? "x" : "y");
    case 4: {
      AnySequence sequence;
      for (int i = static_cast<int>(random() % 3); i > 0; --i) {
        sequence->append(randomValue(random, depth + 1));
      }
      return std::move(sequence);
    }
    default: return randomMap(random, depth);
  }
}

// Checks the library's map equality against referenceEquals in both directions, because the rule
// is one-sided. The record bytes of both values before and after must match, proving comparison
// creates no entry. The final counts show that the random mix exercised both outcomes.
TEST(Map, EqualityAgreesWithALookupPerKeyOnRandomPairs) {
  std::mt19937 random(2024);
  int equal = 0, unequal = 0;
  for (int i = 0; i < 20000; ++i) {
    AnyMap a = randomMap(random, 0);
    // Half the pairs start from a copy, so that equal pairs are common.
    Anything b = random() % 2 ? a->clone() : Anything(randomMap(random, 0));
    if (random() % 2 && b->getSize() > 0) {
      b->byIndex(static_cast<int>(random() % b->getSize())) = randomValue(random, 1);
    }
    std::string before = qzutil::recordBytes(a) + qzutil::recordBytes(b);
    bool expected = referenceEquals(a, b);
    ASSERT_EQ(a == b, expected) << a << b;
    ASSERT_EQ(b == a, referenceEquals(b, a)) << a << b;
    ASSERT_EQ(qzutil::recordBytes(a) + qzutil::recordBytes(b), before);  // nothing created
    (expected ? equal : unequal)++;
  }
  EXPECT_GT(equal, 2000);
  EXPECT_GT(unequal, 2000);
}

// Elements compare inside a container by the same rule as on their own: same-kind
// scalars of every kind, kinds that differ (never equal), and containers within.
TEST(Nesting, ElementsCompareInContainersAsOnTheirOwn) {
  // Each pair is compared on its own, as the second element of two sequences, under map keys that
  // differ in case, and deep inside a map, sequence, map chain. The chain is built by subscripting
  // default handles. The table shows that char and bool are one kind, that 0.0 equals -0.0, and
  // that empty byte blocks are equal.
  char ab[2] = {'a', 'b'};
  char ac[2] = {'a', 'c'};
  char abc[3] = {'a', 'b', 'c'};
  int target = 0;
  AnyMap lower, upper, other;
  lower["key"] = Anything(1);
  upper["KEY"] = Anything(1);
  other["key"] = Anything(2);
  struct {
    Anything a, b;
    bool equal;
  } cases[] = {
      {Anything(), Anything(), true},
      {Anything(char{1}), Anything(true), true},
      {Anything('A'), Anything('B'), false},
      {Anything(7), Anything(7), true},
      {Anything(7), Anything(-7), false},
      {Anything(short{7}), Anything(short{7}), true},
      {Anything(short{7}), Anything(short{8}), false},
      {Anything(1.5f), Anything(1.5f), true},
      {Anything(1.5f), Anything(2.5f), false},
      {Anything(std::nanf("")), Anything(std::nanf("")), false},
      {Anything(0.0), Anything(-0.0), true},
      {Anything(2.5), Anything(2.5), true},
      {Anything(2.5), Anything(2.25), false},
      {Anything(std::nan("")), Anything(std::nan("")), false},
      {Anything("text"), Anything("text"), true},
      {Anything("text"), Anything("test"), false},
      {Anything("text"), Anything("texts"), false},
      {Anything(""), Anything(""), true},
      {Anything(ab, 2), Anything(ab, 2), true},
      {Anything(ab, 2), Anything(ac, 2), false},
      {Anything(ab, 2), Anything(abc, 3), false},
      {Anything(ab, 0), Anything(abc, 0), true},
      {Anything(static_cast<void*>(&target)), Anything(static_cast<void*>(&target)), true},
      {Anything(static_cast<void*>(&target)), Anything(static_cast<const void*>(&target)), true},
      {Anything(static_cast<const void*>(&target)), Anything(static_cast<void*>(ab)), false},
      // Kinds that differ, even where the values convert to each other.
      {Anything(), Anything(0), false},
      {Anything(3), Anything(short{3}), false},
      {Anything(3), Anything(3.0), false},
      {Anything(1.5f), Anything(1.5), false},
      {Anything(char{1}), Anything(1), false},
      {Anything("ab"), Anything(ab, 2), false},
      {Anything(7), Anything("7"), false},
      {AnySequence(), AnyMap(), false},
      // Containers within containers, and map keys that differ in case only.
      {sequenceOf({1, 2}), sequenceOf({1, 2}), true},
      {sequenceOf({1, 2}), sequenceOf({1, 3}), false},
      {sequenceOf({1, 2}), sequenceOf({1, 2, 3}), false},
      {lower, upper, true},
      {lower, other, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a->asString()) + " against " + c.b->asString());
    EXPECT_EQ(c.a == c.b, c.equal);
    AnySequence inA, inB;
    for (Anything* in : {&inA, &inB}) (*in)->append(Anything(0));
    inA->append(c.a);
    inB->append(c.b);
    EXPECT_EQ(inA == inB, c.equal);
    AnyMap mapA, mapB;
    mapA["Entry"] = c.a;
    mapB["eNTRY"] = c.b;
    EXPECT_EQ(mapA == mapB, c.equal);
    EXPECT_EQ(mapA != mapB, !c.equal);
    Anything deepA, deepB;
    // "list" turns the default handle into a map, [1] makes a two-element sequence with a null at
    // position 0, and ["Entry"] makes a map there.
    deepA["list"][1]["Entry"] = c.a;
    deepB["LIST"][1]["entry"] = c.b;
    EXPECT_EQ(deepA == deepB, c.equal);
  }
}

TEST(Nesting, CompareRecursively) {
  Anything a, b;
  a["list"][1] = Anything(2.5);
  b["LIST"][1] = Anything(2.5);
  EXPECT_TRUE(a == b);
  // "list" finds the "LIST" entry. Writing 0 replaces the null that [1] created at position 0, so
  // the two values now differ there.
  b["list"][0] = Anything(0);
  EXPECT_FALSE(a == b);
}

}  // namespace
