// Reading values without changing them: type checks, lookups that never insert,
// checked conversions, and keys and texts given as std::string or std::string_view.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "qzutil/Anything.h"

namespace {

using namespace std::string_literals;

// Three bytes, "42" and its terminating zero, given to Anything as a raw pointer and as a memory
// block. The tables expect neither form to count as a string or a number, nor to convert.
char block3[3] = {'4', '2', '\0'};

// The value's text form: what a change would show.
std::string textFormOf(const Anything& value) {
  // Streaming the whole value gives a text that shows any entry a lookup might have added, or any
  // change of type.
  std::ostringstream out;
  out << value;
  return out.str();
}

// One kind of value and the answers its five type checks must give. make builds a fresh value on
// each call, so no two rows share a value.
struct TypeCase {
  const char* name;
  std::function<Anything()> make;
  bool isNull, isMap, isSequence, isString, isNumber;
};

class TypeChecks : public ::testing::TestWithParam<TypeCase> {};

TEST_P(TypeChecks, SayWhatTheValueIs) {
  const TypeCase& c = GetParam();
  // The value is const, so only const members of Anything can be called on it.
  const Anything value = c.make();
  EXPECT_EQ(value.isNull(), c.isNull);
  EXPECT_EQ(value.isMap(), c.isMap);
  EXPECT_EQ(value.isSequence(), c.isSequence);
  EXPECT_EQ(value.isString(), c.isString);
  EXPECT_EQ(value.isNumber(), c.isNumber);
}

// The name field becomes the test name. Booleans and characters count as numbers, and an Anything
// made from a null refc_Anything* is null like the default one.
INSTANTIATE_TEST_SUITE_P(
    Values, TypeChecks,
    ::testing::Values(
        TypeCase{"null", [] { return Anything(); }, true, false, false, false, false},
        TypeCase{"noValue", [] { return Anything(static_cast<refc_Anything*>(nullptr)); }, true,
                 false, false, false, false},
        TypeCase{"boolean", [] { return Anything(true); }, false, false, false, false, true},
        TypeCase{"character", [] { return Anything('A'); }, false, false, false, false, true},
        TypeCase{"shortNumber", [] { return Anything(short{3}); }, false, false, false, false,
                 true},
        TypeCase{"integer", [] { return Anything(3); }, false, false, false, false, true},
        TypeCase{"single", [] { return Anything(1.5f); }, false, false, false, false, true},
        TypeCase{"doubleNumber", [] { return Anything(2.5); }, false, false, false, false, true},
        TypeCase{"text", [] { return Anything("3"); }, false, false, false, true, false},
        TypeCase{"pointer", [] { return Anything(static_cast<void*>(block3)); }, false, false,
                 false, false, false},
        TypeCase{"memory", [] { return Anything(block3, 3); }, false, false, false, false, false},
        TypeCase{"sequence", [] { return Anything(AnySequence()); }, false, false, true, false,
                 false},
        TypeCase{"map", [] { return Anything(AnyMap()); }, false, true, false, false, false}),
    [](const ::testing::TestParamInfo<TypeCase>& info) { return std::string(info.param.name); });

// A map {Tea: 3, coffee: "hot"} and a sequence [10, null, "x"].
Anything sampleMap() {
  Anything map;
  map["Tea"] = Anything(3);
  map["coffee"] = Anything("hot");
  return map;
}

// Assigning index 2 after index 0 leaves a null at index 1. The tests below expect index 1 to be
// an element and the sequence to end at index 2.
Anything sampleSequence() {
  Anything sequence;
  sequence[0] = Anything(10);
  sequence[2] = Anything("x");
  return sequence;
}

TEST(Lookups, FindPresentElementsWithoutRegardToCaseAndWhateverTheKeyType) {
  Anything map = sampleMap();
  const Anything& readOnly = map;
  const Anything* tea = readOnly.find("tea");
  ASSERT_NE(tea, nullptr);
  // Comparing addresses shows that a const find points at the stored element: &map["TEA"] finds
  // the same entry without regard to case.
  EXPECT_EQ(tea, &map["TEA"]);  // the element itself, not a copy
  EXPECT_EQ(readOnly.find("TEA"s), tea);
  EXPECT_EQ(readOnly.find(std::string_view("tEa")), tea);
  // A key is the text up to its first zero byte, as with a char pointer.
  EXPECT_EQ(readOnly.find(std::string_view("tea\0coffee", 10)), tea);
  EXPECT_TRUE(readOnly.contains("Coffee"s));
  EXPECT_EQ(static_cast<int>(readOnly.get("TEA")), 3);
  EXPECT_STREQ(static_cast<const char*>(readOnly.get(std::string("coffee"))), "hot");

  Anything sequence = sampleSequence();
  const Anything& sequenceReadOnly = sequence;
  ASSERT_NE(sequenceReadOnly.find(2), nullptr);
  EXPECT_EQ(sequenceReadOnly.find(2), &sequence[2]);
  EXPECT_TRUE(sequenceReadOnly.contains(1));  // a null element is an element
  // The element at index 1 exists, though it is null, so get returns it and not the fallback 7.
  EXPECT_TRUE(sequenceReadOnly.get(1, Anything(7)).isNull());
  EXPECT_EQ(static_cast<int>(sequenceReadOnly.get(0)), 10);

  // Through a mutable handle the element can be replaced in place.
  *map.find("COFFEE") = Anything(4);
  // Writing through the pointer from a non-const find changed the element in place, and a
  // subscript with other letter case reads the new value.
  EXPECT_EQ(static_cast<int>(map["coffee"]), 4);
  *sequence.find(1) = Anything(5);
  EXPECT_EQ(static_cast<int>(sequence[1]), 5);
}

// Holds the three lookup forms for one key or index, so each row checks that find, contains and
// get all miss in the same way.
struct MissCase {
  const char* name;
  std::function<Anything()> make;
  std::function<const Anything*(const Anything&)> find;
  std::function<bool(const Anything&)> contains;
  std::function<Anything(const Anything&, const Anything&)> get;
};

class Misses : public ::testing::TestWithParam<MissCase> {};

TEST_P(Misses, AnswerNothingAndLeaveTheValueAsItWas) {
  const MissCase& c = GetParam();
  const Anything value = c.make();
  const std::string before = textFormOf(value);
  // operator-> reaches the value's underlying object. Its type is compared after the lookups, to
  // catch one that turned the value into a map or a sequence.
  const int typeBefore = value->getType();
  EXPECT_EQ(c.find(value), nullptr);
  EXPECT_FALSE(c.contains(value));
  Anything fallback("fallback");
  Anything got = c.get(value, fallback);
  // The same underlying pointer shows that get handed back the fallback itself, shared and not
  // copied.
  EXPECT_EQ(got.get(), fallback.get());  // the fallback itself, shared
  EXPECT_TRUE(c.get(value, Anything()).isNull());
  EXPECT_EQ(value->getType(), typeBefore);
  EXPECT_EQ(textFormOf(value), before);
  // The shared invalidAnything must still hold its text after every miss.
  EXPECT_STREQ(static_cast<const char*>(invalidAnything), "This is THE invalid Anything()!");
}

// The key is taken as a std::string and captured by value, so each lambda owns its key after the
// call returns, and the string overloads are the ones exercised.
MissCase byKey(const char* name, std::function<Anything()> make, std::string key) {
  return MissCase{name, std::move(make),
                  [key](const Anything& v) { return v.find(key); },
                  [key](const Anything& v) { return v.contains(key); },
                  [key](const Anything& v, const Anything& f) { return v.get(key, f); }};
}

// The same three lookups by position. The int is captured by value.
MissCase byIndex(const char* name, std::function<Anything()> make, int index) {
  return MissCase{name, std::move(make),
                  [index](const Anything& v) { return v.find(index); },
                  [index](const Anything& v) { return v.contains(index); },
                  [index](const Anything& v, const Anything& f) { return v.get(index, f); }};
}

// The rows cover a key that is only a prefix, an empty key, "0" used as a key of a sequence,
// positions asked of a map, an integer and null, and indexes that are negative, one past the end
// and kIntMax.
INSTANTIATE_TEST_SUITE_P(
    Values, Misses,
    ::testing::Values(
        byKey("missingKey", sampleMap, "milk"), byKey("prefixOfAKey", sampleMap, "te"),
        byKey("emptyKey", sampleMap, ""), byKey("keyOfASequence", sampleSequence, "0"),
        byKey("keyOfAString", [] { return Anything("Tea"); }, "Tea"),
        byKey("keyOfNull", [] { return Anything(); }, "Tea"),
        byIndex("pastTheEnd", sampleSequence, 3), byIndex("negative", sampleSequence, -1),
        byIndex("farPastTheEnd", sampleSequence, std::numeric_limits<int>::max()),
        byIndex("positionOfAMap", sampleMap, 0),
        byIndex("positionOfAnInteger", [] { return Anything(5); }, 0),
        byIndex("positionOfNull", [] { return Anything(); }, 0)),
    [](const ::testing::TestParamInfo<MissCase>& info) { return std::string(info.param.name); });

// What each checked conversion gives; nullopt where the value cannot convert exactly.
struct CheckedCase {
  // A nullopt in a column means that conversion must refuse the value; any other entry is the
  // exact result it must give.
  const char* name;
  std::function<Anything()> make;
  std::optional<int> asChar, asShort, asInt;
  std::optional<double> asFloat;  // the float, widened
  std::optional<double> asDouble;
};

class CheckedConversions : public ::testing::TestWithParam<CheckedCase> {};

void expectSameNumber(std::optional<double> actual, std::optional<double> expected) {
  // ASSERT, not EXPECT, because the dereferences below need both sides to hold a value.
  ASSERT_EQ(actual.has_value(), expected.has_value());
  if (!expected) return;
  if (std::isnan(*expected)) {
    EXPECT_TRUE(std::isnan(*actual));
  } else {
    EXPECT_EQ(*actual, *expected);
  }
}

TEST_P(CheckedConversions, ConvertExactlyOrNotAtAll) {
  const CheckedCase& c = GetParam();
  const Anything value = c.make();
  std::optional<char> asChar = value.toChar();
  ASSERT_EQ(asChar.has_value(), c.asChar.has_value());
  if (asChar) {
    // Whether char is signed varies by platform, so the char is read as signed char and -7
    // compares as -7 either way.
    EXPECT_EQ(static_cast<int>(static_cast<signed char>(*asChar)), *c.asChar);
  }
  // The expected int column is narrowed into an optional<short>, so that nullopt still compares as
  // a refusal.
  EXPECT_EQ(value.toShort(), c.asShort ? std::optional<short>(*c.asShort) : std::nullopt);
  EXPECT_EQ(value.toInt(), c.asInt);
  std::optional<float> asFloat = value.toFloat();
  // Widening the float lets the double helper, and its NaN rule, check it too.
  expectSameNumber(asFloat ? std::optional<double>(*asFloat) : std::nullopt, c.asFloat);
  expectSameNumber(value.toDouble(), c.asDouble);
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInfinity = std::numeric_limits<double>::infinity();
const std::nullopt_t none = std::nullopt;

// toFloat may round: intMax gives 2147483648.0 and 0.1 gives the nearest float. It refuses only
// what lies beyond float range, such as 1e39. The integer conversions refuse any fraction, for
// example 2.5. A text must be a number in full: " 42" and "42 apples" are refused here, though the
// unchecked conversions read them. "4.2e1" and "0x1A" convert only to the floating types.
INSTANTIATE_TEST_SUITE_P(
    Values, CheckedConversions,
    ::testing::Values(
        CheckedCase{"int42", [] { return Anything(42); }, 42, 42, 42, 42.0, 42.0},
        CheckedCase{"int300", [] { return Anything(300); }, none, 300, 300, 300.0, 300.0},
        CheckedCase{"intMinus129", [] { return Anything(-129); }, none, -129, -129, -129.0,
                    -129.0},
        CheckedCase{"int70000", [] { return Anything(70000); }, none, none, 70000, 70000.0,
                    70000.0},
        CheckedCase{"intMax", [] { return Anything(std::numeric_limits<int>::max()); }, none,
                    none, std::numeric_limits<int>::max(), 2147483648.0, 2147483647.0},
        CheckedCase{"charA", [] { return Anything('A'); }, 65, 65, 65, 65.0, 65.0},
        CheckedCase{"true", [] { return Anything(true); }, 1, 1, 1, 1.0, 1.0},
        CheckedCase{"shortMinus7", [] { return Anything(short{-7}); }, -7, -7, -7, -7.0, -7.0},
        CheckedCase{"double3", [] { return Anything(3.0); }, 3, 3, 3, 3.0, 3.0},
        CheckedCase{"double2point5", [] { return Anything(2.5); }, none, none, none, 2.5, 2.5},
        CheckedCase{"double3e10", [] { return Anything(3e10); }, none, none, none,
                    static_cast<double>(3e10f), 3e10},
        CheckedCase{"doubleIntMin", [] { return Anything(-2147483648.0); }, none, none,
                    std::numeric_limits<int>::min(), -2147483648.0, -2147483648.0},
        CheckedCase{"doubleJustPastIntMax", [] { return Anything(2147483648.0); }, none, none,
                    none, 2147483648.0, 2147483648.0},
        CheckedCase{"double01", [] { return Anything(0.1); }, none, none, none,
                    static_cast<double>(0.1f), 0.1},
        CheckedCase{"double1e39", [] { return Anything(1e39); }, none, none, none, none, 1e39},
        CheckedCase{"doubleMax", [] { return Anything(std::numeric_limits<double>::max()); },
                    none, none, none, none, std::numeric_limits<double>::max()},
        CheckedCase{"doubleNaN", [] { return Anything(kNaN); }, none, none, none, kNaN, kNaN},
        CheckedCase{"doubleMinusInfinity", [] { return Anything(-kInfinity); }, none, none, none,
                    -kInfinity, -kInfinity},
        CheckedCase{"float1point5", [] { return Anything(1.5f); }, none, none, none, 1.5, 1.5},
        CheckedCase{"text42", [] { return Anything("42"); }, 42, 42, 42, 42.0, 42.0},
        CheckedCase{"textMinus7", [] { return Anything("-7"); }, -7, -7, -7, -7.0, -7.0},
        CheckedCase{"textPlus7", [] { return Anything("+7"); }, 7, 7, 7, 7.0, 7.0},
        CheckedCase{"text42Apples", [] { return Anything("42 apples"); }, none, none, none, none,
                    none},
        CheckedCase{"textSpace42", [] { return Anything(" 42"); }, none, none, none, none, none},
        CheckedCase{"textAbc", [] { return Anything("abc"); }, none, none, none, none, none},
        CheckedCase{"textEmpty", [] { return Anything(""); }, none, none, none, none, none},
        CheckedCase{"textSign", [] { return Anything("-"); }, none, none, none, none, none},
        CheckedCase{"text4point2e1", [] { return Anything("4.2e1"); }, none, none, none, 42.0,
                    42.0},
        CheckedCase{"textHex", [] { return Anything("0x1A"); }, none, none, none, 26.0, 26.0},
        CheckedCase{"textPastIntMax", [] { return Anything("2147483648"); }, none, none, none,
                    2147483648.0, 2147483648.0},
        CheckedCase{"textIntMin", [] { return Anything("-2147483648"); }, none, none,
                    std::numeric_limits<int>::min(), -2147483648.0, -2147483648.0},
        CheckedCase{"textNaN", [] { return Anything("nan"); }, none, none, none, kNaN, kNaN},
        CheckedCase{"textInfinity", [] { return Anything("-Infinity"); }, none, none, none,
                    -kInfinity, -kInfinity},
        CheckedCase{"text1e999", [] { return Anything("1e999"); }, none, none, none, none, none},
        CheckedCase{"text1e39", [] { return Anything("1e39"); }, none, none, none, none, 1e39},
        CheckedCase{"null", [] { return Anything(); }, none, none, none, none, none},
        CheckedCase{"pointer", [] { return Anything(static_cast<void*>(block3)); }, none, none,
                    none, none, none},
        CheckedCase{"memory", [] { return Anything(block3, 3); }, none, none, none, none, none},
        CheckedCase{"sequence", sampleSequence, none, none, none, none, none},
        CheckedCase{"map", sampleMap, none, none, none, none, none}),
    [](const ::testing::TestParamInfo<CheckedCase>& info) { return std::string(info.param.name); });

TEST(ToString, OwnsACopyOfTheValuesText) {
  std::string text = Anything(std::string("tea\0cake", 8)).toString();
  // The embedded zero ends the value's text, so the remaining bytes of the eight-byte string are
  // not part of it.
  EXPECT_EQ(text, "tea");  // a string value ends at its first zero byte
  EXPECT_EQ(Anything("").toString(), "");
  EXPECT_EQ(Anything(-5).toString(), "-5");
  EXPECT_EQ(Anything(2.5).toString(), "2.500000000000000");
  EXPECT_EQ(Anything().toString(), "Null");
  // Values that are not texts or numbers give fixed words, "Null" and "{AnyMap}", rather than an
  // empty string.
  EXPECT_EQ(sampleMap().toString(), "{AnyMap}");
  // The copy outlives the value and any later conversion.
  std::string kept;
  {
    // Three hundred characters are too many to fit a short-string buffer, so the text lives in
    // storage that the value gives up when it goes.
    Anything value(std::string(300, 'x'));
    kept = value.toString();
  }
  // Twenty text conversions of other values run after the copy is taken; kept must still read the
  // 300 x's.
  for (int i = 0; i < 20; ++i) (void)static_cast<const char*>(Anything(i));
  EXPECT_EQ(kept, std::string(300, 'x'));
}

TEST(StandardStrings, AreAcceptedAsTextsAndKeys) {
  std::string key = "Customer";
  std::string_view otherSpelling = "CUSTOMER";
  Anything order;
  order[key] = Anything(std::string("Ada"));
  // A string_view key and a char pointer that differ only in case reach the same element.
  EXPECT_EQ(&order[otherSpelling], &order["customer"]);
  const Anything& readOnly = order;
  EXPECT_STREQ(static_cast<const char*>(readOnly[std::string("customer")]), "Ada");
  // A single entry shows that the keys differing in case did not make a second one.
  EXPECT_EQ(order->getSize(), 1);

  // The view "tea" has no terminator of its own. The value must end its text after three
  // characters, and its size of 4 counts a terminating zero.
  Anything fromView(std::string_view("tea and cake").substr(0, 3));
  EXPECT_STREQ(static_cast<const char*>(fromView), "tea");
  EXPECT_EQ(fromView->getSize(), 4);
  // The conversion from std::string is implicit, so copy-initialisation compiles.
  Anything assigned = std::string("cake");  // implicit, as from a char pointer
  EXPECT_EQ(assigned, Anything("cake"));
  // A subscript with a text turns a sequence into a map, as with a char pointer.
  Anything sequence = sampleSequence();
  // Before this assignment the sequence held indexes 0 to 2. A text subscript turns it into a map,
  // as isMap then shows.
  sequence[std::string("k")] = Anything(1);
  EXPECT_TRUE(sequence.isMap());
}

}  // namespace
