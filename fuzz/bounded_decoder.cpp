// Anything::decodeBounded on arbitrary bytes. The input lies in a buffer of exactly its
// size, so a read past it is a sanitizer finding. The status must be consistent, a
// failure must leave the null value, and what it accepts must be a single record that
// the text form can render.
#include "FuzzTarget.h"

QZUTIL_FUZZ_TARGET(bounded_decoder) {
  const char* bytes = reinterpret_cast<const char*>(data);
  Anything value(1);  // not null, to see that a failure resets it
  Anything::DecodeStatus status = Anything::decodeBounded(bytes, size, value);
  if (!status.ok) {
    QZUTIL_FUZZ_CHECK(value.get() != nullptr && value->isNull());
    QZUTIL_FUZZ_CHECK(status.used == 0);
    QZUTIL_FUZZ_CHECK(status.reason != nullptr);
    QZUTIL_FUZZ_CHECK(status.errorOffset <= size);
    return;
  }
  QZUTIL_FUZZ_CHECK(status.reason == nullptr);
  QZUTIL_FUZZ_CHECK(status.used >= 8 && status.used <= size);
  // The record is self-contained: it decodes alone, and not without its last byte.
  Anything alone;
  Anything::DecodeStatus again = Anything::decodeBounded(bytes, status.used, alone);
  QZUTIL_FUZZ_CHECK(again.ok && again.used == status.used);
  Anything cut;
  QZUTIL_FUZZ_CHECK(!Anything::decodeBounded(bytes, status.used - 1, cut).ok);
  qzutil_fuzz::checkTextForm(value);
}
