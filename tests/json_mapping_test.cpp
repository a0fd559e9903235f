// The JSON mapping of the qzutil tool: both directions, the tagged forms, comments,
// refusals, and the round trip of real-world documents.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "binary_bytes.h"
#include "tools/JsonMapping.h"

namespace {

using qzutil::json::MappingError;
using qzutil::json::ReadOptions;

// Each text must hold exactly one document. An empty result comes back as a null value so that
// callers still get something to compare.
Anything fromJson(const std::string& text, bool mergeKeys = false) {
  ReadOptions options;
  options.mergeKeys = mergeKeys;
  std::vector<Anything> values = qzutil::json::valuesFromJson(text, options);
  EXPECT_EQ(values.size(), 1u) << text;
  return values.empty() ? Anything() : values[0];
}

// writeJson ends its output with a newline, which is stripped here so cases can compare against
// bare JSON.
std::string toJson(const Anything& value) {
  std::ostringstream out;
  qzutil::json::writeJson(out, value, /*compact=*/true);
  std::string text = out.str();
  EXPECT_EQ(text.back(), '\n');
  text.pop_back();
  return text;
}

// Returning the exception text, or "(accepted)" on success, lets the cases below look for a
// message with find.
std::string fromJsonError(const std::string& text, bool mergeKeys = false) {
  try {
    fromJson(text, mergeKeys);
  } catch (const MappingError& error) {
    return error.what();
  }
  return "(accepted)";
}

std::string toJsonError(const Anything& value) {
  try {
    toJson(value);
  } catch (const MappingError& error) {
    return error.what();
  }
  return "(accepted)";
}

Anything sequenceOf(std::initializer_list<Anything> elements) {
  AnySequence sequence;
  for (const Anything& element : elements) sequence->append(element);
  return sequence;
}

// Entries go in list order; a repeated key would overwrite the earlier value.
Anything mapOf(std::initializer_list<std::pair<const char*, Anything>> entries) {
  AnyMap map;
  for (const auto& entry : entries) map[entry.first] = entry.second;
  return map;
}

// Returning the map lets the calls nest, as the cases below do.
Anything withComment(Anything map, const char* key, const char* comment) {
  map->setComment(key, comment);
  return map;
}

// The zero and 0xFF bytes make the length explicit and show the lowercase hex "00ff41" in the
// tagged memory form.
char memoryBytes[] = {0, '\xFF', 'A'};

// JSON written as to-json writes it (compact, keys in the map's order) and the value it
// stands for: each direction gives the other.
struct TwoWay {
  const char* json;
  std::function<Anything()> value;
};

// Integers that fit in 32 bits read as int. Larger ones read as double while the double holds them
// exactly; -2^63 is exact, -9223372036854775807 is not. Integers that do not fit exactly become
// "~integer:" text. A JSON string that begins with '~' but is not a valid tagged form reads as
// text with a doubled "~~", for example uppercase memory hex or a pointer with fewer than 16
// digits.
const TwoWay kTwoWayCases[] = {
    {"null", [] { return Anything(); }},
    {"true", [] { return Anything(char{1}); }},
    {"false", [] { return Anything(char{0}); }},
    {"2147483647", [] { return Anything(2147483647); }},
    {"-2147483648", [] { return Anything(std::numeric_limits<int>::min()); }},
    {"2147483648", [] { return Anything(2147483648.0); }},
    {"9007199254740992", [] { return Anything(9007199254740992.0); }},
    {"-9223372036854775808", [] { return Anything(-9223372036854775808.0); }},
    {"9007199254740993", [] { return Anything("~integer:9007199254740993"); }},
    {"18446744073709551615", [] { return Anything("~integer:18446744073709551615"); }},
    {"-9223372036854775807", [] { return Anything("~integer:-9223372036854775807"); }},
    {"123456789012345678901234567890",
     [] { return Anything("~integer:123456789012345678901234567890"); }},
    {"1.0", [] { return Anything(1.0); }},
    {"-0.0", [] { return Anything(-0.0); }},
    {"0.1", [] { return Anything(0.1); }},
    {"-2.5e-300", [] { return Anything(-2.5e-300); }},
    {"\"text\"", [] { return Anything("text"); }},
    {"\"\"", [] { return Anything(""); }},
    {"\"\\\"quoted\\\" \xC3\xA9\\n\"", [] { return Anything("\"quoted\" \xC3\xA9\n"); }},
    {"\"~tilde\"", [] { return Anything("~~tilde"); }},
    {"\"~integer:12\"", [] { return Anything("~~integer:12"); }},
    {"\"~memory:0G\"", [] { return Anything("~~memory:0G"); }},
    {"\"~memory:00FF41\"", [] { return Anything("~~memory:00FF41"); }},
    {"\"~memory:00ff41\"", [] { return Anything(memoryBytes, 3); }},
    {"\"~memory:\"", [] { return Anything(memoryBytes, 0); }},
    {"\"~pointer:0x00000000deadbeef\"",
     [] { return Anything(reinterpret_cast<void*>(uintptr_t{0xdeadbeef})); }},
    {"\"~pointer:0xdeadbeef\"", [] { return Anything("~~pointer:0xdeadbeef"); }},
    {"\"~double:nan\"", [] { return Anything(std::numeric_limits<double>::quiet_NaN()); }},
    {"\"~double:-inf\"", [] { return Anything(-std::numeric_limits<double>::infinity()); }},
    {"[]", [] { return AnySequence(); }},
    {"{}", [] { return AnyMap(); }},
    {"[1,[2.5,{\"a\":null}]]",
     [] {
       return sequenceOf({Anything(1), sequenceOf({Anything(2.5), mapOf({{"a", Anything()}})})});
     }},
    {"{\"\":1,\"b\":\"x\",\"Z\":[]}",
     [] {
       return mapOf({{"", Anything(1)}, {"b", Anything("x")}, {"Z", AnySequence()}});
     }},
    {"{\"~k\":1}",
     [] {
       // A key that begins with '~' in JSON becomes "~~" in the value.
       return mapOf({{"~~k", Anything(1)}});
     }},
    {"{\"a\":1,\"b\":{},\"~comments\":{\"a\":\"first\",\"b\":\"~second\"}}",
     [] {
       // A "~comments" object whose keys all name entries and whose values are non-empty strings
       // becomes comments. Comment text keeps its single '~'.
       return withComment(withComment(mapOf({{"a", Anything(1)}, {"b", AnyMap()}}), "a", "first"),
                          "b", "~second");
     }},
    {"{\"~k\":1,\"~comments\":{\"~k\":\"on a tilde key\"}}",
     [] {
       return withComment(mapOf({{"~~k", Anything(1)}}), "~~k", "on a tilde key");
     }},
    // "~comments" members that are not comments of their object stay ordinary members.
    {"{\"~comments\":5}",
     [] {
       // A non-object "~comments" member is kept as the ordinary entry "~~comments", and so are
       // those in the cases that follow.
       return mapOf({{"~~comments", Anything(5)}});
     }},
    {"{\"~comments\":{}}",
     [] {
       return mapOf({{"~~comments", AnyMap()}});
     }},
    {"{\"a\":1,\"~comments\":{\"b\":\"x\"}}",
     [] {
       return mapOf({{"a", Anything(1)}, {"~~comments", mapOf({{"b", Anything("x")}})}});
     }},
    {"{\"a\":1,\"~comments\":{\"a\":\"\"}}",
     [] {
       // An empty string is not taken as a comment, so the whole member stays an entry.
       return mapOf({{"a", Anything(1)}, {"~~comments", mapOf({{"a", Anything("")}})}});
     }},
    {"{\"a\":1,\"~comments\":{\"a\":\"x\",\"b\":[1]}}",
     [] {
       return mapOf(
           {{"a", Anything(1)},
            {"~~comments", mapOf({{"a", Anything("x")}, {"b", sequenceOf({Anything(1)})}})}});
     }},
};

TEST(JsonMapping, EachFormReadsAsItsValueAndWritesBack) {
  for (const TwoWay& c : kTwoWayCases) {
    Anything expected = c.value();
    // Comparing binary forms checks the exact type read, not only the value. The second check
    // requires the exact JSON text back.
    EXPECT_EQ(qztest::binaryBytes(fromJson(c.json)), qztest::binaryBytes(expected)) << c.json;
    EXPECT_EQ(toJson(expected), c.json);
  }
}

// These are one-way cases. short, float and chars other than 0 and 1 become plain numbers, float
// infinity takes the double tag, and a text value with a single '~' is written unchanged.
TEST(JsonMapping, ValuesJsonHasNoTypeForBecomeNumbers) {
  struct {
    Anything value;
    const char* json;
  } cases[] = {
      {Anything(short{-2}), "-2"},
      {Anything(0.5f), "0.5"},
      {Anything(1e10f), "10000000000"},
      {Anything('A'), "65"},
      {Anything(char{-1}), "-1"},
      {Anything(3e9), "3000000000"},
      {Anything(std::numeric_limits<float>::infinity()), "\"~double:inf\""},
      {Anything("~single"), "\"~single\""},
  };
  for (const auto& c : cases) EXPECT_EQ(toJson(c.value), c.json) << c.json;
}

// "~comments" may come before the members it describes. "-0" reads as int 0 and "1E2" as the
// double 100.
TEST(JsonMapping, OtherSpellingsReadAsTheSameValues) {
  struct {
    const char* json;
    Anything value;
  } cases[] = {
      {"{\"~comments\":{\"b\":\"second\"},\"b\":2,\"a\":1}",
       withComment(mapOf({{"a", Anything(1)}, {"b", Anything(2)}}), "b", "second")},
      {"\"\\u00e9\\/\"", Anything("\xC3\xA9/")},
      {"-0", Anything(0)},
      {"1E2", Anything(100.0)},
      {"[ 1 ,\n\t2 ]", sequenceOf({Anything(1), Anything(2)})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qztest::binaryBytes(fromJson(c.json)), qztest::binaryBytes(c.value)) << c.json;
  }
}

TEST(JsonMapping, RefusesWhatValuesCannotHoldAndNamesWhere) {
  // Exactly kMaxDepth nested arrays are accepted (checked below). tooDeep wraps them once more.
  std::string deepest(Anything::kMaxDepth, '[');
  deepest += std::string(Anything::kMaxDepth, ']');
  std::string tooDeep = "[" + deepest + "]";
  struct {
    std::string json;
    const char* message;
  } cases[] = {
      {"{\"Name\":1,\"name\":2}",
       "$.name: the key differs only in letter case from the key \"Name\" of the same object"},
      {"{\"a\":[{\"x\":1,\"b c\":{\"K\":0,\"k\":1}}]}", "$.a[0][\"b c\"].k: the key differs"},
      {"{\"a\":1,\"a\":2}", "$.a: the key appears twice in one object"},
      {"{\"~comments\":{\"a\":\"x\"},\"a\":1,\"~COMMENTS\":1}",
       "$[\"~COMMENTS\"]: the key differs"},
      {"[0,[\"a\\u0000b\"]]", "$[1][0]: the string holds the character U+0000"},
      {"{\"a\\u0000\":1}", "$[\"a\\u0000\"]: the key holds the character U+0000"},
      {"{\"" + std::string(127, 'k') + "\":1}", "the key is longer than 126 bytes"},
      {"{\"~" + std::string(125, 'k') + "\":1}", "the key is longer than 126 bytes"},
      {"[1e-400]", "$[0]: the number 1e-400 is too small for a double"},
      {"[\n 1e400]", "line 2, column 6: number overflow parsing '1e400'"},
      {"{\"a\":1,}", "line 1, column 8: syntax error"},
      {"[1] x", "line 1, column 5: syntax error"},
      {" \n", "the input holds no JSON document"},
      {tooDeep, "containers nest deeper than 512"},
  };
  for (const auto& c : cases) {
    EXPECT_NE(fromJsonError(c.json).find(c.message), std::string::npos)
        << c.json.substr(0, 60) << "\n  gave: " << fromJsonError(c.json);
  }
  EXPECT_EQ(fromJsonError(deepest), "(accepted)");
  // Comments add no container; a "~comments" member that is not comments does.
  std::string innermostMap = std::string(Anything::kMaxDepth - 1, '[') +
                             "{\"a\":1,\"~comments\":%s}" +
                             std::string(Anything::kMaxDepth - 1, ']');
  auto withCommentsMember = [&](const std::string& member) {
    std::string json = innermostMap;
    return json.replace(json.find("%s"), 2, member);
  };
  EXPECT_EQ(fromJsonError(withCommentsMember("{\"a\":\"x\"}")), "(accepted)");
  EXPECT_NE(fromJsonError(withCommentsMember("{\"b\":\"x\"}")).find("containers nest deeper"),
            std::string::npos);
  // The value 1 is not a string, so the member stays an entry holding a map, and that map is one
  // level too many.
  EXPECT_NE(fromJsonError(withCommentsMember("{\"a\":1}")).find("containers nest deeper"),
            std::string::npos);
  EXPECT_EQ(fromJsonError("{\"" + std::string(126, 'k') + "\":1}"), "(accepted)");
}

TEST(JsonMapping, MergingKeysKeepsTheFirstSpellingAndTheLastValue) {
  // Keys that differ only in case merge. The first spelling "Name" stays, and the last value 3
  // wins over 1 and 2.
  Anything merged = fromJson("{\"Name\":1,\"x\":0,\"NAME\":2,\"name\":3}", /*mergeKeys=*/true);
  ASSERT_EQ(merged->getSize(), 2);
  EXPECT_STREQ(merged->keyAt(0), "Name");
  EXPECT_EQ(static_cast<int>(merged["name"]), 3);
}

TEST(JsonMapping, RefusesValuesJsonCannotCarry) {
  AnyMap commentsTwice;
  commentsTwice["a"] = Anything(1);
  // Stored "~~Comments" would be written as "~Comments", which clashes, regardless of case, with
  // the "~comments" member that the comment on "a" needs.
  commentsTwice["~~Comments"] = Anything(2);
  commentsTwice->setComment("a", "x");
  struct {
    Anything value;
    const char* message;
  } cases[] = {
      {mapOf({{"x", sequenceOf({Anything("ok"), Anything("\xFF")})}}), "$.x[1]: the text"},
      {mapOf({{"~single", Anything(1)}}),
       "$[\"~single\"]: the key \"~single\" begins with a single '~'"},
      {commentsTwice, "$: the map has comments and an entry \"~comments\""},
  };
  for (const auto& c : cases) {
    EXPECT_NE(toJsonError(c.value).find(c.message), std::string::npos) << toJsonError(c.value);
  }
}

TEST(JsonMapping, ReadsDocumentsOneAfterAnother) {
  std::vector<Anything> values =
      qzutil::json::valuesFromJson("12 34\n[5]{\"a\":6}\"x\"true\n-7.5 ", ReadOptions());
  std::string all;
  for (const Anything& value : values) all += toJson(value) + " ";
  EXPECT_EQ(all, "12 34 [5] {\"a\":6} \"x\" true -7.5 ");
}

TEST(JsonMapping, ValuesSurviveJsonAndBack) {
  static int target;
  // A pointer to a static object and the tagged forms must all survive the trip to JSON and back
  // byte for byte.
  Anything value = withComment(
      mapOf({{"pointer", Anything(static_cast<void*>(&target))},
             {"memory", Anything(memoryBytes, 3)},
             {"nan", Anything(std::numeric_limits<double>::quiet_NaN())},
             {"big", Anything("~integer:-123456789012345678901")},
             {"~~tilde", sequenceOf({Anything("~~x"), Anything(2.0), AnyMap()})},
             {"Nested", withComment(mapOf({{"deep", Anything(char{0})}}), "deep", "inner")}}),
      "memory", "raw bytes");
  std::string before = qztest::binaryBytes(value);
  EXPECT_EQ(qztest::binaryBytes(fromJson(toJson(value))), before);
  // The binary form is taken again after writing to show that toJson does not alter its input.
  EXPECT_EQ(qztest::binaryBytes(value), before) << "writing leaves the value as it was";
}

TEST(JsonMapping, IndentsByTwoSpacesUnlessCompact) {
  std::ostringstream out;
  qzutil::json::writeJson(
      out,
      withComment(mapOf({{"a", sequenceOf({Anything(1), AnySequence()})}, {"b", AnyMap()}}), "b",
                  "c"),
      /*compact=*/false);
  // "~comments" is written after the entries, with two spaces for each level of nesting.
  EXPECT_EQ(out.str(),
            "{\n  \"a\": [\n    1,\n    []\n  ],\n  \"b\": {},\n  \"~comments\": {\n"
            "    \"b\": \"c\"\n  }\n}\n");
}

// Equal JSON values of the same kinds: an integer stays an integer with all its digits,
// a number with a fraction stays one.
bool sameJson(const nlohmann::json& a, const nlohmann::json& b) {
  // nlohmann keeps integer, unsigned and float as separate types, so this check also fails when a
  // number changes kind.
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

std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  // A missing file yields an empty string, which the test below treats as a reason to skip.
  text << file.rdbuf();
  return text.str();
}

class CorpusRoundTrip : public testing::TestWithParam<const char*> {};

TEST_P(CorpusRoundTrip, DocumentSurvivesBinaryAndBack) {
  std::string path = std::string(QZUTIL_CORPUS_DIR) + "/" + GetParam();
  std::string original = readFile(path);
  if (original.empty()) GTEST_SKIP() << "no corpus at " << path;

  // Keys are read without merging, so a document with keys that differ only in case would fail
  // here.
  Anything value = fromJson(original);
  std::ostringstream json;
  qzutil::json::writeJson(json, value, /*compact=*/false);
  // The written JSON is parsed again and compared to the original as data, not as text, so spacing
  // and member order do not matter.
  EXPECT_TRUE(sameJson(nlohmann::json::parse(original), nlohmann::json::parse(json.str())));

  // Reading the written JSON again gives the same binary form.
  EXPECT_EQ(qztest::binaryBytes(fromJson(json.str())), qztest::binaryBytes(value));
}

INSTANTIATE_TEST_SUITE_P(Documents, CorpusRoundTrip,
                         testing::Values("canada.json", "citm_catalog.json", "twitter.json"));

}  // namespace
