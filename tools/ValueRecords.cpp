#include "tools/ValueRecords.h"

#include <algorithm>

#include "tools/InputOutput.h"
#include "tools/MapEntries.h"

namespace qzutil {
namespace cli {

void forEachRecord(const std::string& bytes, const std::string& path, Console& console,
                   const std::function<void(const Anything&, const RecordInfo&)>& visit) {
  std::string name = displayName(path);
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

// Takes the maps of `value` apart on the way (see takeEntries).
int depthOfOwnValue(Anything& value) {
  int deepest = 0;
  if (value->getType() == Anything::ANY_SEQUENCE) {
    for (int i = 0, size = value->getSize(); i < size; ++i) {
      deepest = std::max(deepest, depthOfOwnValue(value->byIndex(i)));
    }
  } else if (value->getType() == Anything::ANY_MAP) {
    takeEntries(value, [&](const std::string&, Anything& element, const std::string&) {
      deepest = std::max(deepest, depthOfOwnValue(element));
    });
  } else {
    return 0;
  }
  return deepest + 1;
}

}  // namespace

int nestingDepth(const Anything& value) {
  Anything copy = value->clone();
  return depthOfOwnValue(copy);
}

}  // namespace cli
}  // namespace qzutil
