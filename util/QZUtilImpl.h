// The process-wide object behind the QZUtil_ functions: the file search, its shared
// result buffer, and the directory of the library's own module.
//
// Every search runs inside the search trace that is installed at the time: the logging
// installs one when the library is loaded, which runs each search inside a trace scope
// of its component "Util"; without it a search runs on its own.
//
// Thread safety: a search into the shared result buffer belongs to one thread at a time;
// a search into a buffer of the caller's may run on any thread at any time. Creating the
// instance and installing a trace are thread-safe.
#ifndef QZUTIL_UTIL_QZ_UTIL_IMPL_H_
#define QZUTIL_UTIL_QZ_UTIL_IMPL_H_

#include <cstddef>

namespace qzutil {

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

  // The same search, composing its candidates in `out` (kResultCapacity bytes) instead:
  // `out` or null.
  char* findPathOfFile(const char* fileName, const char* searchDirs, char* out);

  // The directory of the library's module file, searched in steps 3 and 4; empty when
  // it is not known.
  const char* libraryDirectory() const { return moduleDirectory; }

  // One search, handed to the search trace, which runs it.
  class Search {
   public:
    // The search's result: `out` or null.
    char* run() const { return searcher.search(fileName, searchDirs, out); }

   private:
    friend class QZUtilImpl;
    Search(const QZUtilImpl& searcher, const char* fileName, const char* searchDirs, char* out)
        : searcher(searcher), fileName(fileName), searchDirs(searchDirs), out(out) {}

    const QZUtilImpl& searcher;
    const char* fileName;
    const char* searchDirs;
    char* out;
  };
  // Runs `search` and returns its result, with whatever it puts around it.
  using SearchTrace = char* (*)(const Search& search);
  // Installs the trace that every later search runs inside; null restores searching on
  // its own.
  static void setSearchTrace(SearchTrace trace) noexcept;

 private:
  QZUtilImpl();
  ~QZUtilImpl() = default;

  // The search itself.
  char* search(const char* fileName, const char* searchDirs, char* out) const;

  char sharedResult[kResultCapacity];
  // The directory of the library's module file without a trailing separator; empty when
  // the module file cannot be found.
  char moduleDirectory[kModuleDirectoryCapacity];
};

}  // namespace qzutil

#endif  // QZUTIL_UTIL_QZ_UTIL_IMPL_H_
