// The ini reader: what it finds in which file text, and how it hands results over.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>

#include "TestFiles.h"
#include "util/IniFile.h"

namespace {

using qztest::TempDir;
using qztest::writeFile;

// No case's expected value can equal this text, so getting it back shows the lookup found nothing.
constexpr char kDefault[] = "DEFAULT";

struct LookupCase {
  const char* name;
  std::string fileText;
  const char* section;
  const char* key;
  std::string expected;  // kDefault when nothing is found
};

class IniLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(IniLookup, FindsTheValueOrTheDefault) {
  const LookupCase& c = GetParam();
  TempDir dir;
  const std::string path = (dir.path() / "test.ini").string();
  writeFile(path, c.fileText);
  // The buffer is 16 bytes larger than the expected value and filled with 'x', so the comparison
  // fails if the value is cut or getValue leaves out the terminating zero.
  std::string output(c.expected.size() + 16, 'x');
  qzutil::IniFile::instance().getValue(path.c_str(), c.section, c.key, kDefault, output.data(),
                               output.size());
  EXPECT_EQ(std::string(output.c_str()), c.expected);
}

const std::string kLongValue(100000, 'v');

// Together the cases say that section and key match regardless of ASCII case, that only the first
// section of a name is searched up to the next closed bracket header, that keys and values are
// trimmed, and that an empty value reads as one space. The lambda turns each case's name into the
// test's name.
INSTANTIATE_TEST_SUITE_P(
    Files, IniLookup,
    ::testing::Values(
        LookupCase{"CaseOfSectionAndKeyIgnored", "[APPLICATION]\nLOGLEVEL = 4\n",
                   "Application", "logLevel", "4"},
        LookupCase{"ValueKeepsItsCase", "[a]\nk=MiXeD\n", "A", "K", "MiXeD"},
        LookupCase{"NothingAfterEqualsIsOneSpace", "[a]\nk=\n", "a", "k", " "},
        LookupCase{"BlanksAfterEqualsAreOneSpace", "[a]\nk= \t \n", "a", "k", " "},
        LookupCase{"LaterEqualsBelongToTheValue", "[a]\nk = x=y = z\n", "a", "k", "x=y = z"},
        LookupCase{"InnerBlanksStayOuterGo", "[a]\nk =  one  two \t\n", "a", "k", "one  two"},
        LookupCase{"FirstDuplicateWins", "[a]\nk=first\nk=second\n", "a", "k", "first"},
        LookupCase{"RepeatedSectionNotSearchedAgain", "[a]\nx=1\n[b]\ny=2\n[a]\nk=late\n",
                   "a", "k", kDefault},
        LookupCase{"AnyHeaderEndsTheSection", "[a]\nx=1\n[b]\nk=v\n", "a", "k", kDefault},
        LookupCase{"EmptyBracketsEndTheSection", "[a]\n[]\nk=v\n", "a", "k", kDefault},
        LookupCase{"LoneBracketDoesNotEndIt", "[a]\n[\nk=v\n", "a", "k", "v"},
        LookupCase{"UnclosedBracketDoesNotEndIt", "[a]\n[b\nk=v\n", "a", "k", "v"},
        LookupCase{"UnopenedBracketDoesNotEndIt", "[a]\nb]\nk=v\n", "a", "k", "v"},
        LookupCase{"KeyBeforeFirstHeaderNeverFound", "k=v\n[a]\nx=1\n", "a", "k", kDefault},
        LookupCase{"BlanksInsideBracketsDoNotMatch", "[ a ]\nk=v\n", "a", "k", kDefault},
        LookupCase{"SectionNameIsNotTrimmed", "[ a]\nk=v\n", " a", "k", "v"},
        LookupCase{"TextAfterHeaderDoesNotMatch", "[a] ; note\nk=v\n", "a", "k", kDefault},
        LookupCase{"BlanksAroundHeaderLineIgnored", " \t[a]  \nk=v\n", "a", "k", "v"},
        LookupCase{"ByteOrderMarkHidesFirstHeader", "\xEF\xBB\xBF[a]\nk=v\n", "a", "k",
                   kDefault},
        LookupCase{"CarriageReturnsIgnored", "[a]\r\nk=v\r\n", "a", "k", "v"},
        LookupCase{"LastLineNeedsNoLineFeed", "[a]\nk=v", "a", "k", "v"},
        LookupCase{"NoCommentSyntax", "[a]\n;k=hidden\n#k=hidden\nk=v ; # not a comment\n",
                   "a", "k", "v ; # not a comment"},
        LookupCase{"CommentLookingKeyIsAKey", "[a]\n;k=v\n", "a", ";k", "v"},
        LookupCase{"QuotesArePartOfTheValue", "[a]\nk=\"quoted\"\n", "a", "k", "\"quoted\""},
        LookupCase{"KeyIsTrimmedBothSides", "[a]\n  k  =v\n", "a", " k ", "v"},
        LookupCase{"InnerBlanksOfKeyCount", "[a]\nmy key=v\n", "a", "mykey", kDefault},
        LookupCase{"OnlyAsciiLettersFold", "[a]\n\xC4=v\n", "a", "\xE4", kDefault},
        LookupCase{"BlankAndOtherLinesSkipped", "[a]\n\n   \nno equals here\nk=v\n", "a", "k",
                   "v"},
        LookupCase{"MissingSection", "[a]\nk=v\n", "b", "k", kDefault},
        LookupCase{"MissingKey", "[a]\nk=v\n", "a", "j", kDefault},
        LookupCase{"LinesOfAnyLength", "[a]\nk=" + kLongValue + "\n", "a", "k", kLongValue}),
    [](const ::testing::TestParamInfo<LookupCase>& info) { return info.param.name; });

struct IntCase {
  const char* name;
  const char* fileText;
  int expected;
};

class IniIntLookup : public ::testing::TestWithParam<IntCase> {};

// The value is read as text first, so an empty one arrives as " " and converts to 0. Values out of
// range give INT_MAX or INT_MIN.
TEST_P(IniIntLookup, ReadsLikeAtoi) {
  const IntCase& c = GetParam();
  TempDir dir;
  const std::string path = (dir.path() / "test.ini").string();
  writeFile(path, c.fileText);
  int output = 0;
  // The default -7 differs from 0, so a missing key cannot be mistaken for an unparsable value.
  qzutil::IniFile::instance().getIntValue(path.c_str(), "a", "k", -7, &output);
  EXPECT_EQ(output, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Files, IniIntLookup,
    ::testing::Values(IntCase{"Digits", "[a]\nk=42\n", 42},
                      IntCase{"DigitsThenLetters", "[a]\nk=42abc\n", 42},
                      IntCase{"LettersOnly", "[a]\nk=abc\n", 0},
                      IntCase{"EmptyValueIsZeroNotTheDefault", "[a]\nk=\n", 0},
                      IntCase{"Signs", "[a]\nk=  -17\n", -17},
                      IntCase{"TooLargeIsTheLimit", "[a]\nk=99999999999\n", INT_MAX},
                      IntCase{"TooSmallIsTheLimit", "[a]\nk=-99999999999\n", INT_MIN},
                      IntCase{"MissingKeyIsTheDefault", "[a]\nj=1\n", -7},
                      IntCase{"MissingSectionIsTheDefault", "[b]\nk=1\n", -7}),
    [](const ::testing::TestParamInfo<IntCase>& info) { return info.param.name; });

// A missing file is no error: both kinds of lookup just hand back the caller's default.
TEST(IniFile, MissingFileGivesTheDefault) {
  TempDir dir;
  const std::string path = (dir.path() / "absent.ini").string();
  char output[16];
  qzutil::IniFile::instance().getValue(path.c_str(), "a", "k", "fallback", output, sizeof output);
  EXPECT_STREQ(output, "fallback");
  int number = 0;
  qzutil::IniFile::instance().getIntValue(path.c_str(), "a", "k", 99, &number);
  EXPECT_EQ(number, 99);
}

// The capacity counts the terminating zero. With capacity 4 and value "abcdef", getValue writes
// "abc" and a zero into output[0..3], and output[4] must keep its '#'.
TEST(IniFile, CutsToTheCapacityAndTerminates) {
  TempDir dir;
  const std::string path = (dir.path() / "test.ini").string();
  writeFile(path, "[a]\nk=abcdef\n");
  struct {
    const char* key;
    std::size_t capacity;
    const char* expected;
  } cases[] = {
      {"k", 7, "abcdef"},   // exactly fits
      {"k", 4, "abc"},      // value cut
      {"k", 1, ""},         // room for the zero only
      {"j", 5, "DEFA"},     // default cut
  };
  for (const auto& c : cases) {
    char output[16];
    // The '#' fill makes any byte written past the capacity visible at output[c.capacity].
    std::memset(output, '#', sizeof output);
    qzutil::IniFile::instance().getValue(path.c_str(), "a", c.key, kDefault, output, c.capacity);
    EXPECT_STREQ(output, c.expected) << c.key << " " << c.capacity;
    EXPECT_EQ(output[c.capacity], '#') << "wrote past the capacity " << c.capacity;
  }
  char untouched[4] = {'#', '#', '#', '#'};
  // With capacity 0 there is no room even for the zero, so all four bytes must stay '#'.
  qzutil::IniFile::instance().getValue(path.c_str(), "a", "k", kDefault, untouched, 0);
  EXPECT_EQ(std::string(untouched, 4), "####");
}

TEST(IniFile, OverlongLinesAreCutAndOversizedFilesRefused) {
  TempDir dir;
  const std::string path = (dir.path() / "test.ini").string();
  // The value is 1000 characters longer than a line may be, and the second key follows on the same
  // physical line, so the lookups below show where the cut falls and which "next" is found.
  const std::string longValue(qzutil::IniFile::kMaxLineLength + 1000, 'v');
  writeFile(path, "[a]\nk=" + longValue + "next=inside the cut line\nnext=after\n");
  std::string output(longValue.size() + 64, '#');
  qzutil::IniFile::instance().getValue(path.c_str(), "a", "k", kDefault, &output[0], output.size());
  // "k=" counts towards the line's length.
  EXPECT_EQ(output.c_str(), longValue.substr(0, qzutil::IniFile::kMaxLineLength - 2));
  // "after", the value on the following whole line, is the one found for "next".
  qzutil::IniFile::instance().getValue(path.c_str(), "a", "next", kDefault, &output[0], output.size());
  EXPECT_STREQ(output.c_str(), "after");
  // Beyond the size limit a file counts as missing, whatever it holds.
  std::filesystem::resize_file(path, qzutil::IniFile::kMaxFileSize + 1);
  qzutil::IniFile::instance().getValue(path.c_str(), "a", "next", kDefault, &output[0], output.size());
  EXPECT_STREQ(output.c_str(), kDefault);
}

// Both reads go through the same singleton, so the second must show the rewritten text and not a
// result kept from the first.
TEST(IniFile, SeesChangesToTheFile) {
  TempDir dir;
  const std::string path = (dir.path() / "test.ini").string();
  char output[16];
  writeFile(path, "[a]\nk=before\n");
  qzutil::IniFile::instance().getValue(path.c_str(), "a", "k", kDefault, output, sizeof output);
  EXPECT_STREQ(output, "before");
  writeFile(path, "[a]\nk=after\n");
  qzutil::IniFile::instance().getValue(path.c_str(), "a", "k", kDefault, output, sizeof output);
  EXPECT_STREQ(output, "after");
}

// A null path, section or key finds nothing and gives the default, and a null default gives an
// empty string.
TEST(IniFile, NullArgumentsFindNothing) {
  TempDir dir;
  const std::string path = (dir.path() / "test.ini").string();
  writeFile(path, "[a]\nk=v\n");
  char output[16];
  qzutil::IniFile::instance().getValue(nullptr, "a", "k", "d", output, sizeof output);
  EXPECT_STREQ(output, "d");
  qzutil::IniFile::instance().getValue(path.c_str(), nullptr, "k", "d", output, sizeof output);
  EXPECT_STREQ(output, "d");
  qzutil::IniFile::instance().getValue(path.c_str(), "a", nullptr, "d", output, sizeof output);
  EXPECT_STREQ(output, "d");
  qzutil::IniFile::instance().getValue(path.c_str(), "a", "j", nullptr, output, sizeof output);
  EXPECT_STREQ(output, "");
  // No output: nothing is written, nothing fails.
  qzutil::IniFile::instance().getValue(path.c_str(), "a", "k", "d", nullptr, sizeof output);
  qzutil::IniFile::instance().getIntValue(path.c_str(), "a", "k", 1, nullptr);
  int number = 0;
  qzutil::IniFile::instance().getIntValue(nullptr, "a", "k", 7, &number);
  EXPECT_EQ(number, 7);
}

// An empty result means the line lacks the key, while " " means the key is present with an empty
// value. This is the same single space that getValue hands back for "k=".
TEST(IniFile, ValueOfLineTellsAbsentFromEmpty) {
  struct {
    const char* line;
    const char* key;
    const char* expected;
  } cases[] = {
      {"Key = value", "key", "value"},
      {"key=", "key", " "},
      {"key", "key", ""},
      {"", "key", ""},
      {"other=value", "key", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qzutil::IniFile::valueOfLine(c.line, c.key), c.expected) << c.line;
  }
}

// trim removes only spaces, tabs, carriage returns and line feeds from both ends, and toLower
// folds only A to Z, leaving '-', the brackets and bytes above 127 unchanged.
TEST(IniFile, TrimAndLowerCase) {
  EXPECT_EQ(qzutil::IniFile::trim(" \t\r\n a b \n\r\t "), "a b");
  EXPECT_EQ(qzutil::IniFile::trim(" \t\r\n"), "");
  EXPECT_EQ(qzutil::IniFile::trim("\va\f"), "\va\f");  // only the four blanks are trimmed
  EXPECT_EQ(qzutil::IniFile::toLower("AbC-Z[]\xC4"), "abc-z[]\xC4");
}

}  // namespace
