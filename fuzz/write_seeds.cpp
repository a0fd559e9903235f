// Writes the generated seeds of the fuzz targets: `qzutil_write_seeds <fuzz directory>`
// (re)creates corpus/<folder>/<seed> for every seed below. The binary-form targets share
// binary_records/: well-formed records of every kind, deep nesting at and past the
// limit, maximal key, comment, length and count fields, and truncated and malformed
// records; the value operations target gets scripts of operations.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "encoding/RecordBytes.h"
#include "qzutil/Anything.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::string;

// Copies the value's four bytes in the host's byte order, so on a little-endian host le32(5) gives
// 05 00 00 00 and le32(-1) gives FF FF FF FF.
Bytes le32(int32_t value) {
  Bytes bytes(4, '\0');
  std::memcpy(&bytes[0], &value, 4);
  return bytes;
}

// Builds one binary record: a four-byte type code, a four-byte payload length and the payload. For
// example, record(ANY_INT, le32(5)) is 12 bytes: code 3, length 4, then the value 5.
Bytes record(int32_t code, const Bytes& payload) {
  return le32(code) + le32(static_cast<int32_t>(payload.size())) + payload;
}

// Builds one map entry: a key length byte, the key and a zero byte, the value record, then a
// comment length byte, the comment and a zero byte. Each length byte counts the terminating zero,
// so key "k" gives 02 'k' 00 and an empty comment gives 01 00. A 126-character key gives 127, the
// largest length byte that stays positive in a signed char.
Bytes entry(const std::string& key, const Bytes& value, const std::string& comment) {
  return Bytes(1, static_cast<char>(key.size() + 1)) + key + '\0' + value +
         Bytes(1, static_cast<char>(comment.size() + 1)) + comment + '\0';
}

// Builds one map that holds a scalar of every kind, a nested sequence, an empty map, an empty key
// and comments. Its encoding is the largest well-formed seed, and several malformed seeds are cut
// from it.
Anything everyKind() {
  // The memory block holds a zero byte and a 0xFF byte, so a decoder cannot treat it as text.
  static char bytes[4] = {0, 1, '\xFF', 'z'};
  AnyMap map;
  map["null"] = Anything();
  map["char"] = Anything('c');
  map["int"] = Anything(-123456);
  map["short"] = Anything(short{-12});
  map["float"] = Anything(1.25f);
  map["double"] = Anything(-2.5e300);
  map["string"] = Anything("text");
  map["empty"] = Anything("");
  map["pointer"] = Anything(reinterpret_cast<void*>(0x1234));
  map["memory"] = Anything(bytes, 4);
  map["list"][2] = Anything(7);
  map["list"][0]["Inner"] = Anything(1.0);
  map["Empty map"] = AnyMap();
  map[""] = Anything("empty key");
  map->setComment("int", "a comment");
  // The key and comment are each 126 characters long, the most the binary form can write.
  map->setComment(std::string(126, 'k').c_str(), std::string(126, 'c').c_str());
  return map;
}

// Wraps an int record, whose value is `levels`, in `levels` containers, each holding a count of 1.
// A map level puts the inner record under key "k" with an empty comment. nested(2, false) is
// sequence(1, sequence(1, int 2)), so the container depth equals `levels`.
Bytes nested(int levels, bool maps) {
  Bytes inner = record(Anything::ANY_INT, le32(levels));
  for (int i = 0; i < levels; ++i) {
    inner = maps ? record(Anything::ANY_MAP, le32(1) + entry("k", inner, ""))
                 : record(Anything::ANY_SEQUENCE, le32(1) + inner);
  }
  return inner;
}

std::vector<std::pair<std::string, Bytes>> binaryFormSeeds() {
  constexpr int kDepth = Anything::kMaxDepth;
  // The truncated seeds cut this record: 6 bytes stop inside the 8-byte header, and 10 bytes stop
  // 2 bytes past it.
  Bytes all = qzutil::recordBytes(everyKind());
  Bytes intRecord = record(Anything::ANY_INT, le32(5));
  return {
      {"every_kind", all},
      {"null", record(Anything::ANY_NULL, "")},
      {"char", record(Anything::ANY_CHAR, "A")},
      {"short", record(Anything::ANY_SHORT, Bytes("\xFE\xFF", 2))},
      {"float_nan", record(Anything::ANY_FLOAT, le32(0x7FC00001))},
      {"double", qzutil::recordBytes(Anything(0.1))},
      {"string", qzutil::recordBytes(Anything("hello"))},
      {"string_inner_zero", record(Anything::ANY_STRING, Bytes("ab\0cd\0", 6))},
      {"string_without_zero", record(Anything::ANY_STRING, "abc")},
      {"memory_empty", record(Anything::ANY_MEMORY, "")},
      {"pointer", record(Anything::ANY_VOIDPTR, le32(0x1000) + le32(0))},
      {"sequence_empty", qzutil::recordBytes(AnySequence())},
      {"map_empty", qzutil::recordBytes(AnyMap())},
      {"sequences_at_limit", nested(kDepth, false)},
      {"sequences_past_limit", nested(kDepth + 1, false)},
      {"maps_at_limit", nested(kDepth, true)},
      {"maps_past_limit", nested(kDepth + 1, true)},
      {"truncated_header", all.substr(0, 6)},
      {"truncated_count", all.substr(0, 10)},
      {"truncated_half", all.substr(0, all.size() / 2)},
      {"truncated_last_byte", all.substr(0, all.size() - 1)},
      {"two_records", intRecord + qzutil::recordBytes(Anything("next"))},
      {"unknown_code_then_int", record(50, "abcde") + intRecord},
      {"null_with_payload", record(Anything::ANY_NULL, "xyz") + intRecord},
      {"string_length_max", le32(Anything::ANY_STRING) + le32(INT32_MAX) + "abc"},
      {"memory_length_max", le32(Anything::ANY_MEMORY) + le32(INT32_MAX) + "abc"},
      {"memory_length_negative", le32(Anything::ANY_MEMORY) + le32(-1) + "abc"},
      {"sequence_count_max", record(Anything::ANY_SEQUENCE, le32(INT32_MAX) + intRecord)},
      {"sequence_count_negative", record(Anything::ANY_SEQUENCE, le32(-5))},
      {"map_count_max", record(Anything::ANY_MAP, le32(INT32_MAX) + entry("a", intRecord, ""))},
      {"map_key_126", record(Anything::ANY_MAP, le32(1) + entry(std::string(126, 'k'), intRecord,
                                                                std::string(126, 'c')))},
      {"map_key_length_128",
       record(Anything::ANY_MAP,
              le32(1) + Bytes(1, '\x80') + "a" + Bytes(1, '\0') + intRecord + Bytes(2, '\1'))},
      {"map_keys_differing_in_case",
       record(Anything::ANY_MAP, le32(2) + entry("Key", intRecord, "first") +
                                     entry("KEY", record(Anything::ANY_NULL, ""), "second"))},
      {"map_comment_cut",
       record(Anything::ANY_MAP, le32(1) + Bytes("\2a\0", 3) + intRecord + "\x7F")},
  };
}

// Scripts for value_operations: each step is a handle byte, a second handle byte, an
// operation byte and its arguments (value_operations.cpp). Index bytes are the position
// plus 4; texts and byte strings are a length byte and the bytes.
class Script {
 public:
  // Appends the two handle bytes, the operation byte and each argument as one byte. Arguments
  // above 127 wrap to their low byte. It returns the script so that steps can be chained.
  Script& step(int a, int b, int operation, std::initializer_list<int> arguments = {}) {
    bytes_ += static_cast<char>(a);
    bytes_ += static_cast<char>(b);
    bytes_ += static_cast<char>(operation);
    for (int argument : arguments) bytes_ += static_cast<char>(argument);
    return *this;
  }
  Script& raw(int byte) {
    bytes_ += static_cast<char>(byte);
    return *this;
  }
  // Writes a single length byte before the text, so only the low byte of the length is kept.
  Script& text(const std::string& text) {
    bytes_ += static_cast<char>(text.size());
    bytes_ += text;
    return *this;
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

// Numbered from 0 in declaration order. Each value is the operation byte that step writes, so
// inserting or reordering an enumerator changes the meaning of every script.
enum Operation {
  kScalar,
  kString,
  kMemory,
  kContainer,
  kShare,
  kTakeAtIndex,
  kTakeAtKey,
  kStoreAtIndex,
  kStoreAtKey,
  kAppend,
  kInsert,
  kRemove,
  kComment,
  kClone,
  kCompare,
  kText,
  kBinary,
  kConversions,
  kWrap
};

std::vector<std::pair<std::string, Bytes>> operationSeeds() {
  Script build;
  build.step(0, 0, kContainer, {0}).step(1, 0, kString).text("Ada");
  build.step(0, 1, kStoreAtKey).text("name");
  build.step(0, 0, kComment).text("name").text("who ordered");
  build.step(2, 0, kScalar, {2, 0, 0, 0, 42}).step(3, 3, kContainer, {1, 8});
  // Insert and remove pass index bytes of 4, which is position 0.
  build.step(3, 2, kAppend).step(3, 1, kInsert, {4}).step(0, 3, kStoreAtKey).text("Items");
  build.step(1, 0, kClone).step(0, 1, kCompare).step(0, 0, kText).step(0, 0, kBinary);
  build.step(1, 1, kTakeAtKey).text("items").step(1, 1, kRemove, {1, 4}).step(0, 1, kCompare);

  Script deep;
  deep.step(0, 0, kScalar, {3, 0, 0, 0, 7});
  // Wraps the value kMaxDepth + 8 times (520), so the text form, binary form, clone and compare
  // that follow all run past the depth limit.
  for (int i = 0; i < Anything::kMaxDepth + 8; ++i) deep.step(0, 0, kWrap);
  deep.step(0, 0, kText).step(0, 0, kBinary).step(1, 0, kClone).step(0, 0, kCompare);
  deep.step(1, 0, kShare).step(1, 1, kTakeAtIndex, {4}).step(1, 1, kText);

  Script shared;
  // Handle 1 shares handle 0's container and is then appended into it, so the seed exercises
  // containers that refer to one another.
  shared.step(0, 0, kContainer, {1, 4}).step(1, 0, kShare).step(0, 1, kAppend);
  shared.step(0, 0, kStoreAtIndex, {7}).step(1, 0, kStoreAtKey).text("self");
  shared.step(2, 0, kShare).step(2, 2, kInsert, {4}).step(2, 2, kRemove, {1, 4});
  shared.step(0, 0, kText).step(0, 1, kCompare);

  Script scalars;
  // Cycles through kinds 0 to 7 on handles 0 to 3 (kind % 4). Kind 0 gets no payload bytes, kind 1
  // gets one, and the rest get four: 0x41, 0x80, 0xBF and 0xFE.
  for (int kind = 0; kind < 8; ++kind) {
    scalars.step(kind % 4, 0, kScalar, {kind});
    int payloadBytes = kind == 0 ? 0 : kind == 1 ? 1 : 4;
    for (int i = 0; i < payloadBytes; ++i) scalars.raw(0x41 + 0x3F * i);
    scalars.step(kind % 4, 0, kConversions, {kind + 2}).step(kind % 4, 0, kText);
    scalars.step(kind % 4, 0, kBinary).step(kind % 4, kind % 4, kCompare);
  }
  scalars.step(0, 0, kMemory).text(Bytes("\0\1\2", 3)).step(0, 0, kConversions, {4});
  scalars.step(1, 0, kString).text("").step(1, 0, kAppend).step(1, 1, kText);

  return {{"build_and_compare", build.bytes()},
          {"deeper_than_the_limit", deep.bytes()},
          {"shared_containers", shared.bytes()},
          {"scalars", scalars.bytes()}};
}

// Creates the directory and any missing parents, then writes each seed to a file named by its
// first element.
void writeAll(const fs::path& directory, const std::vector<std::pair<std::string, Bytes>>& seeds) {
  fs::create_directories(directory);
  for (const auto& seed : seeds) qztest::writeFile(directory / seed.first, seed.second);
}

}  // namespace

int main(int argc, char** argv) {
  // With anything other than exactly one argument, it prints the usage line and exits with status
  // 2 without writing anything.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <fuzz directory>\n", argv[0]);
    return 2;
  }
  // Both seed folders go under <fuzz directory>/corpus.
  fs::path corpus = fs::path(argv[1]) / "corpus";
  writeAll(corpus / "binary_records", binaryFormSeeds());
  writeAll(corpus / "value_operations", operationSeeds());
  return 0;
}
