#include "util/QZUtilImpl.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "platform/platform.h"
#include "qzutil/LogWrapper.h"

namespace {

namespace platform = qzutil::platform;

// Separates the entries of a search list on every platform, unlike PATH.
constexpr char kSearchListSeparator = ';';
constexpr std::string_view kDataDirectory = "datauser";

}  // namespace

QZUtilImpl& QZUtilImpl::instance() {
  static QZUtilImpl* const shared = new QZUtilImpl;
  return *shared;
}

char* QZUtilImpl::findPathOfFile(const char* fileName, const char* searchDirs) {
  LogWrapper trace("Util", "", "QZUtilImpl::findPathOfFile");
  if (!fileName || !*fileName) return nullptr;
  // Composing candidates overwrites the result buffer, so arguments that point into it
  // (the result of an earlier search) are copied out first.
  auto insideResult = [this](const char* text) {
    return text && std::greater_equal<const char*>()(text, result_) &&
           std::less<const char*>()(text, result_ + kResultCapacity);
  };
  std::string ownCopy;
  if (insideResult(fileName) || insideResult(searchDirs)) {
    ownCopy.assign(fileName).append(1, '\0').append(searchDirs ? searchDirs : "");
    fileName = ownCopy.c_str();
    if (searchDirs) searchDirs = fileName + std::strlen(fileName) + 1;
  }
  const std::string_view name(fileName);
  const std::string_view separator(platform::kPathSeparator);

  if (searchDirs && tryEachEntry(searchDirs, kSearchListSeparator, name)) return result_;
  const std::string_view directory = moduleDirectory();
  if (platform::isAbsolutePath(fileName) && tryCandidate({name})) return result_;
  // An unknown module directory is not taken for the root directory.
  if (!directory.empty()) {
    if (tryCandidate({directory, separator, name})) return result_;
    if (tryCandidate({directory, separator, kDataDirectory, separator, name})) return result_;
  }
  const char* path = std::getenv("PATH");
  if (path && tryEachEntry(path, platform::kPathListSeparator, name)) return result_;
  return nullptr;
}

std::string_view QZUtilImpl::moduleDirectory() {
  if (!moduleDirectoryKnown_) {
    moduleDirectoryKnown_ = true;
    char* lastSeparator = nullptr;
    if (platform::libraryModuleFile(moduleDirectory_, kModuleDirectoryCapacity)) {
      lastSeparator = std::strrchr(moduleDirectory_, platform::kPathSeparator[0]);
    }
    if (lastSeparator) {
      *lastSeparator = '\0';
    } else {
      moduleDirectory_[0] = '\0';
    }
  }
  return moduleDirectory_;
}

bool QZUtilImpl::tryCandidate(std::initializer_list<std::string_view> pieces) {
  std::size_t length = 0;
  for (std::string_view piece : pieces) length += piece.size();
  if (length >= kResultCapacity) return false;
  char* end = result_;
  for (std::string_view piece : pieces) end += piece.copy(end, piece.size());
  *end = '\0';
  return platform::isReadableFile(result_);
}

bool QZUtilImpl::tryEachEntry(std::string_view list, char separator,
                              std::string_view fileName) {
  const std::string_view pathSeparator(platform::kPathSeparator);
  while (!list.empty()) {
    std::size_t end = list.find(separator);
    std::string_view entry = list.substr(0, end);
    if (!entry.empty() && tryCandidate({entry, pathSeparator, fileName})) return true;
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return false;
}
