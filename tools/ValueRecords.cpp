/*
 * Decodes binary value files made of records placed one after another, and measures the depth of a
 * record the decoder accepted. forEachRecord moves along the input by the bytes each bounded
 * decode used, so every record starts where the last one ended. nestingDepth reads only the
 * headers, recursing through containers.
 */
#include "tools/ValueRecords.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "tools/InputOutput.h"

namespace qzutil {
namespace cli {

void forEachRecord(const std::string& bytes, const std::string& path, Console& console,
                   const std::function<void(const Anything&, const RecordInfo&)>& visit) {
  std::string name = displayName(path);
  // An empty input is refused before decoding, as a fault at offset 0.
  if (bytes.empty()) throw Failure(kExitFailure, name + ": fault at offset 0: the input is empty");
  Progress progress(console.err, console.errIsTerminal, "decoding " + progressName(path),
                    bytes.size());
  RecordInfo record{0, 0};
  while (record.offset < bytes.size()) {
    Anything value;
    Anything::DecodeStatus status =
        Anything::decodeBounded(bytes.data() + record.offset, bytes.size() - record.offset, value);
    if (!status.ok) {
      throw Failure(kExitFailure,
                    name + ": record " + std::to_string(record.index + 1) + " at offset " +
                        std::to_string(record.offset) + ": fault at offset " +
                        std::to_string(record.offset + status.errorOffset) + ": " + status.reason);
    }
    visit(value, record);
    record.offset += status.used;
    ++record.index;
    progress.update(record.offset);
  }
}

namespace {

// memcpy reads a possibly unaligned int32 in host byte order without breaking alignment rules.
int32_t int32At(const char* at) {
  int32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// The depth of the record at `at`, and `at` moved past it.
int depthOf(const char*& at) {
  // Header layout: a type code at 0 and a length at 4, with the contents from 8. `end` is computed
  // from that length, so any record can be skipped whole.
  int32_t code = int32At(at), length = int32At(at + 4);
  const char* end = at + 8 + length;
  if (code != Anything::ANY_SEQUENCE && code != Anything::ANY_MAP) {
    at = end;
    return 0;
  }
  bool isMap = code == Anything::ANY_MAP;
  // A container's contents start with its element count at 8; its entries begin at 12.
  int32_t count = int32At(at + 8);
  at += 12;
  int deepest = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (isMap) at += 1 + static_cast<unsigned char>(*at);  // the key: its length byte, its bytes
    deepest = std::max(deepest, depthOf(at));
    if (isMap) at += 1 + static_cast<unsigned char>(*at);  // the comment
  }
  // Jumps to the end given by the length, whatever the entry walk consumed.
  at = end;
  return deepest + 1;
}

}  // namespace

int nestingDepth(const char* record) { return depthOf(record); }

}  // namespace cli
}  // namespace qzutil
