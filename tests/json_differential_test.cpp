// Generated values through the binary form, JSON and back, and generated JSON and the
// documents of the shared collection through values, the binary form and back: what
// one side holds, the other must give back.
#include <gtest/gtest.h>

#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "BuildConfig.h"
#include "TestFiles.h"
#include "encoding/RecordBytes.h"
#include "qzutil/Json.h"

namespace {

using qzutil::JsonLayout;

// Pieces that texts are made of: plain words, what JSON escapes, UTF-8 of every length,
// and the beginnings of the tagged forms.
const char* const kTextPieces[] = {
    "a",          "Key",       "z9",         " ",           "_",        "\"",      "\\",
    "\n",         "\x01",      "\x7f",       "\xC3\xA9",    "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
    "~",          "~~",        "~integer:",  "~memory:",    "~pointer:0x", "~double:", "~string:",
    "00ff",       "nan",       "-inf",       "0000000000000001", "9007199254740993", "5",
};

class Generator {
 public:
  explicit Generator(unsigned seed) : random_(seed) {}

  int below(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random_); }
  bool chance(int percent) { return below(100) < percent; }

  std::string text(size_t longest) {
    std::string text;
    for (int pieces = below(6); pieces > 0; --pieces) {
      std::string piece = kTextPieces[below(sizeof kTextPieces / sizeof *kTextPieces)];
      if (text.size() + piece.size() > longest) break;
      text += piece;
    }
    return text;
  }

  double finiteDouble() {
    switch (below(4)) {
      case 0: return static_cast<double>(below(1000)) - 500;
      case 1: return std::ldexp(static_cast<double>(below(1 << 20)), below(2000) - 1000);
      case 2: return -0.0;
      default: {
        double value;
        do {
          uint64_t bits = std::uniform_int_distribution<uint64_t>()(random_);
          std::memcpy(&value, &bits, sizeof value);
        } while (!std::isfinite(value));
        return value;
      }
    }
  }

  // A value of a kind JSON carries exactly: no shorts, floats or chars other than 0 and
  // 1, NaN only as the quiet NaN, keys that do not begin with a single '~' and no entry
  // "~comments" (tests of their own cover those).
  Anything value(int depth) {
    switch (depth > 0 && chance(60) ? 9 + below(2) : below(9)) {  // containers mostly
      case 0: return Anything();
      case 1: return Anything(static_cast<char>(below(2)));
      case 2: return Anything(static_cast<int>(std::uniform_int_distribution<int32_t>()(random_)));
      case 3: return Anything(finiteDouble());
      case 4: {
        double special[] = {std::numeric_limits<double>::quiet_NaN(), HUGE_VAL, -HUGE_VAL, DBL_MAX};
        return Anything(special[below(4)]);
      }
      case 5: case 6: return Anything(text(40).c_str());
      case 7: return Anything(reinterpret_cast<void*>(
                  static_cast<uintptr_t>(std::uniform_int_distribution<uint64_t>()(random_))));
      case 8: {
        std::string bytes;
        for (int i = below(12); i > 0; --i) bytes += static_cast<char>(below(256));
        return Anything(&bytes[0], static_cast<int>(bytes.size()));
      }
      case 9: {
        AnySequence sequence;
        for (int i = below(5); i > 0; --i) sequence->append(value(depth - 1));
        return sequence;
      }
      default: {
        AnyMap map;
        for (int i = below(5); i > 0; --i) {
          std::string key = text(60);
          if (!key.empty() && key[0] == '~') key = "~~" + key;
          if (key.find("omments") != std::string::npos) continue;
          map[key.c_str()] = value(depth - 1);
          if (chance(30)) map->setComment(key.c_str(), ("c" + text(100)).c_str());
        }
        return map;
      }
    }
  }

  // JSON text for a number, in one of the spellings JSON allows.
  std::string number() {
    char text[64];
    switch (below(7)) {
      case 0: return std::to_string(std::uniform_int_distribution<int64_t>()(random_));
      case 1: return std::to_string(below(2000) - 1000);
      case 2: return "-0";
      case 3: return std::to_string(std::uniform_int_distribution<uint64_t>()(random_)) + "123";
      case 4: std::snprintf(text, sizeof text, "%.17g", finiteDouble()); break;
      case 5: return std::to_string(1 + below(99)) + std::string(below(20), '0');  // round integers
      default: std::snprintf(text, sizeof text, "%dE%d", below(100), below(40) - 20); break;
    }
    std::string number = text;
    if (number.find_first_of(".eEn") == std::string::npos) number += ".5";  // %.17g of a whole number
    return number;
  }

  std::string jsonString(size_t longest) { return nlohmann::json(text(longest)).dump(); }

  // A JSON document: objects whose keys differ also without regard to case, some with
  // a member "~comments" that fits them and some with one that does not.
  std::string json(int depth) {
    switch (depth > 0 && chance(60) ? 6 + below(3) : below(6)) {  // containers mostly
      case 0: return "null";
      case 1: return below(2) ? "true" : "false";
      case 2: case 3: return number();
      case 4: case 5: return jsonString(40);
      case 6: case 7: {
        std::string array = "[";
        for (int i = below(5); i > 0; --i) array += json(depth - 1) + (i > 1 ? ", " : "");
        return array + "]";
      }
      default: {
        std::set<std::string> folded;
        std::vector<std::string> keys;
        std::string object = "{";
        for (int i = below(5); i > 0; --i) {
          std::string key = text(60);
          std::string fold = key;
          for (char& c : fold) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          if (fold.find("omments") != std::string::npos || !folded.insert(fold).second) continue;
          keys.push_back(key);
          object += (object.size() > 1 ? "," : "") + nlohmann::json(key).dump() + ":" + json(depth - 1);
        }
        if (chance(40)) {
          object += std::string(object.size() > 1 ? "," : "") + "\"~comments\":{";
          bool fits = !keys.empty() && chance(70);
          for (size_t i = 0; i < keys.size() && (i == 0 || chance(50)); ++i) {
            object += (i ? "," : "") + nlohmann::json(fits ? keys[i] : keys[i] + "?").dump() + ":" +
                      (fits ? nlohmann::json("c" + text(100)).dump() : json(0));
          }
          object += "}";
        }
        return object + "}";
      }
    }
  }

 private:
  std::mt19937 random_;
};

TEST(JsonDifferential, ValuesSurviveBinaryJsonAndBinary) {
  for (unsigned seed = 0; seed < 3000; ++seed) {
    Generator generate(seed);
    Anything value = generate.value(4);
    std::string bytes = qzutil::recordBytes(value);
    Anything decoded;
    ASSERT_TRUE(Anything::decodeBounded(bytes.data(), bytes.size(), decoded).ok);
    for (JsonLayout layout : {JsonLayout::kCompact, JsonLayout::kIndented}) {
      std::string json = qzutil::jsonFromValue(decoded, layout);
      ASSERT_EQ(qzutil::recordBytes(qzutil::valueFromJson(json)), bytes)
          << "seed " << seed << ": " << json;
    }
  }
}

bool isInteger(const nlohmann::json& number) {
  return number.is_number_integer() || number.is_number_unsigned();
}

// Equal as JSON under the mapping: the same members and elements, texts and numbers.
// An integer stays an integer, except -0, which comes back as -0.0, and an integer
// beyond 2^53, which may come back in a double's shortest text (1e+20); a number with a
// fraction or an exponent stays one, except a whole number beyond 32 bits, which may
// come back as an integer (up to 2^53 it does).
bool sameJson(const nlohmann::json& a, const nlohmann::json& b) {
  if (a.is_number() && b.is_number()) {
    double x = a.get<double>(), y = b.get<double>();
    bool negativeZero = a.type() == nlohmann::json::value_t::number_integer && x == 0;  // "-0"
    if (negativeZero) return b.is_number_float() && y == 0 && std::signbit(y);
    if (x != y || std::signbit(x) != std::signbit(y)) return false;
    bool wholeBeyond32Bits = x == std::trunc(x) && std::fabs(x) > INT32_MAX;
    bool beyondExactWholes = std::fabs(x) > 9007199254740992.0;  // 2^53
    if (isInteger(a)) return isInteger(b) || beyondExactWholes;
    if (wholeBeyond32Bits && !beyondExactWholes) return isInteger(b);
    return b.is_number_float() || wholeBeyond32Bits;
  }
  if (a.type() != b.type() || a.size() != b.size()) return false;
  if (a.is_object()) {
    for (auto member = a.begin(); member != a.end(); ++member) {
      if (!b.contains(member.key()) || !sameJson(member.value(), b[member.key()])) return false;
    }
    return true;
  }
  if (a.is_array()) {
    for (size_t i = 0; i < a.size(); ++i) {
      if (!sameJson(a[i], b[i])) return false;
    }
    return true;
  }
  return a == b;
}

TEST(JsonDifferential, JsonSurvivesValuesBinaryAndJson) {
  for (unsigned seed = 0; seed < 3000; ++seed) {
    Generator generate(seed);
    std::string json = generate.json(4);
    std::string bytes = qzutil::recordBytes(qzutil::valueFromJson(json));
    Anything decoded;
    ASSERT_TRUE(Anything::decodeBounded(bytes.data(), bytes.size(), decoded).ok);
    std::string back = qzutil::jsonFromValue(decoded);
    ASSERT_TRUE(sameJson(nlohmann::json::parse(json), nlohmann::json::parse(back)))
        << "seed " << seed << ":\n" << json << "\n" << back;
  }
}

TEST(JsonDifferential, TheComparisonSeesWhatTheMappingMustKeep) {
  auto same = [](const char* a, const char* b) {
    return sameJson(nlohmann::json::parse(a), nlohmann::json::parse(b));
  };
  EXPECT_TRUE(same("[-0, 3e9, 1, 2.5, {\"a\":[\"x\"]}, 100000000000000000000, 1e300]",
                   "[-0.0, 3000000000, 1, 2.5, {\"a\":[\"x\"]}, 1e+20, 1e+300]"));
  const char* different[][2] = {
      {"[-0]", "[0.0]"},     {"[-0]", "[0]"},   {"[0]", "[-0.0]"},     {"[1]", "[1.0]"},
      {"[2.0]", "[2]"},      {"[-0.0]", "[0.0]"}, {"[2.5]", "[2.50001]"}, {"[1]", "[\"1\"]"},
      {"[1]", "[1, 1]"},     {"{\"a\":1}", "{\"A\":1}"},
      {"[3000000000]", "[3e+09]"}, {"[3e9]", "[3e+09]"}, {"[1e300]", "[1e301]"},
  };
  for (const auto& pair : different) EXPECT_FALSE(same(pair[0], pair[1])) << pair[0] << pair[1];
}

class CorpusRoundTrip : public testing::TestWithParam<const char*> {};

TEST_P(CorpusRoundTrip, DocumentSurvivesBinaryAndBack) {
  std::string path = std::string(QZUTIL_CORPUS_DIR) + "/" + GetParam();
  std::string original = qztest::readFile(path);
  if (original.empty()) GTEST_SKIP() << "no corpus at " << path;

  Anything value = qzutil::valueFromJson(original);
  std::string json = qzutil::jsonFromValue(value);
  EXPECT_TRUE(sameJson(nlohmann::json::parse(original), nlohmann::json::parse(json)));

  // Reading the written JSON again gives the same binary form.
  EXPECT_EQ(qzutil::recordBytes(qzutil::valueFromJson(json)), qzutil::recordBytes(value));
}

INSTANTIATE_TEST_SUITE_P(Documents, CorpusRoundTrip,
                         testing::Values("canada.json", "citm_catalog.json", "twitter.json"));

}  // namespace
