// Bytes that Anything::decodeBounded accepts are one well-formed record. The memory
// decoder and the stream decoder must read them to an equal value over the same byte
// count, and every writer, on every decoded value and its deep copy, must give the same
// bytes back.
#include <memory>
#include <sstream>

#include "FuzzTarget.h"

QZUTIL_FUZZ_TARGET(round_trip) {
  Anything bounded;
  Anything::DecodeStatus status =
      Anything::decodeBounded(reinterpret_cast<const char*>(data), size, bounded);
  if (!status.ok) return;
  std::string record(reinterpret_cast<const char*>(data), status.used);

  // A copy of exactly the record, so that a read past it is a sanitizer finding.
  std::unique_ptr<char[]> memory(new char[status.used]);
  record.copy(memory.get(), status.used);
  char* cursor = memory.get();
  Anything fromMemory(&cursor, true);
  QZUTIL_FUZZ_CHECK(static_cast<size_t>(cursor - memory.get()) == status.used);

  std::istringstream in(record);
  Anything fromStream(in, true);
  QZUTIL_FUZZ_CHECK(static_cast<std::streamoff>(in.tellg()) ==
                    static_cast<std::streamoff>(status.used));

  // Equality is not reflexive for every value (a NaN), so
  // each decoded value must compare to the bounded one as the bounded one does to
  // itself.
  bool reflexive = bounded == bounded;
  for (const Anything& decoded : {fromMemory, fromStream}) {
    QZUTIL_FUZZ_CHECK((decoded == bounded) == reflexive);
    QZUTIL_FUZZ_CHECK((bounded == decoded) == reflexive);
  }

  for (const Anything& value : {bounded, fromMemory, fromStream, bounded->clone()}) {
    QZUTIL_FUZZ_CHECK(qzutil_fuzz::writtenBytes(value) == record);
    QZUTIL_FUZZ_CHECK(qzutil_fuzz::printedBytes(value) == record);
  }
}
