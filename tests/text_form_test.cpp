// The indented text form in its three variants: size, buffer and stream.
#include <gtest/gtest.h>

#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "qzutil/Anything.h"

namespace {

// Fills a 4096-byte buffer with '#' and copies `existing` to its start as a C string. It returns
// what asciiWrite leaves there, read up to the first NUL, so the '#' fill past the writer's
// terminator never reaches the result.
std::string viaBuffer(const Anything& value, const char* existing = "") {
  std::vector<char> buffer(4096, '#');
  std::snprintf(buffer.data(), buffer.size(), "%s", existing);
  char* position = buffer.data();
  value->asciiWrite(position);
  EXPECT_EQ(position, buffer.data());  // writers never advance the position
  return buffer.data();
}

std::string viaStream(const Anything& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// Starting from 12345 shows up a size that is added to rather than set: Anything(5) must give 1,
// not 12346.
int sizeOf(const Anything& value) {
  int count = 12345;  // the entry operation starts from 0
  value->asciiSize(count);
  return count;
}

// The keys go in as name, list, Flag, sub, yet kWorkedText lists them as Flag, list, name, sub. A
// key's comment follows its value after "# " when the value is a scalar, and follows the key
// itself when the value is a container.
Anything workedExample() {
  AnyMap map;
  map["name"] = Anything("abc");
  map->setComment("name", "user");
  map["list"][0] = Anything(1);
  map["list"][1] = Anything(2.5);
  map["list"][2] = Anything();
  map["Flag"] = Anything();
  map["sub"]["x"] = Anything(7);
  map->setComment("sub", "inner");
  return map;
}

const char kWorkedText[] =
    "{  (4)\n"
    "  /Flag  Null\n"
    "  /list  \n"
    "  {  (3)\n"
    "    1\n"
    "    2.500000000000000\n"
    "    Null\n"
    "  }  (3)\n"
    "  /name  \"abc\"  # user\n"
    "  /sub  # inner\n"
    "  {  (1)\n"
    "    /x  7\n"
    "  }  (1)\n"
    "}  (4)\n";

// The stream variant ends a container with one extra NUL. The reported size, 176, is larger than
// the 160 characters written.
TEST(TextForm, WorkedExampleInAllThreeVariants) {
  Anything value = workedExample();
  ASSERT_EQ(sizeof kWorkedText - 1, 160u);
  EXPECT_EQ(viaBuffer(value), kWorkedText);
  EXPECT_EQ(viaStream(value), std::string(kWorkedText) + '\0');
  EXPECT_EQ(sizeOf(value), 176);
}

TEST(TextForm, ValuesAtLevelZero) {
  AnySequence pair;
  pair->append(Anything(1));
  pair->append(Anything("ab"));
  struct {
    Anything value;
    std::string text;
    int size;
  } cases[] = {
      {AnySequence(), "{  (0)\n}  (0)\n", 15},
      {AnyMap(), "{  (0)\n}  (0)\n", 15},
      {Anything(5), "5", 1},
      {Anything("ab"), "\"ab\"", 6},
      {Anything("a\"b\\\n"), "\"a\"b\\\n\"", 9},
      {Anything(), "Null", 4},
      {Anything('A'), "65", 2},
      {Anything(2.5f), "2.5000000", 9},
      {Anything(2.5), "2.500000000000000", 17},
      {pair, "{  (2)\n  1\n  \"ab\"\n}  (2)\n", 32},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(viaBuffer(c.value), c.text);
    // Only sequences and maps, whose type codes this test takes to lie at or above ANY_SEQUENCE,
    // get the trailing NUL on a stream. In every case the size is at least the written length:
    // "ab" is written as 4 characters but sized 6.
    bool container = c.value->getType() >= Anything::ANY_SEQUENCE;
    EXPECT_EQ(viaStream(c.value), container ? c.text + '\0' : c.text);
    EXPECT_EQ(sizeOf(c.value), c.size) << c.text;
  }
}

// asciiWrite starts at the position and overwrites "old". asciiWriteIndented writes after the text
// already there, so the buffer must still begin with "old" and must have grown past it.
TEST(TextForm, EntryOperationReplacesButIndentedVariantAppends) {
  EXPECT_EQ(viaBuffer(Anything(3), "old"), "3");
  for (Anything value : {Anything(3), Anything("s"), Anything(), Anything(AnySequence())}) {
    std::vector<char> buffer(256);
    std::snprintf(buffer.data(), buffer.size(), "old");
    char* position = buffer.data();
    value->asciiWriteIndented(position, 0);
    EXPECT_EQ(std::string(buffer.data()).rfind("old", 0), 0u);
    EXPECT_GT(std::string(buffer.data()).size(), 3u);
  }
}

TEST(TextForm, NestedContainersIndentAtEveryLevel) {
  Anything value;
  value[0][0]["k"][0] = Anything(1);
  const char expected[] =
      "{  (1)\n"
      "  {  (1)\n"
      "    {  (1)\n"
      "      /k  \n"
      "      {  (1)\n"
      "        1\n"
      "      }  (1)\n"
      "    }  (1)\n"
      "  }  (1)\n"
      "}  (1)\n";
  EXPECT_EQ(viaBuffer(value), expected);
  EXPECT_EQ(viaStream(value), std::string(expected) + '\0');
  // Over the text length: 2 per sequence element, 2 per map entry holding a container,
  // 1 for the final line break.
  EXPECT_EQ(sizeOf(value), static_cast<int>(sizeof expected - 1) + 2 + 2 + 2 + 2 + 1);
}

// Lines longer than a stream writer might hold at once, to a string and to a file: a long
// key and string, and the indentation of the deepest nesting allowed.
TEST(TextForm, LongLinesAreWrittenWholeToAStream) {
  AnyMap map;
  map[std::string(3000, 'k')] = Anything(std::string(5000, 's').c_str());
  Anything deepest = Anything("bottom");
  // The map adds one level above these kMaxDepth - 1 sequences. So "bottom" is indented 2 + 2 *
  // (kMaxDepth - 1) = 2 * kMaxDepth spaces, which is what the search below expects.
  for (int level = 1; level < Anything::kMaxDepth; ++level) {
    AnySequence wrapper;
    wrapper->append(deepest);
    deepest = wrapper;
  }
  map["deep"] = deepest;
  int size = 0;
  map->asciiSize(size);
  // The buffer is exactly the reported size, with no byte to spare for the writer.
  std::vector<char> buffer(static_cast<size_t>(size), '#');
  char* position = buffer.data();
  map->asciiWrite(position);
  std::string written = buffer.data();
  ASSERT_NE(written.find(std::string(2 * Anything::kMaxDepth, ' ') + "\"bottom\""),
            std::string::npos);
  EXPECT_EQ(viaStream(map), written + '\0');
  // A file stream is written a line at a time, each line flushed.
  qztest::TempDir directory;
  {
    // Binary mode keeps '\n' untranslated, so the file can be compared with the buffer's text byte
    // for byte.
    std::ofstream file(directory.file("text"), std::ios::binary);
    file << map;
  }
  EXPECT_EQ(qztest::readFile(directory.file("text")), written + '\0');
}

TEST(TextForm, StreamOutputChainsAndKeepsTheStreamsIntegerFormatting) {
  std::ostringstream out;
  out << Anything(3) << Anything("x");
  EXPECT_EQ(out.str(), "3\"x\"");
  std::ostringstream padded;
  padded << std::setw(4) << Anything(3) << std::setw(4) << Anything("x");
  EXPECT_EQ(padded.str(), "   3   \"x\"");  // the first piece of each takes the width
  std::ostringstream signs;
  signs << std::showpos << AnySequence(0);
  // std::showpos and std::hex also apply to the element count in a container's header line: 0 is
  // shown as "+0", and 26 elements as "1a".
  EXPECT_EQ(signs.str().rfind("{  (+0)\n", 0), 0u);
  std::ostringstream hex;
  hex << std::hex;
  AnySequence sequence;
  for (int i = 0; i < 26; ++i) sequence->append(Anything());
  hex << sequence;
  EXPECT_EQ(hex.str().rfind("{  (1a)\n", 0), 0u);
}

}  // namespace
