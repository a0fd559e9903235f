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

// A qz_value is a value object. A new reference is one hold on it; a borrowed one is the
// object that a container's element holds, which stays where it is however the
// container's elements move, as long as the container holds it.
inline refc_Anything* objectOf(const qz_value* value) noexcept {
  return reinterpret_cast<refc_Anything*>(const_cast<qz_value*>(value));
}
// A handle to the value for the C++ API, holding it for the call.
inline Anything handleOf(const qz_value* value) noexcept { return Anything(objectOf(value)); }
inline qz_value* borrowed(const Anything& element) noexcept {
  return reinterpret_cast<qz_value*>(const_cast<refc_Anything*>(element.operator->()));
}
inline qz_value* newReference(const Anything& value) noexcept {
  qz_value* reference = borrowed(value);
  objectOf(reference)->takeHold();
  return reference;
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
