// Whole files for the C interface's *_file functions and memory for its *_dumps
// functions, both in the library's own C runtime, which qz_free matches.
#ifndef QZUTIL_CAPI_FILES_H_
#define QZUTIL_CAPI_FILES_H_

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "capi/Guard.h"

namespace qzutil {
namespace capi {

// Why the file at `path` could not be read or written, for the last-error text.
inline std::string fileFault(const char* doing, const char* path) {
  return std::string("cannot ") + doing + " '" + path + "': " + std::strerror(errno);
}

// Reads the whole file at `path` into `bytes`; false, with the reason as the last
// error, when it cannot.
inline bool readWholeFile(const char* path, std::string& bytes) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return fail(false, fileFault("open", path).c_str());
  char chunk[65536];
  size_t read;
  while ((read = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, read);
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  return failed ? fail(false, fileFault("read", path).c_str()) : true;
}

// Makes `size` bytes the whole file at `path`; false, with the reason as the last error,
// when it cannot.
inline bool writeWholeFile(const char* path, const char* bytes, size_t size) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return fail(false, fileFault("open", path).c_str());
  bool written = std::fwrite(bytes, 1, size, file) == size;
  written = std::fclose(file) == 0 && written;
  return written ? true : fail(false, fileFault("write", path).c_str());
}

// `size` bytes and a zero byte in memory that qz_free gives back; throws std::bad_alloc.
inline char* mallocCopy(const char* bytes, size_t size) {
  auto* copy = static_cast<char*>(std::malloc(size + 1));
  if (copy == nullptr) throw std::bad_alloc();
  copyText(bytes, size, copy, size + 1);
  return copy;
}

}  // namespace capi
}  // namespace qzutil

#endif  // QZUTIL_CAPI_FILES_H_
