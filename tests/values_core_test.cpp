// Scalars, strings, pointers and memory blocks through the public handle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "qzutil/Anything.h"

namespace {

// Five digits with no terminating zero, so a block made from them holds only these bytes, and
// parsing them as a number stops at the block's end and gives 12345.
char block5[5] = {'1', '2', '3', '4', '5'};

// One row of the type table: the getType code a value must report, and what each conversion of it
// must give.
struct ConversionCase {
  const char* name;
  std::function<Anything()> make;
  int type;
  // Kept as a char because the test compares it both to asBool() and to the char conversion; it is
  // 1 only for some values that convert to 1, e.g. Anything(1.5f) gives 1 but Anything(2.0f) and
  // Anything("1") give 0.
  char asBool;
  int asInt;
  short asShort;
  double asDouble;
  const char* text;  // nullptr: not checked (address-dependent)
  // getSize in bytes: strings count their terminating zero ("12ab" gives 5, a null text gives 1),
  // while pointers and doubles give 8.
  int size;
};

class Conversions : public ::testing::TestWithParam<ConversionCase> {};

// Checks every conversion of one row against the table, and that isNull and isNotNull agree with
// the expected type code.
TEST_P(Conversions, FollowTheTypeTable) {
  const ConversionCase& c = GetParam();
  Anything value = c.make();
  EXPECT_EQ(value->getType(), c.type);
  EXPECT_EQ(value->asBool(), c.asBool);
  EXPECT_EQ(static_cast<char>(value), c.asBool);
  EXPECT_EQ(static_cast<int>(value), c.asInt);
  EXPECT_EQ(static_cast<short>(value), c.asShort);
  // A NaN never compares equal, not even to itself, so the NaN row is checked with isnan instead
  // of an equality.
  if (std::isnan(c.asDouble)) {
    EXPECT_TRUE(std::isnan(static_cast<double>(value)));
  } else {
    EXPECT_DOUBLE_EQ(static_cast<double>(value), c.asDouble);
    // The float conversion is compared with the expected double narrowed to float, so rows such as
    // 0.999f match despite rounding.
    EXPECT_FLOAT_EQ(static_cast<float>(value), static_cast<float>(c.asDouble));
  }
  // Rows whose text is nullptr skip only this comparison; every other conversion is still checked.
  if (c.text) {
    EXPECT_STREQ(static_cast<const char*>(value), c.text);
  }
  EXPECT_EQ(value->getSize(), c.size);
  EXPECT_EQ(value->isNull(), c.type == Anything::ANY_NULL);
  EXPECT_EQ(value->isNotNull(), c.type != Anything::ANY_NULL);
}

// Rows are named by their name field, so a failure names its row. Some rows show the narrowing
// rules: 32768 as a short gives -32768 and 65541 gives 5, keeping the low 16 bits; 1e10 and NaN
// give INT32_MIN as an int and 0 as a short; the pointer 0x12345678ABC gives 0x45678ABC as an int,
// 0x8ABC - 0x10000 = -30020 as a short, and eight hex digits of its low 32 bits as text.
INSTANTIATE_TEST_SUITE_P(
    Values, Conversions,
    ::testing::Values(
        ConversionCase{"null", [] { return Anything(); }, 1, 0, 0, 0, 0.0, "Null", 0},
        ConversionCase{"charA", [] { return Anything('A'); }, 2, 0, 65, 65, 65.0, "65", 1},
        ConversionCase{"charOne", [] { return Anything(char{1}); }, 2, 1, 1, 1, 1.0, "1", 1},
        ConversionCase{"charFF", [] { return Anything(static_cast<char>(0xFF)); }, 2, 0, -1, -1,
                       -1.0, "-1", 1},
        ConversionCase{"true", [] { return Anything(true); }, 2, 1, 1, 1, 1.0, "1", 1},
        ConversionCase{"false", [] { return Anything(false); }, 2, 0, 0, 0, 0.0, "0", 1},
        ConversionCase{"int", [] { return Anything(-5); }, 3, 0, -5, -5, -5.0, "-5", 4},
        ConversionCase{"intOne", [] { return Anything(1); }, 3, 1, 1, 1, 1.0, "1", 4},
        ConversionCase{"int65541", [] { return Anything(65536 + 5); }, 3, 0, 65541, 5, 65541.0,
                       "65541", 4},
        ConversionCase{"int32768", [] { return Anything(32768); }, 3, 0, 32768, -32768, 32768.0,
                       "32768", 4},
        ConversionCase{"short", [] { return Anything(short{-7}); }, 4, 0, -7, -7, -7.0, "-7", 2},
        ConversionCase{"float15", [] { return Anything(1.5f); }, 5, 1, 1, 1, 1.5, "1.5000000", 4},
        ConversionCase{"float0999", [] { return Anything(0.999f); }, 5, 0, 0, 0,
                       static_cast<double>(0.999f), "0.9990000", 4},
        ConversionCase{"float2", [] { return Anything(2.0f); }, 5, 0, 2, 2, 2.0, "2.0000000", 4},
        ConversionCase{"float01", [] { return Anything(0.1f); }, 5, 0, 0, 0,
                       static_cast<double>(0.1f), "0.1000000", 4},
        ConversionCase{"double29", [] { return Anything(2.9); }, 6, 0, 2, 2, 2.9,
                       "2.900000000000000", 8},
        ConversionCase{"doubleMinus29", [] { return Anything(-2.9); }, 6, 0, -2, -2, -2.9,
                       "-2.900000000000000", 8},
        ConversionCase{"doubleMinus1", [] { return Anything(-1.0); }, 6, 0, -1, -1, -1.0,
                       "-1.000000000000000", 8},
        ConversionCase{"double1e10", [] { return Anything(1e10); }, 6, 0, INT32_MIN, 0, 1e10,
                       "10000000000.000000000000000", 8},
        ConversionCase{"doubleNaN", [] { return Anything(std::nan("")); }, 6, 0, INT32_MIN, 0,
                       std::nan(""), nullptr, 8},
        ConversionCase{"double01", [] { return Anything(0.1); }, 6, 0, 0, 0, 0.1,
                       "0.100000000000000", 8},
        ConversionCase{"string12ab", [] { return Anything("12ab"); }, 7, 0, 12, 12, 12.0, "12ab",
                       5},
        ConversionCase{"string1", [] { return Anything("1"); }, 7, 0, 1, 1, 1.0, "1", 2},
        ConversionCase{"stringFloat", [] { return Anything("2.75x"); }, 7, 0, 2, 2, 2.75,
                       "2.75x", 6},
        ConversionCase{"nullText", [] { return Anything(static_cast<const char*>(nullptr)); }, 7,
                       0, 0, 0, 0.0, "", 1},
        ConversionCase{"voidPtr", [] { return Anything(reinterpret_cast<void*>(0xABC)); }, 8, 0,
                       0xABC, 0xABC, 2748.0, "0x00000ABC", 8},
        ConversionCase{"voidPtrOne", [] { return Anything(reinterpret_cast<void*>(1)); }, 8, 1,
                       1, 1, 1.0, "0x00000001", 8},
        ConversionCase{"constVoidPtr",
                       [] { return Anything(reinterpret_cast<const void*>(0x12345678ABCull)); },
                       8, 0, 0x45678ABC, 0x8ABC - 0x10000, 1164413628.0, "0x45678ABC", 8}),
    [](const ::testing::TestParamInfo<ConversionCase>& info) { return info.param.name; });

// A block holds its own copy of the bytes: the char* conversion returns that copy, never the
// caller's array, and its text is the copy's address followed by the byte count.
TEST(MemoryBlock, ConvertsThroughItsAddressAndCopiesItsBytes) {
  Anything block(block5, 5);
  char* copy = static_cast<char*>(block);
  ASSERT_NE(copy, block5);
  EXPECT_EQ(std::memcmp(copy, block5, 5), 0);
  // The int conversion is the copy's address cut to its low 32 bits and read as signed.
  EXPECT_EQ(static_cast<int>(block),
            static_cast<int>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(copy))));
  std::string text = static_cast<const char*>(block);
  EXPECT_EQ(text.rfind("0x", 0), 0u);
  EXPECT_NE(text.find(" (5 bytes)"), std::string::npos);
  // The bytes parse as a number without a terminating zero: "12345".
  EXPECT_EQ(reinterpret_cast<intptr_t>(block->asVoidPtr()), 12345);
}

// Null data is accepted only with length 0, giving an empty block; a positive length with null
// data throws invalid_argument, and a negative length ends in bad_alloc.
TEST(MemoryBlock, RejectsNullDataWithAPositiveLengthAndANegativeLength) {
  EXPECT_THROW(Anything(static_cast<char*>(nullptr), 3), std::invalid_argument);
  EXPECT_THROW(Anything(block5, -1), std::bad_alloc);
  Anything empty(static_cast<char*>(nullptr), 0);
  EXPECT_EQ(empty->getSize(), 0);
}

// Each row is a text and the pointer it parses to. A 0x prefix reads hex and a leading 0 reads
// octal; leading spaces are skipped and parsing stops at the first bad character ("  42z" gives
// 42). Results are 32-bit and sign-extended: "0xFFFFFFFF" gives -1 and "0x80000000" gives
// INT32_MIN. Texts with no digits give 0.
TEST(Pointers, StringsParseAsNumbersWithBaseZero) {
  struct {
    const char* text;
    intptr_t expected;
  } cases[] = {{"0x10", 16}, {"010", 8},     {"10", 10},     {"0X1f", 31},   {"abc", 0},
               {"  42z", 42}, {"-1", -1},    {"0xFFFFFFFF", -1}, {"99999999999", -1},
               {"0x80000000", INT32_MIN},    {"0x", 0},      {"", 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(reinterpret_cast<intptr_t>(Anything(c.text)->asVoidPtr()), c.expected) << c.text;
  }
  // The text of a pointer parses back to its low 32 bits.
  Anything pointer(reinterpret_cast<void*>(0x7FAB1234));
  // The pointer's text is copied into a new string value, so the parse below works only from the
  // text.
  Anything text(static_cast<const char*>(pointer));
  EXPECT_EQ(text->asVoidPtr(), reinterpret_cast<void*>(0x7FAB1234));
}

// The two pointer kinds differ only in asConstVoidPtr: a const pointer returns the address of its
// own field there, while both kinds give the stored address from asVoidPtr.
TEST(Pointers, OwnFieldAndStoredPointer) {
  int target = 0;
  Anything mutablePointer(static_cast<void*>(&target));
  Anything constPointer(static_cast<const void*>(&target));
  EXPECT_EQ(mutablePointer->getType(), 8);
  EXPECT_EQ(constPointer->getType(), 8);
  EXPECT_EQ(mutablePointer->asVoidPtr(), &target);
  EXPECT_EQ(mutablePointer->asConstVoidPtr(), &target);
  EXPECT_EQ(constPointer->asVoidPtr(), &target);
  EXPECT_NE(constPointer->asConstVoidPtr(), &target);  // its own field
  EXPECT_EQ(static_cast<const void*>(constPointer), &target);
  // Both pointer kinds compare equal when they hold the same address, also to themselves.
  EXPECT_TRUE(mutablePointer == mutablePointer);
  EXPECT_TRUE(mutablePointer == constPointer);
  EXPECT_TRUE(constPointer == mutablePointer);
  Anything string("x");
  EXPECT_NE(string->asCharPtr(), static_cast<const char*>(string));  // the field, not the text
  // Floats and doubles convert to pointers by truncation toward zero, so -3.7 gives -3.
  EXPECT_EQ(Anything(-3.7f)->asVoidPtr(), reinterpret_cast<void*>(intptr_t{-3}));
  EXPECT_EQ(Anything(-3.7)->asConstVoidPtr(), reinterpret_cast<const void*>(intptr_t{-3}));
}

// On a scalar, append and insertAt replace the value with the argument converted to the scalar's
// own type and return 1; insertAt ignores its index (99 here). A null value refuses and returns 0.
TEST(Replacement, AppendAndInsertAtStoreTheArgumentConverted) {
  Anything integer(1);
  EXPECT_EQ(integer->append(Anything("7")), 1);
  EXPECT_EQ(static_cast<int>(integer), 7);
  integer->insertAt(99, Anything(2.9));
  EXPECT_EQ(static_cast<int>(integer), 2);

  Anything character('x');
  EXPECT_EQ(character->append(Anything('A')), 1);
  EXPECT_EQ(static_cast<int>(character), 0);  // the argument's truth test

  Anything text("long text");
  EXPECT_EQ(text->append(Anything(5)), 1);
  EXPECT_STREQ(static_cast<const char*>(text), "5");
  // The new text "5" is 2 bytes with its terminator; the old, longer text is gone.
  EXPECT_EQ(text->getSize(), 2);

  char bytes[3] = {1, 2, 3};
  Anything block(bytes, 3);
  EXPECT_EQ(block->append(Anything()), 1);
  EXPECT_EQ(block->getSize(), 0);
  EXPECT_EQ(block->asCharPtr(), nullptr);
  EXPECT_EQ(block->asVoidPtr(), nullptr);  // no bytes left to parse

  Anything null;
  EXPECT_EQ(null->append(Anything(3)), 0);
  EXPECT_TRUE(null->isNull());

  Anything shortValue(short{0});
  shortValue->append(Anything(65536 + 9));
  // 65536 + 9 keeps only its low 16 bits as a short, leaving 9.
  EXPECT_EQ(static_cast<short>(shortValue), 9);
  Anything pointer(static_cast<void*>(nullptr));
  pointer->append(Anything("0x20"));
  EXPECT_EQ(pointer->asVoidPtr(), reinterpret_cast<void*>(0x20));
}

// Values of different types are never equal (1 and 1.0, 3 and short 3), but chars and bools share
// one type code and compare by value. Blocks compare length and bytes, so two empty blocks are
// equal whatever their source.
TEST(Equality, FollowsTheTypeTable) {
  char ab[2] = {'a', 'b'};
  char abc[3] = {'a', 'b', 'c'};
  struct {
    Anything a, b;
    bool equal;
  } cases[] = {
      {Anything(1), Anything(1), true},
      {Anything(1), Anything(1.0), false},
      {Anything(3), Anything(short{3}), false},
      {Anything('A'), Anything('A'), true},
      {Anything(char{0}), Anything('A'), false},
      {Anything('A'), Anything(char{0}), false},
      {Anything(char{0}), Anything(false), true},
      {Anything(char{1}), Anything(true), true},
      {Anything(1.5f), Anything(1.5f), true},
      {Anything(2.5), Anything(2.5), true},
      {Anything("abc"), Anything("abc"), true},
      {Anything("abc"), Anything("abd"), false},
      {Anything(), Anything(), true},
      {Anything(), Anything(0), false},
      {Anything(ab, 2), Anything(ab, 2), true},
      {Anything(ab, 2), Anything(abc, 3), false},
      {Anything(ab, 0), Anything(abc, 0), true},
  };
  for (const auto& c : cases) {
    // The text of the left value names a failing row.
    EXPECT_EQ(c.a == c.b, c.equal) << c.a->asString();
    EXPECT_EQ(c.a != c.b, !c.equal);
  }
  // The copy shares the same NaN, yet compares unequal, so equality compares the numbers and not
  // the identity of the value.
  Anything nan(std::nanf(""));
  Anything sameNan = nan;
  EXPECT_FALSE(nan == sameNan);
}

// Copies of a handle share one counted value: holdCount counts the handles, and a change through
// one handle shows through the others.
TEST(Handles, ShareOneValue) {
  Anything a(5);
  Anything b = a;
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(a.get()->holdCount(), 2);
  b->append(Anything(9));
  EXPECT_EQ(static_cast<int>(a), 9);
  Anything& sameAsA = a;
  // Assigning a handle to itself, or to one already sharing its value, must leave the count at 2,
  // not drop or double it.
  a = sameAsA;  // self-assignment changes nothing
  EXPECT_EQ(a.get()->holdCount(), 2);
  a = b;  // already sharing
  EXPECT_EQ(a.get()->holdCount(), 2);
  {
    Anything c = a;
    EXPECT_EQ(a.get()->holdCount(), 3);
  }
  EXPECT_EQ(a.get()->holdCount(), 2);
}

// A handle with no value reads as Null and refuses appends; copying it copies the empty pointer,
// and assigning a real value makes it share that value.
TEST(Handles, WithoutAValueBehaveAsNull) {
  Anything empty(static_cast<refc_Anything*>(nullptr));
  EXPECT_EQ(empty.get(), nullptr);
  EXPECT_EQ(empty->getType(), Anything::ANY_NULL);
  EXPECT_EQ(static_cast<int>(empty), 0);
  EXPECT_STREQ(static_cast<const char*>(empty), "Null");
  EXPECT_EQ(empty->append(Anything(1)), 0);
  EXPECT_TRUE(empty == Anything());
  Anything copy = empty;
  EXPECT_EQ(copy.get(), nullptr);
  copy = Anything(3);
  empty = copy;
  EXPECT_EQ(static_cast<int>(empty), 3);
  Anything other(static_cast<refc_Anything*>(nullptr));
  copy = other;
  EXPECT_EQ(copy.get(), nullptr);
  other[0] = Anything(8);  // the subscript turns it into a sequence
  EXPECT_EQ(other->getType(), Anything::ANY_SEQUENCE);
  EXPECT_EQ(static_cast<int>(other[0]), 8);
}

// The shared invalid value is a string of 31 characters plus its terminator, hence size 32. Index
// and key lookups on scalars, on Null and on const values all return a reference to that same
// object, and keyAt and getComment on a scalar give empty text.
TEST(InvalidAnything, HoldsItsFixedText) {
  EXPECT_STREQ(static_cast<const char*>(invalidAnything), "This is THE invalid Anything()!");
  EXPECT_EQ(invalidAnything->getSize(), 32);
  EXPECT_TRUE(invalidAnything->isNotNull());
  Anything integer(4);
  EXPECT_EQ(&integer->byIndex(0), &invalidAnything);
  EXPECT_EQ(&integer->byKey("a"), &invalidAnything);
  EXPECT_EQ(&Anything()->byIndex(3), &invalidAnything);
  const Anything constant(1.0);
  EXPECT_EQ(&constant->byKey("x"), &invalidAnything);
  EXPECT_STREQ(integer->keyAt(0), "");
  EXPECT_STREQ(integer->getComment("k"), "");
}

// Whatever a caller does through the reference that a failed access returned, the next
// failed access hands out the invalid value again, the same object with its own text.
TEST(InvalidAnything, WritesThroughAFailedAccessDoNotReachLaterOnes) {
  const char kText[] = "This is THE invalid Anything()!";
  AnySequence sequence;
  AnyMap map;
  map["only"] = Anything(1);
  // Each write goes through a failed access: a negative index on an empty sequence, or index 3 on
  // a map of one entry, then assigns a key or index, appends or inserts.
  const std::function<void()> writes[] = {
      [&] { sequence[-1] = Anything(5); },
      [&] { map->byIndex(3)["evil"] = Anything("grows"); },
      [&] { map->byIndex(3)[0] = Anything(7); },
      [&] { map->byIndex(3)->append(Anything("changed")); },
      [&] { map->byIndex(3)->insertAt(0, Anything(6)); },
  };
  for (const auto& write : writes) {
    write();
    // After every write, four different kinds of failed access must still find the one invalid
    // object, still a string with its original text.
    const Anything* accesses[] = {&map->byIndex(9), &Anything(42)->byKey("x"),
                                  &sequence->byIndex(-1), &Anything()->byIndex(0)};
    for (const Anything* found : accesses) {
      EXPECT_EQ(found, &invalidAnything);
      EXPECT_EQ((*found)->getType(), Anything::ANY_STRING);
      EXPECT_STREQ(static_cast<const char*>(*found), kText);
    }
  }
  // No write reached the real containers: the sequence stays empty and the map keeps its one
  // entry.
  EXPECT_EQ(sequence->getSize(), 0);
  EXPECT_EQ(map->getSize(), 1);
}

// The caller's format is applied to the value's number or text; Null prints as "Null" and
// containers as a fixed name in braces.
TEST(TextBuffer, FormatTextUsesTheCallersFormatAndNeverOverflows) {
  EXPECT_STREQ(Anything(42)->formatText("[%05d]"), "[00042]");
  EXPECT_STREQ(Anything(2.5)->formatText("%.1f"), "2.5");
  EXPECT_STREQ(Anything("abc")->formatText("<%s>"), "<abc>");
  EXPECT_STREQ(Anything()->formatText("<%s>"), "<Null>");
  EXPECT_STREQ(AnySequence()->formatText("%s!"), "{AnySequence}!");
  EXPECT_STREQ(AnyMap()->formatText("%s!"), "{AnyMap}!");
  std::string longText(20000, 'x');
  const char* text = Anything(longText.c_str())->formatText("%s");
  // A text of 20000 characters is cut to 8191 characters plus its terminator.
  EXPECT_EQ(std::strlen(text), 8191u);
}

// Texts of conversions kept at once: each thread formats into a ring of 8 buffers.
TEST(TextBuffer, TheLastEightTextsOfAThreadStayValid) {
  // Both conversions are alive at once inside one call, so each must have its own buffer.
  char printed[32];
  std::snprintf(printed, sizeof printed, "%s %s", static_cast<const char*>(Anything(2)),
                static_cast<const char*>(Anything(3)));
  EXPECT_STREQ(printed, "2 3");

  char block[2] = {'a', 'b'};
  // Seven conversions and one formatText take all eight buffers of the ring.
  const Anything values[] = {Anything(1), Anything(2.5), Anything(0.25f), Anything(short{-4}),
                             Anything('A'), Anything(block, 2), Anything(7)};
  const char* expected[] = {"1", "2.500000000000000", "0.2500000", "-4", "65", nullptr, "7"};
  const char* texts[8];
  for (int i = 0; i < 7; ++i) texts[i] = static_cast<const char*>(values[i]);
  texts[7] = Anything(8)->formatText("<%d>");
  // The block's text holds an address, so it is copied here and later compared with itself instead
  // of a fixed text.
  std::string blockText = texts[5];
  EXPECT_NE(blockText.find(" (2 bytes)"), std::string::npos) << blockText;

  // The text form, measured, written into a buffer or printed, takes no buffer of the
  // ring, however many numbers it holds.
  Anything table;
  for (int i = 0; i < 40; ++i) table[i]["x"] = Anything(i * 0.5);
  int size = 0;
  // asciiSize measures the table's text into size; the vector adds one byte for the terminator
  // that asciiWrite appends.
  table->asciiSize(size);
  std::vector<char> written(static_cast<size_t>(size) + 1);
  char* cursor = written.data();
  // asciiWrite advances cursor past what it writes, which is why a copy of the pointer is passed.
  table->asciiWrite(cursor);
  std::ostringstream printedTable;
  printedTable << table;
  EXPECT_EQ(std::string(written.data()), printedTable.str().c_str());

  // All eight texts kept their contents after the table was measured, written and printed, so none
  // of those took a buffer of the ring.
  for (int i = 0; i < 7; ++i) {
    if (expected[i]) {
      EXPECT_STREQ(texts[i], expected[i]) << i;
    }
  }
  EXPECT_EQ(std::string(texts[5]), blockText);
  EXPECT_STREQ(texts[7], "<8>");
  // The ninth text takes the first buffer again.
  EXPECT_EQ(static_cast<const char*>(Anything(9)), texts[0]);
}

}  // namespace
