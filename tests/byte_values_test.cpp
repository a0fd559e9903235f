// Char values and bytes above 0x7F mean the same on every target, whether the compiler's
// char is signed (x86-64, Windows) or unsigned (ARM64): a record written on one machine
// and read on another holds the same number, text, key order and bytes.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "qzutil/Anything.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes binaryFormOf(const Anything& value) {
  int size = 0;
  value->binarySize(size);
  std::vector<char> buffer(static_cast<size_t>(size));
  char* position = buffer.data();
  value->binaryWrite(position);
  EXPECT_EQ(position - buffer.data(), size);
  return Bytes(buffer.begin(), buffer.end());
}

// Each decoder's reading of `bytes`.
std::vector<Anything> decodedFrom(const Bytes& bytes) {
  std::string text(bytes.begin(), bytes.end());
  std::vector<Anything> decoded;
  char* cursor = text.data();
  decoded.emplace_back(&cursor, true);
  std::istringstream in(text);
  decoded.emplace_back(in, true);
  Anything bounded;
  EXPECT_TRUE(Anything::decodeBounded(text.data(), text.size(), bounded).ok);
  decoded.push_back(bounded);
  return decoded;
}

std::string textFormOf(const Anything& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

struct CharCase {
  unsigned char byte;
  int number;
  const char* text;
};

TEST(CharValues, HoldTheirByteAsASignedNumber) {
  const CharCase cases[] = {
      {0x00, 0, "0"},      {0x01, 1, "1"},       {0x41, 65, "65"},   {0x7F, 127, "127"},
      {0x80, -128, "-128"}, {0xE9, -23, "-23"}, {0xFB, -5, "-5"}, {0xFF, -1, "-1"},
  };
  for (const CharCase& c : cases) {
    SCOPED_TRACE(c.text);
    const char held = static_cast<char>(c.byte);
    Anything value(held);
    EXPECT_EQ(static_cast<int>(value), c.number);
    EXPECT_EQ(static_cast<short>(value), c.number);
    EXPECT_EQ(static_cast<double>(value), c.number);
    EXPECT_EQ(static_cast<float>(value), static_cast<float>(c.number));
    EXPECT_STREQ(static_cast<const char*>(value), c.text);
    EXPECT_STREQ(value->formatText("%d"), c.text);
    EXPECT_EQ(textFormOf(value), c.text);
    EXPECT_EQ(value.toChar(), std::optional<char>(held));
    EXPECT_EQ(Anything(c.number).toChar(), std::optional<char>(held));
    EXPECT_EQ(static_cast<int>(value->clone()), c.number);

    const Bytes record = {2, 0, 0, 0, 1, 0, 0, 0, c.byte};
    EXPECT_EQ(binaryFormOf(value), record);
    for (const Anything& decoded : decodedFrom(record)) {
      EXPECT_EQ(decoded->getType(), Anything::ANY_CHAR);
      EXPECT_EQ(static_cast<int>(decoded), c.number);
      EXPECT_STREQ(static_cast<const char*>(decoded), c.text);
    }
  }
  // The exact conversion takes the numbers a signed byte holds, and no others.
  EXPECT_EQ(Anything(128).toChar(), std::nullopt);
  EXPECT_EQ(Anything(255).toChar(), std::nullopt);
  EXPECT_EQ(Anything(-129).toChar(), std::nullopt);
}

TEST(HighBytes, InKeysAndTextsKeepTheirOrderTextAndBytes) {
  // Keys fold only ASCII letters: "\xC9" (É in Latin-1) and "\xE9" (é) stay two keys, and
  // bytes above 0x7F sort after every ASCII character.
  AnyMap map;
  map["\xE9t\xE9"] = Anything(1);
  map["z"] = Anything(2);
  map["\xC9T\xC9"] = Anything(3);
  map["A"] = Anything("caf\xE9");
  ASSERT_EQ(map->getSize(), 4);
  const char* order[] = {"A", "z", "\xC9T\xC9", "\xE9t\xE9"};
  for (int i = 0; i < 4; ++i) EXPECT_STREQ(map->keyAt(i), order[i]) << i;
  EXPECT_EQ(static_cast<int>(map["\xC9t\xC9"]), 3);  // ASCII letters fold, 0xC9 stays

  EXPECT_EQ(textFormOf(map["A"]), "\"caf\xE9\"");
  Bytes text = {7, 0, 0, 0, 5, 0, 0, 0, 'c', 'a', 'f', 0xE9, 0};
  EXPECT_EQ(binaryFormOf(map["A"]), text);

  Bytes written = binaryFormOf(map);
  for (const Anything& decoded : decodedFrom(written)) {
    ASSERT_EQ(decoded->getSize(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_STREQ(decoded->keyAt(i), order[i]) << i;
    EXPECT_STREQ(static_cast<const char*>(decoded["a"]), "caf\xE9");
    EXPECT_TRUE(decoded == map);
  }
}

}  // namespace
