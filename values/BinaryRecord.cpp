/*
 * Holds the out-of-line parts of the record writer: the exceptions thrown by the inline length
 * checks, and the stream printer for container records. The printer writes the header and later
 * patches in the length, or measures the length first when the stream cannot seek.
 */
#include "values/BinaryRecord.h"

#include <stdexcept>

#include "values/impl_Anything.h"

namespace qzutil {
namespace binary {

void throwEntryTextTooLong() {
  throw std::length_error("map key or comment longer than the binary form allows");
}

void throwValueTooLarge() { throw std::length_error("value too large for the binary form"); }

ContainerPrinter::ContainerPrinter(std::ostream& out, const iface_Anything& container,
                                   int32_t code, int32_t count)
    : out(out), lengthAt(-1) {
  print32(out, code);
  std::streampos position = out.tellp();
  // A tellp of -1 means the stream cannot seek back. The payload length is then measured
  // beforehand through binarySize, less the 8-byte header.
  if (position == std::streampos(-1)) {
    int size = 0;
    if (FormattingRun::mayRunCallerCode(out)) FormattingRun::callerCodeMayHaveRun();
    container.binarySize(size);
    print32(out, size - kHeaderSize);
  } else {
    lengthAt = static_cast<std::streamoff>(position);
    // The count is written only as a placeholder here; finish overwrites it with the real length.
    print32(out, count);
  }
  print32(out, count);
}

void ContainerPrinter::finish() {
  if (lengthAt < 0) return;
  std::streampos end = out.tellp();
  if (end == std::streampos(-1)) return;
  out.seekp(lengthAt);
  // For example, with lengthAt at 4 and end at 20, the length is 12: every byte after the length
  // field.
  print32(out, static_cast<int32_t>(static_cast<std::streamoff>(end) - lengthAt - 4));
  out.seekp(end);
}

}  // namespace binary
}  // namespace qzutil
