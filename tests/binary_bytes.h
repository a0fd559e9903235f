// The binary form of a value as bytes, for tests that compare values by their encoding.
#ifndef QZUTIL_TESTS_BINARY_BYTES_H_
#define QZUTIL_TESTS_BINARY_BYTES_H_

#include <string>

#include "qzutil/Anything.h"

namespace qztest {

// Measured with binarySize and written with binaryWrite into exactly that many bytes.
inline std::string binaryBytes(const Anything& value) {
  int size = 0;
  value->binarySize(size);
  std::string bytes(static_cast<size_t>(size), '\0');
  char* cursor = &bytes[0];
  value->binaryWrite(cursor);
  return bytes;
}

}  // namespace qztest

#endif  // QZUTIL_TESTS_BINARY_BYTES_H_
