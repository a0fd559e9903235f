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

namespace {

using namespace qzutil::decoding;

bool readExactly(std::istream& in, void* into, std::streamsize count) {
  in.read(static_cast<char*>(into), count);
  return !in.fail();
}

// A key or comment: a length byte (1 to 127, counting the zero byte) and its bytes.
bool readEntryText(std::istream& in, char (&text)[128]) {
  signed char length;
  if (!readExactly(in, &length, 1) || length <= 0) return false;
  if (!readExactly(in, text, length)) return false;
  text[static_cast<int>(length)] = '\0';
  return true;
}

// Reads the payload in bounded steps, so that a length field larger than the stream
// costs no more memory than the bytes actually there.
bool readPayload(std::istream& in, int32_t length, std::string& payload) {
  constexpr int32_t kStep = 1 << 16;
  if (length < 0) throw std::bad_alloc();
  while (static_cast<int32_t>(payload.size()) < length) {
    size_t done = payload.size();
    int32_t step = std::min(kStep, length - static_cast<int32_t>(done));
    payload.resize(done + static_cast<size_t>(step));
    if (!readExactly(in, &payload[done], step)) return false;
  }
  return true;
}

Anything decode(std::istream& in, int depth) {
  if (in.rdstate() & std::ios::eofbit) return Anything();
  std::streamoff start = static_cast<int32_t>(static_cast<std::streamoff>(in.tellg()));
  std::streamoff total = -1;
  if (start == 0) {
    in.seekg(0, std::ios::end);
    total = in.tellg();
    in.seekg(0, std::ios::beg);
  }
  int32_t header[2];
  if (!readExactly(in, header, sizeof header)) return Anything();
  int32_t code = header[0], length = header[1];
  if (!isKnownType(code)) return Anything();
  if (start == 0 && total != std::streamoff{length} + 8) return Anything();

  if (int width = fixedPayloadLength(code); width >= 0) {
    char payload[8];
    if (!readExactly(in, payload, width)) return Anything();
    return code == Anything::ANY_NULL ? Anything() : scalarFromPayload(code, payload);
  }
  if (code == Anything::ANY_STRING || code == Anything::ANY_MEMORY) {
    std::string payload;
    if (!readPayload(in, length, payload)) return Anything();
    return code == Anything::ANY_STRING ? stringFromPayload(payload.data(), length)
                                        : Anything(&payload[0], length);
  }
  if (depth >= Anything::kMaxDepth) {
    if (length > 0) in.ignore(length);
    return Anything();
  }
  int32_t count;
  if (!readExactly(in, &count, sizeof count)) return Anything();
  return decodeContainerBody(
      code, count, depth, [&in](int inner) { return decode(in, inner); },
      [&in](char(&text)[128]) { return readEntryText(in, text); },
      [&in] { in.setstate(std::ios::failbit); });
}

}  // namespace

Anything::Anything(std::istream& in, bool binary) : RefPtr() {
  if (in.rdstate() & std::ios::eofbit) {
    *this = Anything();
  } else if (!binary) {
    std::cerr << kTextFormRefusal << std::endl;
  } else {
    *this = decode(in, 0);
  }
}
