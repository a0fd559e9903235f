#include "util/QZUtilImpl.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace qzutil {
namespace {

// Separates the entries of a search list on every platform, unlike PATH.
constexpr char kSearchListSeparator = ';';
constexpr std::string_view kDataDirectory = "datauser";

char* runAlone(const QZUtilImpl::Search& search) { return search.run(); }

std::atomic<QZUtilImpl::SearchTrace> searchTrace{&runAlone};

}  // namespace

void QZUtilImpl::setSearchTrace(SearchTrace trace) noexcept {
  searchTrace.store(trace ? trace : &runAlone, std::memory_order_release);
}

QZUtilImpl& QZUtilImpl::instance() {
  static QZUtilImpl* const shared = new QZUtilImpl;
  return *shared;
}

// Found once, when the instance is made, so that searches on several threads only read it.
QZUtilImpl::QZUtilImpl() {
  char* lastSeparator = nullptr;
  if (platform::libraryModuleFile(moduleDirectory, kModuleDirectoryCapacity)) {
    lastSeparator = std::strrchr(moduleDirectory, platform::kPathSeparator[0]);
  }
  if (lastSeparator) {
    *lastSeparator = '\0';
  } else {
    moduleDirectory[0] = '\0';
  }
}

namespace {

// Composes `pieces` into `out` and tells whether that file can be read.
bool tryCandidate(char* out, std::initializer_list<std::string_view> pieces) {
  std::size_t length = 0;
  for (std::string_view piece : pieces) length += piece.size();
  if (length >= QZUtilImpl::kResultCapacity) return false;
  char* end = out;
  for (std::string_view piece : pieces) end += piece.copy(end, piece.size());
  *end = '\0';
  return platform::isReadableFile(out);
}

// Tries each non-empty entry of `list`, split at `separator`, joined with `fileName`.
bool tryEachEntry(char* out, std::string_view list, char separator, std::string_view fileName) {
  const std::string_view pathSeparator(platform::kPathSeparator);
  while (!list.empty()) {
    std::size_t end = list.find(separator);
    std::string_view entry = list.substr(0, end);
    if (!entry.empty() && tryCandidate(out, {entry, pathSeparator, fileName})) return true;
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace

char* QZUtilImpl::findPathOfFile(const char* fileName, const char* searchDirs) {
  return findPathOfFile(fileName, searchDirs, sharedResult);
}

char* QZUtilImpl::findPathOfFile(const char* fileName, const char* searchDirs, char* out) {
  return searchTrace.load(std::memory_order_acquire)(Search(*this, fileName, searchDirs, out));
}

char* QZUtilImpl::search(const char* fileName, const char* searchDirs, char* out) const {
  if (!fileName || !*fileName) return nullptr;
  // Composing candidates overwrites `out`, so arguments that point into it (the result
  // of an earlier search) are copied out first.
  auto insideOut = [out](const char* text) {
    return text && std::greater_equal<const char*>()(text, out) &&
           std::less<const char*>()(text, out + kResultCapacity);
  };
  std::string ownCopy;
  if (insideOut(fileName) || insideOut(searchDirs)) {
    ownCopy.assign(fileName).append(1, '\0').append(searchDirs ? searchDirs : "");
    fileName = ownCopy.c_str();
    if (searchDirs) searchDirs = fileName + std::strlen(fileName) + 1;
  }
  const std::string_view name(fileName);
  const std::string_view separator(platform::kPathSeparator);
  const std::string_view directory(moduleDirectory);

  if (searchDirs && tryEachEntry(out, searchDirs, kSearchListSeparator, name)) return out;
  if (platform::isAbsolutePath(fileName) && tryCandidate(out, {name})) return out;
  // An unknown module directory is not taken for the root directory.
  if (!directory.empty()) {
    if (tryCandidate(out, {directory, separator, name})) return out;
    if (tryCandidate(out, {directory, separator, kDataDirectory, separator, name})) return out;
  }
  const char* path = std::getenv("PATH");
  if (path && tryEachEntry(out, path, platform::kPathListSeparator, name)) return out;
  return nullptr;
}

}  // namespace qzutil
