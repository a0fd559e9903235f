// The JSON component through its shared library, as programs use it: both directions,
// the tagged forms, comments, refusals with their paths and offsets, hostile texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "encoding/RecordBytes.h"
#include "qzutil/Json.h"

namespace {

using qzutil::JsonError;
using qzutil::JsonLayout;
using qzutil::JsonReadOptions;
using qzutil::JsonWriteOptions;
using qzutil::jsonFromValue;
using qzutil::valueFromJson;

// Reads exactly one document. Unless mergeKeys is set, keys that differ only in letter case are
// refused, as the refusal tests show.
Anything fromJson(const std::string& text, bool mergeKeys = false) {
  JsonReadOptions options;
  options.mergeKeys = mergeKeys;
  return qzutil::valueFromJson(text, options);
}

// Compact layout writes no white space, so the expected texts below can be compared byte for byte.
std::string toJson(const Anything& value) {
  return qzutil::jsonFromValue(value, JsonLayout::kCompact);
}

// What reading `text` as documents refuses it with; "(accepted)" when it does not.
JsonError fromJsonError(const std::string& text, bool mergeKeys = false) {
  // Reads through valuesFromJson, so a text of several documents is not refused for holding a
  // second one. Only the refusals under test throw.
  JsonReadOptions options;
  options.mergeKeys = mergeKeys;
  try {
    qzutil::valuesFromJson(text, options);
  } catch (const JsonError& error) {
    // The error is returned rather than rethrown, so callers can compare its message, path and
    // offset in turn.
    return error;
  }
  // The returned error has an empty path and offset 0. Callers detect acceptance by comparing
  // what() with "(accepted)".
  return JsonError("(accepted)", "", 0);
}

// Only JsonError is caught. A std::length_error from writing passes through, which is why the
// depth and cycle tests use EXPECT_THROW instead.
std::string toJsonError(const Anything& value) {
  try {
    toJson(value);
  } catch (const JsonError& error) {
    return error.what();
  }
  return "(accepted)";
}

// Elements are appended in the order given. An empty list gives an empty sequence, which writes as
// "[]".
Anything sequenceOf(std::initializer_list<Anything> elements) {
  AnySequence sequence;
  for (const Anything& element : elements) sequence->append(element);
  return sequence;
}

// Entries go in the order given, and writing keeps a map's order. So {"", "b", "Z"} is written in
// that order rather than sorted.
Anything mapOf(std::initializer_list<std::pair<const char*, Anything>> entries) {
  AnyMap map;
  for (const auto& entry : entries) map[entry.first] = entry.second;
  return map;
}

// Takes the map by value and returns it, so calls can be nested to set comments on several keys.
Anything withComment(Anything map, const char* key, const char* comment) {
  map->setComment(key, comment);
  return map;
}

// Three bytes that the tagged form spells "00ff41". Built with length 0, the same array gives the
// empty memory "~memory:".
char memoryBytes[] = {0, '\xFF', 'A'};

// JSON written as to-json writes it (compact, keys in the map's order) and the value it
// stands for: each direction gives the other.
struct TwoWay {
  // JSON as compact writing produces it. Reading it must give the value, and writing the value
  // must give it back.
  const char* json;
  // A function rather than a value: each check builds its own Anything when the test runs.
  std::function<Anything()> value;
};

// The numeric cases trace the rules. 2147483647 fits an int and stays one. 2147483648 is one past
// it and reads as a double. 9007199254740992 is 2^53 and -9223372036854775808 is -2^63, both exact
// doubles. 9007199254740993 is 2^53 + 1, which no double holds, so it reads as a "~integer:" text.
// A JSON string beginning with '~' reads with the tilde doubled. Lowercase hex after "~memory:"
// reads as bytes, but uppercase hex stays a string. A pointer needs all 16 hex digits, so
// "0xdeadbeef" stays a string.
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
    {"\"\\b\\f\\r\\t\\u001f\x7f\"", [] { return Anything("\b\f\r\t\x1f\x7f"); }},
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
    // Texts that begin with a single '~' (not what reading JSON makes of a JSON string).
    {"\"~string:~hello\"", [] { return Anything("~hello"); }},
    {"\"~string:~\"", [] { return Anything("~"); }},
    {"\"~string:~integer:5\"", [] { return Anything("~integer:5"); }},
    {"\"~string:~integer:-0\"", [] { return Anything("~integer:-0"); }},
    {"\"~string:~double:nan\"", [] { return Anything("~double:nan"); }},
    {"\"~string:~memory:00ff\"", [] { return Anything("~memory:00ff"); }},
    {"\"~string:~pointer:0x00007ffd5e8c1a40\"", [] { return Anything("~pointer:0x00007ffd5e8c1a40"); }},
    {"\"~string:~string:~x\"", [] { return Anything("~string:~x"); }},
    // Texts whose plain spelling would be a tagged form.
    {"\"~string:~~pointer:0x0000000000000001\"",
     [] { return Anything("~~pointer:0x0000000000000001"); }},
    {"\"~string:~~memory:\"", [] { return Anything("~~memory:"); }},
    {"\"~string:~~string:~x\"", [] { return Anything("~~string:~x"); }},
    // Spellings of "~string:" that stand for nothing else stay strings.
    {"\"~string:x\"", [] { return Anything("~~string:x"); }},
    {"\"~string:~~x\"", [] { return Anything("~~string:~~x"); }},
    {"\"~string:~integer:9007199254740993\"",
     [] { return Anything("~~string:~integer:9007199254740993"); }},
    // Whole doubles beyond 32 bits: all their digits up to 2^53; beyond, the shortest
    // text, whose plain digits are exact.
    {"3000000000", [] { return Anything(3e9); }},
    {"9007199254740994", [] { return Anything(9007199254740994.0); }},
    {"123456789012345683968", [] { return Anything(123456789012345683968.0); }},
    {"1e+16", [] { return Anything(1e16); }},
    {"-1e+21", [] { return Anything(-1e21); }},
    {"1e+300", [] { return Anything(1e300); }},
    {"1.7976931348623157e+308", [] { return Anything(DBL_MAX); }},
    {"1e+09", [] { return Anything(1e9); }},
    {"5e-324", [] { return Anything(4.9406564584124654e-324); }},
    {"[]", [] { return AnySequence(); }},
    {"{}", [] { return AnyMap(); }},
    {"[1,[2.5,{\"a\":null}]]",
     [] {
       // Containers nest freely. The whole tree is compared through its recorded bytes.
       return sequenceOf({Anything(1), sequenceOf({Anything(2.5), mapOf({{"a", Anything()}})})});
     }},
    {"{\"\":1,\"b\":\"x\",\"Z\":[]}",
     [] {
       // The empty key is an ordinary key.
       return mapOf({{"", Anything(1)}, {"b", Anything("x")}, {"Z", AnySequence()}});
     }},
    {"{\"~k\":1}",
     [] {
       // Keys follow the same tilde rule as strings: JSON "~k" is map key "~~k".
       return mapOf({{"~~k", Anything(1)}});
     }},
    {"{\"a\":1,\"b\":{},\"~comments\":{\"a\":\"first\",\"b\":\"~second\"}}",
     [] {
       // Comments are written as a trailing "~comments" object. The comment text "~second" is
       // written as it is, with no tilde doubling.
       return withComment(withComment(mapOf({{"a", Anything(1)}, {"b", AnyMap()}}), "a", "first"),
                          "b", "~second");
     }},
    {"{\"~k\":1,\"~comments\":{\"~k\":\"on a tilde key\"}}",
     [] {
       // Inside "~comments" a key is named by its JSON spelling "~k", not by the map's "~~k".
       return withComment(mapOf({{"~~k", Anything(1)}}), "~~k", "on a tilde key");
     }},
    // "~comments" members that are not comments of their object stay ordinary members.
    {"{\"~comments\":5}",
     [] {
       // A "~comments" member counts as comments only if it is an object. Any other value makes it
       // the entry "~~comments".
       return mapOf({{"~~comments", Anything(5)}});
     }},
    {"{\"~comments\":{}}",
     [] {
       // An empty object names no key, so it too stays an entry.
       return mapOf({{"~~comments", AnyMap()}});
     }},
    {"{\"a\":1,\"~comments\":{\"b\":\"x\"}}",
     [] {
       // "b" is no key of the object, so the member cannot be its comments.
       return mapOf({{"a", Anything(1)}, {"~~comments", mapOf({{"b", Anything("x")}})}});
     }},
    {"{\"a\":1,\"~comments\":{\"a\":\"\"}}",
     [] {
       // An empty text does not count as a comment. getComment also gives "" for a key that has
       // none.
       return mapOf({{"a", Anything(1)}, {"~~comments", mapOf({{"a", Anything("")}})}});
     }},
    {"{\"a\":1,\"~comments\":{\"a\":\"x\",\"b\":[1]}}",
     [] {
       // One value that is not a string turns the whole member back into an entry.
       return mapOf(
           {{"a", Anything(1)},
            {"~~comments", mapOf({{"a", Anything("x")}, {"b", sequenceOf({Anything(1)})}})}});
     }},
};


// Both directions run per case. Reading is checked through recordBytes, and writing must match the
// JSON text exactly.
TEST(Json, EachFormReadsAsItsValueAndWritesBack) {
  for (const TwoWay& c : kTwoWayCases) {
    Anything expected = c.value();
    EXPECT_EQ(qzutil::recordBytes(fromJson(c.json)), qzutil::recordBytes(expected)) << c.json;
    EXPECT_EQ(toJson(expected), c.json);
  }
}

// Kinds with no JSON type are written as numbers, but char 0 and 1 write as false and true, as in
// the two-way table. 0xE9 is 233, which read as a signed char is 233 - 256 = -23. A float infinity
// takes the tagged double form.
TEST(Json, ValuesJsonHasNoTypeForBecomeNumbers) {
  struct {
    Anything value;
    const char* json;
  } cases[] = {
      {Anything(short{-2}), "-2"},
      {Anything(0.5f), "0.5"},
      {Anything(1e10f), "10000000000"},
      {Anything('A'), "65"},
      {Anything(static_cast<char>(0xE9)), "-23"},
      {Anything(3e9), "3000000000"},
      {Anything(std::numeric_limits<float>::infinity()), "\"~double:inf\""},
  };
  for (const auto& c : cases) EXPECT_EQ(toJson(c.value), c.json) << c.json;
}

TEST(Json, WritingOptionsSetTheIndentAndLeaveCommentsOut) {
  const Anything map =
      withComment(mapOf({{"a", Anything(1)}, {"b", sequenceOf({Anything(2)})}}), "a", "note");
  // Pretty output is the default layout. Comments are written unless turned off.
  JsonWriteOptions options;
  options.indent = 4;
  EXPECT_EQ(jsonFromValue(map, options),
            "{\n    \"a\": 1,\n    \"b\": [\n        2\n    ],\n    \"~comments\": {\n"
            "        \"a\": \"note\"\n    }\n}");
  // Without comments the "~comments" member is left out. Indent 0 still breaks lines but indents
  // nothing.
  options.comments = false;
  options.indent = 0;
  EXPECT_EQ(jsonFromValue(map, options), "{\n\"a\": 1,\n\"b\": [\n2\n]\n}");
  // 1000 is larger than the most indent allowed, so the output uses kMostIndent spaces.
  options.indent = 1000;  // taken into range
  EXPECT_EQ(jsonFromValue(sequenceOf({Anything(1)}), options),
            "[\n" + std::string(JsonWriteOptions::kMostIndent, ' ') + "1\n]");
  // Compact layout ignores the indent.
  options.layout = JsonLayout::kCompact;
  EXPECT_EQ(jsonFromValue(map, options), "{\"a\":1,\"b\":[2]}");
  // The comments member is what reading turns back into comments; without it the map
  // reads back without them.
  EXPECT_STREQ(valueFromJson(jsonFromValue(map))->getComment("a"), "note");
  EXPECT_STREQ(valueFromJson(jsonFromValue(map, options))->getComment("a"), "");
}

TEST(Json, OtherSpellingsReadAsTheSameValues) {
  struct {
    const char* json;
    Anything value;
  } cases[] = {
      {"{\"~comments\":{\"b\":\"second\"},\"b\":2,\"a\":1}",
       withComment(mapOf({{"a", Anything(1)}, {"b", Anything(2)}}), "b", "second")},
      {"\"\\u00e9\\/\"", Anything("\xC3\xA9/")},
      {"-0", Anything(-0.0)},
      {"[-0, 0]", sequenceOf({Anything(-0.0), Anything(0)})},
      {"1E2", Anything(100.0)},
      {"[ 1 ,\n\t2 ]", sequenceOf({Anything(1), Anything(2)})},
      {"\xEF\xBB\xBF" "42", Anything(42)},
      {"\xEF\xBB\xBF \n[1]\n", sequenceOf({Anything(1)})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qzutil::recordBytes(fromJson(c.json)), qzutil::recordBytes(c.value)) << c.json;
  }
}

// Where reading refuses a text: the whole message, the path in full and the offset.
struct Refusal {
  // A std::string, so a case can hold NUL bytes and long keys built at run time.
  std::string json;
  std::string message;  // the beginning of the message
  std::string path;
  size_t offset;
};

// The test name shown on failure is cut to the first 60 bytes of the text, since some cases are
// long.
void expectRefusals(const std::vector<Refusal>& cases) {
  for (const Refusal& c : cases) {
    JsonError error = fromJsonError(c.json);
    EXPECT_EQ(std::string(error.what()).substr(0, c.message.size()), c.message)
        << c.json.substr(0, 60);
    EXPECT_EQ(error.path(), c.path) << c.json.substr(0, 60);
    EXPECT_EQ(error.offset(), c.offset) << c.json.substr(0, 60);
  }
}

// Offsets point at the token at fault. In {"Name":1,"name":2} the second key's quote is byte 10,
// hence column 11. Keys that are not plain names are bracketed and quoted in the path, with
// escapes. A long key is shortened in the message but kept whole in path(). "~COMMENTS" clashes
// with "~comments" even though that member was read as comments.
TEST(Json, RefusesWhatValuesCannotHoldAndNamesWhere) {
  expectRefusals({
      {"{\"Name\":1,\"name\":2}",
       "$.name at offset 10 (line 1, column 11): the key differs only in letter case from the "
       "key \"Name\" of the same object, and a map would merge them",
       "$.name", 10},
      {"{\"a\":[{\"x\":1,\n\"b c\":{\"K\":0,\"k\":1}}]}",
       "$.a[0][\"b c\"].k at offset 27 (line 2, column 14): the key differs", "$.a[0][\"b c\"].k",
       27},
      {"{\"a\":1,\"a\":2}", "$.a at offset 7 (line 1, column 8): the key appears twice", "$.a", 7},
      {"{\"~comments\":{\"a\":\"x\"},\"a\":1,\"~COMMENTS\":1}",
       "$[\"~COMMENTS\"] at offset 29 (line 1, column 30): the key differs", "$[\"~COMMENTS\"]", 29},
      {"[0,[\"a\\u0000b\"]]", "$[1][0] at offset 4 (line 1, column 5): the string holds the "
                             "character U+0000",
       "$[1][0]", 4},
      {"{\"a\\\"\\u0000\":1}", "$[\"a\\\"\\u0000\"] at offset 1 (line 1, column 2): the key holds",
       "$[\"a\\\"\\u0000\"]", 1},
      {"{\"" + std::string(127, 'k') + "\":1}", "$." + std::string(60, 'k') + "... at offset 1",
       "$." + std::string(127, 'k'), 1},
      {"{\"~" + std::string(125, 'k') + "\":1}", "$[\"~" + std::string(59, 'k') + "...\"] at",
       "$[\"~" + std::string(125, 'k') + "\"]", 1},
      {"[1e-400]", "$[0] at offset 1 (line 1, column 2): the number 1e-400 is too small", "$[0]",
       1},
      {"[\n 1e400]", "$[0] at offset 3 (line 2, column 2): number overflow parsing '1e400'",
       "$[0]", 3},
      // A token the grammar does not expect is named by its first byte; a token that
      // cannot be read, by the byte at which reading failed.
      {"{\"a\":1,}", "$.a at offset 7 (line 1, column 8): syntax error", "$.a", 7},
      {"[1 22222]", "$[1] at offset 3 (line 1, column 4): syntax error", "$[1]", 3},
      {"[\"a\" \"bcdef\"]", "$[1] at offset 5 (line 1, column 6): syntax error", "$[1]", 5},
      {"[true false]", "$[1] at offset 6 (line 1, column 7): syntax error", "$[1]", 6},
      {"{\"a\" 1}", "$.a at offset 5 (line 1, column 6): syntax error", "$.a", 5},
      {"[1] x", "$ at offset 4 (line 1, column 5): syntax error", "$", 4},
      {"[tru]", "$[0] at offset 4 (line 1, column 5): syntax error", "$[0]", 4},
      {"[1,", "$[1] at offset 3 (line 1, column 4): syntax error", "$[1]", 3},
      {" \n", "offset 2 (line 2, column 1): the text holds no JSON document", "", 2},
  });
}

// Several texts hold NUL bytes, so they are written as std::string literals, which keep the bytes
// after a NUL.
TEST(Json, RefusesHostileTextsWhereTheyGoWrong) {
  using namespace std::string_literals;
  // After a leading zero the number ends, so "0123" fails at the "1", offset 1. Behind a
  // byte-order mark the same fault moves to 3 + 1 = 4. UTF-16 and UTF-32 texts are named at offset
  // 0, with or without a byte-order mark.
  expectRefusals({
      // A document that is a number ends at white space or the end of the text.
      {"0123", "$ at offset 1 (line 1, column 2): syntax error: \"1\" after a number", "$", 1},
      {"1-2", "$ at offset 1 (line 1, column 2): syntax error: \"-\" after a number", "$", 1},
      {"1.5.3", "$ at offset 3", "$", 3},
      {"1e5e5", "$ at offset 3", "$", 3},
      {"7 0123", "$ at offset 3", "$", 3},
      {"\xEF\xBB\xBF" "0123", "$ at offset 4", "$", 4},
      {"1 \xEF\xBB\xBF" "2", "offset 2 (line 1, column 3): a byte-order mark belongs at the start "
                             "of the text only",
       "", 2},
      {"\xEF\xBB\xBF", "offset 3 (line 1, column 4): the text holds no JSON document", "", 3},
      // Texts in other encodings than UTF-8.
      {"\xFF\xFE[\0" "1\0]\0"s, "offset 0 (line 1, column 1): the text is UTF-16, not UTF-8", "",
       0},
      {"\xFE\xFF\0[\0" "1\0]"s, "offset 0 (line 1, column 1): the text is UTF-16", "", 0},
      {"[\0" "1\0]\0"s, "offset 0 (line 1, column 1): the text is UTF-16", "", 0},
      {"\xFF\xFE\0\0[\0\0\0"s, "offset 0 (line 1, column 1): the text is UTF-32", "", 0},
      {"\0\0\0["s, "offset 0 (line 1, column 1): the text is UTF-32", "", 0},
  });
}

// kMaxDepth opening brackets are allowed, and the extra outer one makes one level too many. The
// failing '[' is byte 512, and the path has kMaxDepth steps. The message shows 6 steps, the 500 in
// between as a count, then the last 6: 512 in all.
TEST(Json, NestingTooDeepIsRefusedWithAShortMessageAndTheWholePath) {
  std::string deepest(Anything::kMaxDepth, '[');
  deepest += std::string(Anything::kMaxDepth, ']');
  std::string tooDeep = "[" + deepest + "]";
  JsonError error = fromJsonError(tooDeep);
  std::string message = error.what();
  EXPECT_NE(message.find("$[0][0][0][0][0][0]...(500 levels)...[0][0][0][0][0][0] at offset 512"),
            std::string::npos)
      << message;
  EXPECT_NE(message.find("containers nest deeper than 512"), std::string::npos) << message;
  EXPECT_LT(message.size(), 200u);
  std::string wholePath = "$";
  for (int i = 0; i < Anything::kMaxDepth; ++i) wholePath += "[0]";
  EXPECT_EQ(error.path(), wholePath);
  EXPECT_EQ(error.offset(), 512u);

  // Exactly kMaxDepth levels read.
  EXPECT_STREQ(fromJsonError(deepest).what(), "(accepted)");
  // Comments add no container; a "~comments" member that is not comments does.
  std::string innermostMap = std::string(Anything::kMaxDepth - 1, '[') +
                             "{\"a\":1,\"~comments\":%s}" +
                             std::string(Anything::kMaxDepth - 1, ']');
  // Puts a "~comments" member into a map at depth kMaxDepth.
  auto withCommentsMember = [&](const std::string& member) {
    std::string json = innermostMap;
    return json.replace(json.find("%s"), 2, member);
  };
  // A true comments member adds no level, so the map still reads.
  EXPECT_STREQ(fromJsonError(withCommentsMember("{\"a\":\"x\"}")).what(), "(accepted)");
  // These members stay entries, as in the two-way table. Each is an object one level below the
  // limit, so reading refuses it.
  for (const char* member : {"{\"b\":\"x\"}", "{\"a\":1}"}) {
    EXPECT_NE(std::string(fromJsonError(withCommentsMember(member)).what())
                  .find("containers nest deeper"),
              std::string::npos)
        << member;
  }
  // A 126-byte key reads, one byte shorter than the refused 127-byte key. The refused "~" key is
  // 127 bytes as a map key, since its tilde is doubled.
  EXPECT_STREQ(fromJsonError("{\"" + std::string(126, 'k') + "\":1}").what(), "(accepted)");
}

// However long the token at fault (a string the text never ends, a number of a million
// digits), the message quotes its beginning and its end, where the parser stopped, and
// keeps the path and the offset.
TEST(Json, MessagesQuoteOnlyAnExcerptOfALongToken) {
  // Each token is a megabyte or more. The excerpt keeps 43 bytes after the quote and 16 before the
  // point where reading stopped.
  const std::string many(1000000, 'a'), million(1000000, '0');
  const std::string head(43, 'a'), tail(16, 'a');
  const char* kEuro = "\xE2\x82\xAC";
  // 16 MiB of text with no closing quote. Reading stops at the end, so the offset equals the size.
  const std::string unterminated = "[\"" + std::string(16u << 20, 'a');
  // The control byte sits 4 bytes from the end, before "\"]}", so the offset is size - 4. Spelled
  // <U+0001>, it takes 8 of the tail's 16 bytes and leaves 8 'a's.
  const std::string control = "{\"k\": [1, \"" + many + "\x01\"]}";
  // Cut inside a character at either end, the excerpt keeps the character whole or leaves it out.
  const std::string multibyte = "[\"" + std::string(42, 'a') + "\xC3\xA9" + many + kEuro + kEuro +
                                kEuro + "\x01\"]";
  // The offset is 0, where the number begins. The message quotes the number's digits, shortened in
  // the middle.
  const std::string overflow = "1" + million;
  const std::string tooSmall = "[0." + million + "1e-300]";
  struct {
    const std::string& json;
    std::string path;
    size_t offset;
    std::string excerpt;
  } cases[] = {
      {unterminated, "$[0]", unterminated.size(), "last read: '\"" + head + "..." + tail + "'"},
      {control, "$.k[1]", control.size() - 4,
       "last read: '\"" + head + "..." + std::string(8, 'a') + "<U+0001>'"},
      {multibyte, "$[0]", multibyte.size() - 3,
       "last read: '\"" + std::string(42, 'a') + "..." + kEuro + kEuro + "<U+0001>'"},
      {overflow, "$", 0,
       "number overflow parsing '1" + million.substr(0, 43) + "..." + million.substr(0, 16) + "'"},
      {tooSmall, "$[0]", 1,
       "the number 0." + million.substr(0, 42) + "..." + million.substr(0, 10) +
           "1e-300 is too small for a double"},
  };
  for (const auto& c : cases) {
    JsonError error = fromJsonError(c.json);
    std::string message = error.what();
    // However long the token, the message stays short.
    EXPECT_LT(message.size(), 250u) << message.substr(0, 250);
    EXPECT_NE(message.find(c.excerpt), std::string::npos) << message.substr(0, 250);
    EXPECT_EQ(error.path(), c.path) << message.substr(0, 250);
    EXPECT_EQ(error.offset(), c.offset) << message.substr(0, 250);
  }
  // Writing names a text that is not UTF-8 by its beginning.
  std::string notUtf8 = toJsonError(sequenceOf({Anything((many + "\xFF").c_str())}));
  EXPECT_EQ(notUtf8, "$[0]: the text \"" + std::string(60, 'a') +
                         "...\" is not UTF-8, and JSON text must be");
}

TEST(Json, WritingRefusesValuesNestedTooDeepAndValuesThatContainThemselves) {
  // Levels alternate between index 0 and key "k", for kMaxDepth levels over the int. Writing and
  // reading that many levels both work.
  Anything deepest = Anything(1);
  for (int i = 0; i < Anything::kMaxDepth; ++i) {
    Anything outer;
    (i % 2 ? outer["k"] : outer[0]) = deepest;
    deepest = outer;
  }
  EXPECT_EQ(fromJson(toJson(deepest)), deepest);
  Anything tooDeep;
  tooDeep[0] = deepest;
  std::string out = "kept";
  // One more level throws std::length_error, not JsonError, and appendJson leaves the text
  // untouched.
  EXPECT_THROW(qzutil::appendJson(out, tooDeep), std::length_error);
  EXPECT_EQ(out, "kept");

  Anything cycle;
  // The map now holds itself, so writing can never reach an end.
  cycle["self"] = cycle;
  EXPECT_THROW(toJson(cycle), std::length_error);
  cycle->removeKey("self");  // the value holds itself: break the cycle so it is freed
}

TEST(Json, MergingKeysKeepsTheFirstSpellingAndTheLastValue) {
  // Three spellings of one key merge. The first spelling and its position are kept, while the
  // value 3 comes from the last. "x" stays, so there are 2 entries.
  Anything merged = fromJson("{\"Name\":1,\"x\":0,\"NAME\":2,\"name\":3}", /*mergeKeys=*/true);
  ASSERT_EQ(merged->getSize(), 2);
  EXPECT_STREQ(merged->keyAt(0), "Name");
  EXPECT_EQ(static_cast<int>(merged["name"]), 3);
}

TEST(Json, RefusesValuesJsonCannotCarry) {
  // JSON spells the key "~~Comments" as "~Comments", which differs only in case from the
  // "~comments" member its comments would write.
  AnyMap commentsTwice;
  commentsTwice["a"] = Anything(1);
  commentsTwice["~~Comments"] = Anything(2);
  commentsTwice->setComment("a", "x");
  struct {
    Anything value;
    const char* message;
  } cases[] = {
      {mapOf({{"x", sequenceOf({Anything("ok"), Anything("\xFF")})}}),
       "$.x[1]: the text \"\xEF\xBF\xBD\" is not UTF-8"},
      {mapOf({{"~single", Anything(1)}}),
       "$[\"~single\"]: the key \"~single\" begins with a single '~'"},
      {commentsTwice, "$: the map has comments and an entry \"~comments\""},
      // An entry that JSON would take for the comments of its map.
      {mapOf({{"a", Anything(1)}, {"~~comments", mapOf({{"a", Anything("x")}})}}),
       "$: the map's entry \"~comments\" would read back as the comments of its entries"},
      {mapOf({{"a", Anything(1)}, {"~~comments", mapOf({{"a", Anything("~x")}})}}),
       "$: the map's entry \"~comments\" would read back"},
      {mapOf({{"a", Anything(1)},
              {"~~comments", mapOf({{"a", Anything(std::numeric_limits<double>::quiet_NaN())}})}}),
       "$: the map's entry \"~comments\" would read back"},
      {mapOf({{"a", Anything(1)}, {"~~comments", mapOf({{"a", Anything(memoryBytes, 3)}})}}),
       "$: the map's entry \"~comments\" would read back"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toJsonError(c.value).substr(0, std::string(c.message).size()), c.message);
  }
  // What is not a comment of its map stays an entry.
  for (Anything entry : {mapOf({{"b", Anything("x")}}), mapOf({{"a", Anything(2)}}),
                         mapOf({{"a", Anything("~integer:9007199254740993")}}),
                         mapOf({{"a", Anything(std::string(127, 'c').c_str())}}),
                         mapOf({{"a", Anything(std::string(60, 'c').data(), 60)}})}) {
    Anything value = mapOf({{"a", Anything(1)}, {"~~comments", entry}});
    EXPECT_EQ(qzutil::recordBytes(fromJson(toJson(value))), qzutil::recordBytes(value))
        << toJson(value);
  }
}

// A failed write leaves the text as it was. A successful one appends right after the existing
// text, adding no separator.
TEST(Json, AppendingLeavesTheTextAsItWasWhenItFails) {
  std::string out = "[1]\n";
  EXPECT_THROW(qzutil::appendJson(out, mapOf({{"~k", Anything(1)}})), JsonError);
  EXPECT_EQ(out, "[1]\n");
  qzutil::appendJson(out, sequenceOf({Anything(2)}), JsonLayout::kCompact);
  EXPECT_EQ(out, "[1]\n[2]");
}

TEST(Json, ReadsDocumentsOneAfterAnother) {
  // Between documents white space is optional, except that a number must be ended by white space
  // before another number. The text "-0" reads as the double -0.0, written "-0.0".
  std::vector<Anything> values =
      qzutil::valuesFromJson("12 34\n[5]{\"a\":6}\"x\"true\n-7.5 -0\t8");
  std::string all;
  for (const Anything& value : values) all += toJson(value) + " ";
  EXPECT_EQ(all, "12 34 [5] {\"a\":6} \"x\" true -7.5 -0.0 8 ");
  // An empty error to assign into, so its message can be compared after the catch.
  JsonError error("", "", 0);
  try {
    // valueFromJson takes one document only. The second begins at "{", byte 5, after " [1]\n".
    qzutil::valueFromJson(" [1]\n{}");
  } catch (const JsonError& refused) {
    error = refused;
  }
  EXPECT_STREQ(error.what(), "offset 5 (line 2, column 1): a second JSON document begins here");
}

TEST(Json, ProgressIsToldHowFarTheTextIsRead) {
  // 200003 bytes in all. Progress is told at each whole multiple of 65536 reached, three times,
  // and not again at the end.
  std::string text = "[" + std::string(200000, ' ') + "1]";
  std::vector<size_t> told;
  JsonReadOptions options;
  options.progress = [&](size_t done) { told.push_back(done); };
  qzutil::valueFromJson(text, options);
  EXPECT_EQ(told, (std::vector<size_t>{65536, 131072, 196608}));
}

TEST(Json, ValuesSurviveJsonAndBack) {
  // A static, so its address is a real pointer that lives for the whole program.
  static int target;
  // One map mixes a pointer, memory, NaN, a big integer, tilde keys and text, a boolean, and
  // comments at two levels.
  Anything value = withComment(
      mapOf({{"pointer", Anything(static_cast<void*>(&target))},
             {"memory", Anything(memoryBytes, 3)},
             {"nan", Anything(std::numeric_limits<double>::quiet_NaN())},
             {"big", Anything("~integer:-123456789012345678901")},
             {"~~tilde", sequenceOf({Anything("~~x"), Anything("~y"), Anything(2.0), AnyMap()})},
             {"Nested", withComment(mapOf({{"deep", Anything(char{0})}}), "deep", "inner")}}),
      "memory", "raw bytes");
  std::string before = qzutil::recordBytes(value);
  EXPECT_EQ(qzutil::recordBytes(fromJson(toJson(value))), before);
  EXPECT_EQ(qzutil::recordBytes(value), before) << "writing leaves the value as it was";
}

// Every finite double is written in at most 24 characters that read back as that very
// double, and no longer than its exponent form with the fewest digits that name it,
// except that whole numbers beyond 32 bits up to 2^53 keep all their digits.
TEST(Json, DoublesAreWrittenInTheirShortestText) {
  std::vector<double> numbers = {DBL_MAX, -DBL_MAX, DBL_MIN, -DBL_MIN, 5e-324, 0.1, 1e9,
                                 2147483648.0, -2147483649.0, 9007199254740992.0,
                                 9007199254740994.0, 1e21, 1e23};
  // A fixed seed, so every run checks the same numbers. Non-finite doubles are dropped below.
  std::mt19937_64 random(2026);
  while (numbers.size() < 30000) {
    uint64_t bits = random();
    double number;
    switch (numbers.size() % 3) {
      case 0: std::memcpy(&number, &bits, sizeof number); break;  // any double
      case 1:  // whole numbers up to 2^72, and binary fractions
        // Takes 53 bits of mantissa, scaled by 2^-60 up to 2^19, so wholes reach 2^72.
        number = std::ldexp(static_cast<double>(bits >> 11), static_cast<int>(bits % 80) - 60);
        break;
      default:  // decimals as people write them
        // Thousandths from -1000 to 999.999.
        number = static_cast<double>(static_cast<int64_t>(bits % 2000000) - 1000000) / 1000;
    }
    if (std::isfinite(number)) numbers.push_back(number);
  }
  for (double number : numbers) {
    std::string json = toJson(Anything(number));
    EXPECT_LE(json.size(), 24u) << json;
    ASSERT_EQ(qzutil::recordBytes(fromJson(json)), qzutil::recordBytes(Anything(number))) << json;
    // The text with the fewest significant digits that names the number, in exponent form.
    char fewest[32];
    // Finds the fewest significant digits in exponent form that still read back as the number.
    // Precision counts digits after the point, so 0 gives one digit.
    for (int precision = 0;; ++precision) {
      *std::to_chars(fewest, fewest + sizeof fewest - 1, number, std::chars_format::scientific,
                     precision).ptr = '\0';
      double named = 0;
      std::from_chars(fewest, fewest + std::strlen(fewest), named);
      if (named == number) break;
    }
    bool whole = number == std::trunc(number);
    // Whole doubles beyond 32 bits, up to 2^53, are written with all their digits, so std::stoll
    // reads the whole text back as the number.
    if (whole && std::fabs(number) > INT32_MAX && std::fabs(number) <= 9007199254740992.0) {
      EXPECT_EQ(static_cast<double>(std::stoll(json)), number) << json;
    } else {
      // Within 32 bits, a whole number spelled without an exponent has ".0" after it.
      bool withinInt = number >= INT32_MIN && number <= INT32_MAX;
      EXPECT_LE(json.size(), std::strlen(fewest) + (whole && withinInt ? 2 : 0))
          << json << " is longer than " << fewest;
    }
  }
}

// Integers as long as the largest double, 309 digits, read as doubles, and are written
// in their shortest text: reading checks that each is exactly a double without
// arithmetic digit by digit (which took half a minute for these).
TEST(Json, LongIntegersThatDoublesHoldReadAsDoubles) {
  // DBL_MAX written in fixed form with no fraction gives its 309 digits.
  char digits[320];
  std::string largest(digits, std::to_chars(digits, digits + sizeof digits, DBL_MAX,
                                            std::chars_format::fixed, 0).ptr);
  ASSERT_EQ(largest.size(), 309u);
  std::string json = "[", shortest = "[";
  AnySequence numbers;
  // 100000 numbers, alternating -DBL_MAX and DBL_MAX: about 31 MB of JSON.
  for (int i = 0; i < 100000; ++i) {
    const char* separator = i ? "," : "";
    json += separator + std::string(i % 2 ? "" : "-") + largest;
    shortest += separator + std::string(i % 2 ? "" : "-") + "1.7976931348623157e+308";
    numbers->append(Anything(i % 2 ? DBL_MAX : -DBL_MAX));
  }
  EXPECT_EQ(qzutil::recordBytes(fromJson(json + "]")), qzutil::recordBytes(numbers));
  // Writing gives each one its 23-character shortest form.
  EXPECT_EQ(toJson(numbers), shortest + "]");
}

TEST(Json, IndentsByTwoSpacesUnlessCompact) {
  Anything value =
      withComment(mapOf({{"a", sequenceOf({Anything(1), AnySequence()})}, {"b", AnyMap()}}), "b",
                  "c");
  // Without a layout, each level is indented by two spaces and comments are written last.
  EXPECT_EQ(qzutil::jsonFromValue(value),
            "{\n  \"a\": [\n    1,\n    []\n  ],\n  \"b\": {},\n  \"~comments\": {\n"
            "    \"b\": \"c\"\n  }\n}");
  EXPECT_EQ(qzutil::jsonFromValue(value, JsonLayout::kCompact),
            "{\"a\":[1,[]],\"b\":{},\"~comments\":{\"b\":\"c\"}}");
}

}  // namespace
