// What every function of the C interface shares: no exception leaves it, and each
// failure leaves its reason in the calling thread's last-error text.
#ifndef QZUTIL_CAPI_GUARD_H_
#define QZUTIL_CAPI_GUARD_H_

#include <cstring>
#include <exception>
#include <new>

#include "qzutil/Anything.h"
#include "qzutil/qzutil_c.h"

namespace qzutil {
namespace capi {

// Records `reason` and returns `failure`, for the refusals the C layer makes itself.
template <class Result>
Result fail(Result failure, const char* reason) noexcept {
  qz_set_last_error(reason);
  return failure;
}

// Runs `body`, turning whatever it throws into `failure` and a last-error text.
template <class Result, class Body>
Result guarded(Result failure, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return fail(failure, "out of memory");
  } catch (const std::exception& error) {
    return fail(failure, error.what());
  } catch (...) {
    return fail(failure, "unknown failure");
  }
}

// A qz_value is an Anything handle: new references are handles of their own on the
// heap, borrowed ones are the handles that containers hold.
inline Anything& handleOf(qz_value* value) noexcept { return *reinterpret_cast<Anything*>(value); }
inline const Anything& handleOf(const qz_value* value) noexcept {
  return *reinterpret_cast<const Anything*>(value);
}
inline qz_value* borrowed(Anything& element) noexcept {
  return reinterpret_cast<qz_value*>(&element);
}
inline qz_value* newReference(Anything value) {
  return reinterpret_cast<qz_value*>(new Anything(static_cast<Anything&&>(value)));
}

// Copies `text` of `length` bytes into the caller's buffer as the header's "Texts into
// buffers" says, and returns `length`.
inline size_t copyText(const char* text, size_t length, char* buffer, size_t size) noexcept {
  if (size == 0) return length;
  size_t copied = length < size ? length : size - 1;
  std::memcpy(buffer, text, copied);
  buffer[copied] = '\0';
  return length;
}

}  // namespace capi
}  // namespace qzutil

#endif  // QZUTIL_CAPI_GUARD_H_
