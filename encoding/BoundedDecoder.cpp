// Anything::decodeBounded: the decoder for bytes from outside. Every read is checked
// against the end of the enclosing record, every count against the bytes that could
// hold it, and only what the writers produce is accepted.
#include <cstring>

#include "encoding/Decoding.h"
#include "values/Construction.h"

namespace qzutil {
namespace {

using namespace decoding;

// The smallest encoded element and map entry: a null record, and an entry with a
// one-byte key, a null value and an empty comment.
constexpr int32_t kSmallestRecord = 8;
constexpr int32_t kSmallestEntry = 2 + kSmallestRecord + 2;

// A handle without a value, for decode to assign: a default handle would allocate a
// null value only to free it again, once for every element.
Anything unassigned() { return Anything(static_cast<refc_Anything*>(nullptr)); }

class BoundedDecoder {
 public:
  explicit BoundedDecoder(const char* begin) : begin(begin) {}

  // Decodes the record at `at`, which must end by `limit`; advances `at` past it.
  bool decode(const char*& at, const char* limit, int depth, Anything& value) {
    if (limit - at < 8) return fail(at, "truncated record header");
    int32_t code = load32(at);
    int32_t length = load32(at + 4);
    if (!isKnownType(code)) return fail(at, "unknown type code");
    if (length < 0 || length > limit - (at + 8)) {
      return fail(at + 4, "record length runs past the end of its container or input");
    }
    const char* payload = at + 8;
    const char* recordEnd = payload + length;
    if (int width = fixedPayloadLength(code); width >= 0) {
      if (length != width) return fail(at + 4, "wrong payload length for the type");
      value = code == Anything::ANY_NULL ? Anything() : scalarFromPayload(code, payload);
    } else if (code == Anything::ANY_STRING) {
      if (!isText(payload, length)) return fail(payload, "string is not one zero-terminated text");
      value = Anything(payload);
    } else if (code == Anything::ANY_MEMORY) {
      value = Anything(const_cast<char*>(payload), length);
    } else {
      if (depth >= Anything::kMaxDepth) return fail(at, "nesting deeper than Anything::kMaxDepth");
      if (length < 4) return fail(at + 4, "container too short for its count");
      int32_t count = load32(payload);
      const char* body = payload + 4;
      bool decoded = code == Anything::ANY_SEQUENCE
                         ? decodeSequence(body, recordEnd, count, depth, value)
                         : decodeMap(body, recordEnd, count, depth, value);
      if (!decoded) return false;
      if (body != recordEnd) return fail(body, "container length does not match its contents");
    }
    at = recordEnd;
    return true;
  }

  size_t errorOffset() const { return static_cast<size_t>(failedAt - begin); }
  const char* reason() const { return failureReason; }

 private:
  static int32_t load32(const char* at) {
    int32_t value;
    std::memcpy(&value, at, 4);
    return value;
  }

  // Exactly one text: a zero byte at the end and none before it.
  static bool isText(const char* text, int32_t length) {
    return length >= 1 && text[length - 1] == '\0' &&
           std::memchr(text, '\0', static_cast<size_t>(length - 1)) == nullptr;
  }

  bool fail(const char* at, const char* reason) {
    failedAt = at;
    failureReason = reason;
    return false;
  }

  bool checkCount(const char* countAt, const char* end, int32_t count, int32_t smallest) {
    if (count < 0 || count > (end - (countAt + 4)) / smallest) {
      return fail(countAt, "count larger than its record can hold");
    }
    return true;
  }

  bool decodeSequence(const char*& at, const char* end, int32_t count, int depth,
                      Anything& value) {
    if (!checkCount(at - 4, end, count, kSmallestRecord)) return false;
    // The count is checked against the bytes that must hold its elements: room for all
    // of them is taken at once.
    Anything sequence = sequenceWithRoomFor(count);
    for (int32_t i = 0; i < count; ++i) {
      Anything element = unassigned();
      if (!decode(at, end, depth + 1, element)) return false;
      sequence->append(std::move(element));
    }
    value = std::move(sequence);
    return true;
  }

  // A key or comment: a length byte of 1 to 127 and one zero-terminated text.
  bool entryText(const char*& at, const char* end, const char*& text) {
    if (at >= end) return fail(at, "truncated map entry");
    auto length = static_cast<signed char>(*at);
    if (length <= 0) return fail(at, "key or comment length out of range");
    if (end - (at + 1) < length) return fail(at, "key or comment runs past its record");
    if (!isText(at + 1, length)) return fail(at + 1, "key or comment is not one zero-terminated text");
    text = at + 1;
    at += 1 + length;
    return true;
  }

  bool decodeMap(const char*& at, const char* end, int32_t count, int depth, Anything& value) {
    if (!checkCount(at - 4, end, count, kSmallestEntry)) return false;
    Anything map = mapWithRoomFor(count);
    const char* previousKey = nullptr;
    for (int32_t i = 0; i < count; ++i) {
      const char* key;
      const char* keyAt = at;
      if (!entryText(at, end, key)) return false;
      // The writers emit keys in their ascending case-insensitive order, once each.
      if (previousKey && compareKeys(previousKey, key) >= 0) {
        return fail(keyAt, "map keys out of order or repeated");
      }
      previousKey = key;
      Anything element = unassigned();
      if (!decode(at, end, depth + 1, element)) return false;
      const char* comment;
      if (!entryText(at, end, comment)) return false;
      storeEntry(map, key, std::move(element), comment);
    }
    value = std::move(map);
    return true;
  }

  const char* begin;
  const char* failedAt = nullptr;
  const char* failureReason = nullptr;
};

}  // namespace
}  // namespace qzutil

Anything::DecodeStatus Anything::decodeBounded(const char* data, size_t size, Anything& value) {
  qzutil::BoundedDecoder decoder(data);
  const char* at = data;
  Anything result = qzutil::unassigned();
  if (data == nullptr && size > 0) size = 0;
  if (!decoder.decode(at, data + size, 0, result)) {
    value = Anything();
    return DecodeStatus{false, 0, decoder.errorOffset(), decoder.reason()};
  }
  value = std::move(result);
  return DecodeStatus{true, static_cast<size_t>(at - data), 0, nullptr};
}
