// The process-wide object behind the QZUtil_ functions: the file search, its shared
// result buffer, and the directory of the library's own module.
//
// Thread safety: none. Every search writes the one result buffer, and the first search
// that needs the module directory fills it in: searches belong to one thread at a time.
// Creating the instance is thread-safe.
#ifndef QZUTIL_UTIL_QZ_UTIL_IMPL_H_
#define QZUTIL_UTIL_QZ_UTIL_IMPL_H_

#include <cstddef>
#include <initializer_list>
#include <string_view>

class QZUtilImpl {
 public:
  static constexpr std::size_t kResultCapacity = 4096;
  static constexpr std::size_t kModuleDirectoryCapacity = 2048;

  // The one instance of the process: created on first use, never destroyed.
  static QZUtilImpl& instance();

  QZUtilImpl(const QZUtilImpl&) = delete;
  QZUtilImpl& operator=(const QZUtilImpl&) = delete;

  // Finds `fileName` and returns its full path in the result buffer, or null when it is
  // not found or `fileName` is null or empty. The first of these that can be opened for
  // reading as a file wins:
  // 1. each entry of `searchDirs` (may be null), split at ";", empty entries skipped;
  // 2. `fileName` itself, when it is an absolute path (Windows: drive-qualified);
  // 3. the module directory, when it is known;
  // 4. its subdirectory "datauser";
  // 5. each entry of the PATH environment variable, split at the platform's list
  //    separator, empty entries skipped.
  // Candidates are composed with the platform's path separator; one that does not fit
  // in the result buffer is skipped, never cut. The result buffer is the same pointer on
  // every call and holds the last candidate tried. `fileName` and `searchDirs` may point
  // into the result buffer.
  char* findPathOfFile(const char* fileName, const char* searchDirs);

 private:
  QZUtilImpl() = default;
  ~QZUtilImpl() = default;

  // The directory of the library's module file without a trailing separator, found on
  // the first call and kept; empty when the module file cannot be found.
  std::string_view moduleDirectory();

  // Composes `pieces` into the result buffer and tells whether that file can be read.
  bool tryCandidate(std::initializer_list<std::string_view> pieces);

  // Tries each non-empty entry of `list`, split at `separator`, joined with `fileName`.
  bool tryEachEntry(std::string_view list, char separator, std::string_view fileName);

  char result_[kResultCapacity];
  char moduleDirectory_[kModuleDirectoryCapacity];
  bool moduleDirectoryKnown_ = false;
};

#endif  // QZUTIL_UTIL_QZ_UTIL_IMPL_H_
