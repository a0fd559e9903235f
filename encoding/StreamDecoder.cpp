// Anything(std::istream&, bool): one record of the binary form read from a stream.
// The stream is trusted only partly: its state is checked after every read, type codes
// are checked, and a decode that starts at offset 0 accepts only a stream holding
// exactly one record.
#include <algorithm>
#include <cstring>
#include <new>
#include <iostream>
#include <string>

#include "encoding/Decoding.h"

namespace qzutil {
namespace {

using namespace decoding;

// Decodes one record and everything nested in it from one stream.
class StreamDecoder {
 public:
  explicit StreamDecoder(std::istream& in) : in(in) {}

  // The caller has checked that the stream is not at its end: the constructor, and the
  // container bodies, which stop once a read has failed.
  Anything decode(int depth) {
    // Only a decode that starts at the very beginning of the stream checks the length
    // of its record against the stream's. A nested record never starts there, so its
    // position is not asked for: tellg costs a virtual seek per call. The whole position
    // is compared: one that is a multiple of 4 GiB is not the beginning.
    bool fromStart = depth == 0 && static_cast<std::streamoff>(in.tellg()) == 0;
    std::streamoff total = 0;
    if (fromStart) {
      in.seekg(0, std::ios::end);
      total = in.tellg();
      in.seekg(0, std::ios::beg);
    }
    int32_t header[2];
    if (!readExactly(header, sizeof header)) return Anything();
    int32_t code = header[0], length = header[1];
    if (!isKnownType(code)) return Anything();
    if (fromStart && total != std::streamoff{length} + 8) return Anything();

    if (int width = fixedPayloadLength(code); width >= 0) {
      char payload[8];
      if (!readExactly(payload, width)) return Anything();
      return code == Anything::ANY_NULL ? Anything() : scalarFromPayload(code, payload);
    }
    if (code == Anything::ANY_STRING || code == Anything::ANY_MEMORY) {
      if (!readPayload(length)) return Anything();
      return code == Anything::ANY_STRING ? stringWithin(payloadBuffer.data(), length)
                                          : Anything(&payloadBuffer[0], length);
    }
    if (depth >= Anything::kMaxDepth) {
      if (length > 0) in.ignore(length);
      return Anything();
    }
    int32_t count;
    if (!readExactly(&count, sizeof count)) return Anything();
    return decodeContainerBody(
        code, count, depth, [this](int inner) { return decode(inner); },
        [this] { return in.fail(); }, [this](char(&text)[128]) { return readEntryText(text); },
        [this] { in.setstate(std::ios::failbit); });
  }

 private:
  // What istream::read does, through the stream buffer directly: istream::read
  // builds a sentry for every call, which costs more than most records. The sentry's
  // one lasting effect, flushing a tied stream, happens once per decode, in
  // Anything(std::istream&, bool).
  bool readExactly(void* into, std::streamsize count) {
    if (!in.good()) {
      in.setstate(std::ios::failbit);
      return false;
    }
    std::streamsize got;
    try {
      got = in.rdbuf()->sgetn(static_cast<char*>(into), count);
    } catch (...) {
      // As istream::read: badbit, and the buffer's exception goes on only when the
      // stream asks for exceptions on badbit.
      bool rethrow = (in.exceptions() & std::ios::badbit) != 0;
      try {
        in.setstate(std::ios::badbit);
      } catch (const std::ios::failure&) {
      }
      if (rethrow) throw;
      return false;
    }
    if (got != count) {
      in.setstate(std::ios::eofbit | std::ios::failbit);
      return false;
    }
    return true;
  }

  // A key or comment: a length byte (1 to 127, counting the zero byte) and its bytes.
  bool readEntryText(char (&text)[128]) {
    signed char length;
    if (!readExactly(&length, 1) || length <= 0) return false;
    if (!readExactly(text, length)) return false;
    text[length - 1] = '\0';  // the length counts the zero byte: 126 characters at most
    return true;
  }

  // Reads the payload in bounded steps, so that a length field larger than the stream
  // costs no more memory than the bytes actually there. The buffer is kept for the
  // next payload of this decode.
  bool readPayload(int32_t length) {
    constexpr int32_t kStep = 1 << 16;
    if (length < 0) throw std::bad_alloc();
    payloadBuffer.clear();
    while (static_cast<int32_t>(payloadBuffer.size()) < length) {
      size_t done = payloadBuffer.size();
      int32_t step = std::min(kStep, length - static_cast<int32_t>(done));
      payloadBuffer.resize(done + static_cast<size_t>(step));
      if (!readExactly(&payloadBuffer[done], step)) return false;
    }
    return true;
  }

  std::istream& in;
  std::string payloadBuffer;
};

}  // namespace
}  // namespace qzutil

Anything::Anything(std::istream& in, bool binary) : RefPtr() {
  if (in.rdstate() & std::ios::eofbit) {
    *this = Anything();
  } else if (!binary) {
    std::cerr << qzutil::decoding::kTextFormRefusal << std::endl;
  } else {
    std::istream::sentry flushTiedStream(in, true);
    *this = qzutil::StreamDecoder(in).decode(0);
  }
}
