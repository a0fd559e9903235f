// Binary value files: one or more records one after another, decoded record by record
// with the bounded decoder, since the bytes come from outside.
#ifndef QZUTIL_TOOLS_VALUERECORDS_H_
#define QZUTIL_TOOLS_VALUERECORDS_H_

#include <cstddef>
#include <functional>
#include <string>

#include "qzutil/Anything.h"
#include "tools/Cli.h"

namespace qzutil {
namespace cli {

struct RecordInfo {
  size_t index;   // 0 for the first record
  size_t offset;  // of the record in the file
};

// Decodes the records of `bytes`, read from `path`, in order and hands each to `visit`.
// At the first fault it throws Failure naming the record, the fault's offset in the
// file and the decoder's reason; an empty input is a fault at offset 0.
void forEachRecord(const std::string& bytes, const std::string& path, Console& console,
                   const std::function<void(const Anything&, const RecordInfo&)>& visit);

// The number of containers on the deepest path of the record at `record`, one that
// the bounded decoder accepted: 0 for a scalar, 1 for a container of scalars. It reads
// the record's headers and builds no value.
int nestingDepth(const char* record);

}  // namespace cli
}  // namespace qzutil

#endif  // QZUTIL_TOOLS_VALUERECORDS_H_
