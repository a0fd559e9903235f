// The JSON functions of the C interface (qzutil/qzutil_c.h), built into the JSON
// component.
#include <cstring>
#include <string>
#include <utility>

#include "capi/Files.h"
#include "capi/Guard.h"
#include "qzutil/Anything.h"
#include "qzutil/Json.h"
#include "qzutil/qzutil_c.h"

using qzutil::capi::copyText;
using qzutil::capi::fail;
using qzutil::capi::guarded;
using qzutil::capi::handleOf;
using qzutil::capi::mallocCopy;
using qzutil::capi::newReference;

namespace {

// Runs a conversion: a JsonError fills `error` in, and every failure sets the last-error
// text and gives `failure`.
template <class Result, class Body>
Result convert(Result failure, qz_json_error* error, Body&& body) noexcept {
  // The error is cleared first, so a successful call leaves offset 0 and an empty path and text.
  // Only failures fill it in.
  if (error) *error = qz_json_error{0, {0}, {0}};
  return guarded(failure, [&]() -> Result {
    try {
      return body();
    } catch (const qzutil::JsonError& fault) {
      if (error) {
        // The offset and path come only from a JsonError. copyText cuts the path and message to
        // the struct's fixed arrays and always ends them with a zero byte.
        error->offset = fault.offset();
        copyText(fault.path().data(), fault.path().size(), error->path, sizeof error->path);
        copyText(fault.what(), std::strlen(fault.what()), error->text, sizeof error->text);
      }
      // JsonError is answered here, so guarded never sees it. Its message becomes the last-error
      // text as well.
      return fail(failure, fault.what());
    } catch (const std::exception& fault) {
      // Other exceptions leave their message in the error's text and are rethrown. guarded then
      // sets the last error and returns `failure`; for bad_alloc, that text is "out of memory".
      if (error) copyText(fault.what(), std::strlen(fault.what()), error->text, sizeof error->text);
      throw;
    }
  });
}

// The writing options that `flags` choose.
qzutil::JsonWriteOptions writeOptions(int flags) {
  qzutil::JsonWriteOptions options;
  options.layout = (flags & QZ_JSON_COMPACT) ? qzutil::JsonLayout::kCompact
                                             : qzutil::JsonLayout::kIndented;
  // Bits 3 to 7 of `flags` give the indent width. For example, 4 << 3 gives 4. A zero leaves the
  // default indent.
  if (int indent = (flags >> 3) & 0x1F) options.indent = indent;
  options.comments = (flags & QZ_JSON_NO_COMMENTS) == 0;
  return options;
}

// Fills `error` in for a refusal made before any conversion, as `convert` would.
template <class Result>
Result refuse(Result failure, qz_json_error* error, const char* reason) {
  if (error) {
    *error = qz_json_error{0, {0}, {0}};
    copyText(reason, std::strlen(reason), error->text, sizeof error->text);
  }
  return fail(failure, reason);
}

constexpr const char kNullArgument[] = "a required argument is NULL";

}  // namespace

extern "C" {

qz_value* qz_json_read(const char* text, size_t length, int flags, qz_json_error* error) {
  // A NULL text is allowed only with length 0, which reads as an empty view.
  if (text == nullptr && length > 0) return refuse<qz_value*>(nullptr, error, kNullArgument);
  return convert<qz_value*>(nullptr, error, [&] {
    qzutil::JsonReadOptions options;
    options.mergeKeys = (flags & QZ_JSON_MERGE_KEYS) != 0;
    // newReference adds a hold, so the caller owns the returned value after the temporary handle
    // lets go.
    return newReference(qzutil::valueFromJson(std::string_view(text, length), options));
  });
}

size_t qz_json_write(const qz_value* value, int flags, char* buffer, size_t size,
                     qz_json_error* error) {
  // A NULL buffer with size 0 is a measuring call: copyText then writes nothing and returns the
  // full length.
  if (value == nullptr || (buffer == nullptr && size > 0)) {
    return refuse(QZ_ERROR_SIZE, error, kNullArgument);
  }
  return convert(QZ_ERROR_SIZE, error, [&] {
    std::string json = qzutil::jsonFromValue(handleOf(value), writeOptions(flags));
    // This returns the whole JSON length even when the buffer was too small, so a result of `size`
    // or more means the text was truncated.
    return copyText(json.data(), json.size(), buffer, size);
  });
}

char* qz_json_dumps(const qz_value* value, int flags, qz_json_error* error) {
  if (value == nullptr) return refuse<char*>(nullptr, error, kNullArgument);
  return convert<char*>(nullptr, error, [&] {
    std::string json = qzutil::jsonFromValue(handleOf(value), writeOptions(flags));
    return mallocCopy(json.data(), json.size());
  });
}

qz_value* qz_json_load_file(const char* path, int flags, qz_json_error* error) {
  if (path == nullptr) return refuse<qz_value*>(nullptr, error, kNullArgument);
  std::string text;
  // guarded turns a bad_alloc from growing `text` into false with a last-error text. refuse then
  // copies that last-error text into `error`.
  if (!guarded(false, [&] { return qzutil::capi::readWholeFile(path, text); })) {
    return refuse<qz_value*>(nullptr, error, qz_last_error());
  }
  return qz_json_read(text.data(), text.size(), flags, error);
}

int qz_json_dump_file(const qz_value* value, const char* path, int flags, qz_json_error* error) {
  if (path == nullptr) return refuse(-1, error, kNullArgument);
  // qz_json_dumps refuses a NULL value and fills `error` itself, so a NULL result only needs -1
  // here.
  char* json = qz_json_dumps(value, flags, error);
  if (json == nullptr) return -1;
  bool written = qzutil::capi::writeWholeFile(path, json, std::strlen(json));
  // The buffer came from mallocCopy's std::malloc, so it goes back with std::free, whether or not
  // the write worked.
  std::free(json);
  return written ? 0 : refuse(-1, error, qz_last_error());
}

}  // extern "C"
