// The JSON functions of the C interface (qzutil/qzutil_c.h), built into the JSON
// component.
#include <cstring>
#include <string>
#include <utility>

#include "capi/Guard.h"
#include "qzutil/Anything.h"
#include "qzutil/Json.h"
#include "qzutil/qzutil_c.h"

using qzutil::capi::copyText;
using qzutil::capi::fail;
using qzutil::capi::guarded;
using qzutil::capi::handleOf;
using qzutil::capi::newReference;

namespace {

// Runs a conversion: a JsonError fills `error` in, and every failure sets the last-error
// text and gives `failure`.
template <class Result, class Body>
Result convert(Result failure, qz_json_error* error, Body&& body) noexcept {
  if (error) *error = qz_json_error{0, {0}, {0}};
  return guarded(failure, [&]() -> Result {
    try {
      return body();
    } catch (const qzutil::JsonError& fault) {
      if (error) {
        error->offset = fault.offset();
        copyText(fault.path().data(), fault.path().size(), error->path, sizeof error->path);
        copyText(fault.what(), std::strlen(fault.what()), error->text, sizeof error->text);
      }
      return fail(failure, fault.what());
    } catch (const std::exception& fault) {
      if (error) copyText(fault.what(), std::strlen(fault.what()), error->text, sizeof error->text);
      throw;
    }
  });
}

}  // namespace

extern "C" {

qz_value* qz_json_read(const char* text, size_t length, int flags, qz_json_error* error) {
  if (text == nullptr && length > 0) {
    if (error) *error = qz_json_error{0, {0}, "a required argument is NULL"};
    return fail<qz_value*>(nullptr, "a required argument is NULL");
  }
  return convert<qz_value*>(nullptr, error, [&] {
    qzutil::JsonReadOptions options;
    options.mergeKeys = (flags & QZ_JSON_MERGE_KEYS) != 0;
    return newReference(qzutil::valueFromJson(std::string_view(text, length), options));
  });
}

size_t qz_json_write(const qz_value* value, int flags, char* buffer, size_t size,
                     qz_json_error* error) {
  if (value == nullptr || (buffer == nullptr && size > 0)) {
    if (error) *error = qz_json_error{0, {0}, "a required argument is NULL"};
    return fail(QZ_ERROR_SIZE, "a required argument is NULL");
  }
  return convert(QZ_ERROR_SIZE, error, [&] {
    auto layout = (flags & QZ_JSON_COMPACT) ? qzutil::JsonLayout::kCompact
                                            : qzutil::JsonLayout::kIndented;
    std::string json = qzutil::jsonFromValue(handleOf(value), layout);
    return copyText(json.data(), json.size(), buffer, size);
  });
}

}  // extern "C"
