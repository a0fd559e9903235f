// Texts read as numbers and numbers written as text: one table, the same expected results
// on Linux and in the DLL under Wine, in the "C" locale and in one whose decimal point is
// a comma.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "qzutil/Anything.h"

namespace {

const double kInfinity = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const int kIntMax = std::numeric_limits<int>::max();
const int kIntMin = std::numeric_limits<int>::min();

// One text with what the unchecked int and double conversions must give for it. The float
// conversion is checked against asDouble narrowed to float.
struct ReadCase {
  const char* text;
  int asInt;
  double asDouble;
};

// The int column reads only decimal digits, and it stops at "x", ".", "," or "e". So "0x1A" gives
// 0 and "1e400" gives 1, while the double takes the hex form and the exponent. An int out of range
// is clamped to kIntMax or kIntMin. "1,5" reads as 1 in both locales, so a comma never acts as the
// decimal point.
const ReadCase kReadCases[] = {
    {"42", 42, 42.0},
    {" \t\n-17 apples", -17, -17.0},
    {"+8", 8, 8.0},
    {"0x1A", 0, 26.0},
    {"0X1a.8p1", 0, 53.0},
    {"-0x10", 0, -16.0},
    {"0x", 0, 0.0},
    {"0xg", 0, 0.0},
    {"nan", 0, kNaN},
    {"-NaN", 0, kNaN},
    {"nan(123)", 0, kNaN},
    {"inf", 0, kInfinity},
    {"-Infinity", 0, -kInfinity},
    {"INFINITE", 0, kInfinity},
    {"99999999999999999999", kIntMax, 1e20},
    {"-99999999999999999999", kIntMin, -1e20},
    {"2147483647", kIntMax, 2147483647.0},
    {"2147483648", kIntMax, 2147483648.0},
    {"-2147483648", kIntMin, -2147483648.0},
    {"-2147483649", kIntMin, -2147483649.0},
    {"1e400", 1, kInfinity},
    {"-1e400", -1, -kInfinity},
    {"1e-400", 1, 0.0},
    {"0.000001e-330", 0, 0.0},
    {"1000000000000000000000000e-420", kIntMax, 0.0},
    {"1.7976931348623157e308", 1, std::numeric_limits<double>::max()},
    {"1.7976931348623159e308", 1, kInfinity},
    {"4.9406564584124654e-324", 4, std::numeric_limits<double>::denorm_min()},
    {"1,5", 1, 1.0},
    {"1.5", 1, 1.5},
    {".5", 0, 0.5},
    {"5.", 5, 5.0},
    {"1e", 1, 1.0},
    {"2e+", 2, 2.0},
    {"3e-2x", 3, 0.03},
    {"--5", 0, 0.0},
    {"+-5", 0, 0.0},
    {"", 0, 0.0},
    {"abc", 0, 0.0},
    {"0.1", 0, 0.1},
};

// One value with the exact text its const char* conversion must give. Doubles show fifteen
// decimals and floats seven, as the rows spell out.
struct WriteCase {
  const char* name;
  Anything value;
  const char* text;
};

// Used only as a bit pattern and never dereferenced. The table expects it written as "0x" and
// eight upper-case hex digits.
char* const kPointer = reinterpret_cast<char*>(0xABC);

std::vector<WriteCase> writeCases() {
  return {
      {"int", Anything(-5), "-5"},
      {"intMin", Anything(kIntMin), "-2147483648"},
      {"short", Anything(short{-32768}), "-32768"},
      {"char", Anything(static_cast<char>(-1)), "-1"},
      {"double", Anything(2.5), "2.500000000000000"},
      {"third", Anything(1.0 / 3), "0.333333333333333"},
      {"tenth", Anything(0.1), "0.100000000000000"},
      {"negativeZero", Anything(-0.0), "-0.000000000000000"},
      {"twoTo70", Anything(1180591620717411303424.0), "1180591620717411303424.000000000000000"},
      {"1e22", Anything(1e22), "10000000000000000000000.000000000000000"},
      {"roundsUp", Anything(0.9999999999999999), "1.000000000000000"},
      {"nan", Anything(kNaN), "nan"},
      {"negativeNaN", Anything(-kNaN), "nan"},
      {"infinity", Anything(kInfinity), "inf"},
      {"negativeInfinity", Anything(-kInfinity), "-inf"},
      {"float", Anything(0.1f), "0.1000000"},
      {"floatLarge", Anything(3.4e38f), "339999995214436424907732413799364296704.0000000"},
      {"floatNaN", Anything(std::numeric_limits<float>::quiet_NaN()), "nan"},
      {"pointer", Anything(static_cast<void*>(kPointer)), "0x00000ABC"},
  };
}

// Every difference from the table, one line each.
std::vector<std::string> differencesFromTheTable() {
  // Collecting the differences as text lets one EXPECT_EQ print every mismatch at once, instead of
  // stopping at the first.
  std::vector<std::string> differences;
  for (const ReadCase& c : kReadCases) {
    Anything value(c.text);
    int asInt = static_cast<int>(value);
    double asDouble = static_cast<double>(value);
    // NaN never equals itself, so it is matched with isnan. signbit makes a result of -0.0 differ
    // from an expected 0.0, which == alone would accept.
    bool sameDouble = std::isnan(c.asDouble) ? std::isnan(asDouble)
                                             : asDouble == c.asDouble &&
                                                   std::signbit(asDouble) == std::signbit(c.asDouble);
    if (asInt != c.asInt || !sameDouble) {
      differences.push_back(std::string("\"") + c.text + "\": int " + std::to_string(asInt) +
                            ", double " + std::to_string(asDouble));
    }
    // A NaN row is skipped here, because the NaN != NaN comparison would always report it.
    if (static_cast<float>(value) != static_cast<float>(c.asDouble) && !std::isnan(c.asDouble)) {
      differences.push_back(std::string("\"") + c.text + "\": float");
    }
  }
  for (const WriteCase& c : writeCases()) {
    // writeCases() returns a temporary whose life the range-for extends, so each c.value and the
    // text it hands out stay alive while they are compared.
    const char* text = static_cast<const char*>(c.value);
    if (std::strcmp(text, c.text) != 0) differences.push_back(std::string(c.name) + ": " + text);
  }
  return differences;
}

// A locale whose decimal point is a comma: on Linux the one the build made (LOCPATH),
// on Windows the system's.
bool setCommaLocale() {
  // The Linux name is tried first and then the Windows one. A name that is accepted still counts
  // only if its decimal point really is a comma.
  for (const char* name : {"de_DE.UTF-8", "German_Germany.1252"}) {
    if (std::setlocale(LC_ALL, name) && *std::localeconv()->decimal_point == ',') return true;
  }
  // When no name fits, the locale goes back to "C", so a skipped test leaves no locale behind.
  std::setlocale(LC_ALL, "C");
  return false;
}

TEST(NumberText, FollowsTheTableInTheCLocale) {
  // ASSERT stops the test if "C" cannot be set, since the table would then be read in an unknown
  // locale.
  ASSERT_STREQ(std::setlocale(LC_ALL, "C"), "C");
  EXPECT_EQ(differencesFromTheTable(), std::vector<std::string>());
}

TEST(NumberText, FollowsTheSameTableWhereTheDecimalPointIsAComma) {
  if (!setCommaLocale()) GTEST_SKIP() << "no locale with a decimal comma can be set";
  std::vector<std::string> differences = differencesFromTheTable();
  // The locale is reset before the result is checked, so the tests that follow start in "C" even
  // when this one fails.
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(differences, std::vector<std::string>());
}

}  // namespace
