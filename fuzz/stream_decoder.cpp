// Anything(std::istream&, bool) on arbitrary bytes, reading record after record until
// the stream ends or fails, from a string stream and from a stream that cannot seek
// (which skips the whole-stream length test). Whatever it decodes nests within the
// depth limit and keys and comments within 126 characters, so every writer, the deep
// copy and the text form must handle it. A sequence count of -32 or less ends the
// stream with std::length_error, as AnySequence(count) does.
#include <sstream>
#include <stdexcept>
#include <streambuf>

#include "FuzzTarget.h"

namespace {

// Serves a byte range to an input stream and refuses to seek.
class ForwardOnly : public std::streambuf {
 public:
  ForwardOnly(const char* data, size_t size) {
    char* begin = const_cast<char*>(data);
    setg(begin, begin, begin + size);
  }
};

// Enough records to walk past a rejected first record into what follows it.
constexpr int kMaxRecords = 32;

void decodeAll(std::istream& in) {
  for (int record = 0; record < kMaxRecords && in.good(); ++record) {
    Anything value;
    try {
      value = Anything(in, true);
    } catch (const std::length_error&) {
      return;
    }
    QZUTIL_FUZZ_CHECK(value.get() != nullptr);
    qzutil_fuzz::checkTextForm(value);
    QZUTIL_FUZZ_CHECK(!qzutil_fuzz::hasOverlongEntryText(value));
    std::string bytes = qzutil_fuzz::writtenBytes(value);
    QZUTIL_FUZZ_CHECK(qzutil_fuzz::printedBytes(value) == bytes);
    QZUTIL_FUZZ_CHECK(qzutil_fuzz::writtenBytes(value->clone()) == bytes);
  }
}

}  // namespace

QZUTIL_FUZZ_TARGET(stream_decoder) {
  const char* bytes = reinterpret_cast<const char*>(data);
  std::istringstream seekable(std::string(bytes, size));
  decodeAll(seekable);
  ForwardOnly buffer(bytes, size);
  std::istream forwardOnly(&buffer);
  decodeAll(forwardOnly);
}
