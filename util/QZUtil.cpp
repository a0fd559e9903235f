// The exported QZUtil_ functions: thin layers over the file search, the ini reader and
// the platform interface.
#include "qzutil/QZUtil.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "util/IniFile.h"
#include "util/QZUtilImpl.h"

namespace qzutil {
namespace {

using platform::CreateDirectoryResult;

constexpr std::size_t kModuleFileNameCapacity = 2048;
constexpr std::size_t kVersionTextCapacity = 18;  // "65535.65535.65535" and its zero

// An existing entry counts as success only when it is a directory, so a plain file of the same
// name makes the caller fail.
bool createdOrIsDirectory(const char* path, CreateDirectoryResult result) {
  return result == CreateDirectoryResult::kCreated ||
         (result == CreateDirectoryResult::kAlreadyExists && platform::isDirectory(path));
}

}  // namespace
}  // namespace qzutil

namespace platform = qzutil::platform;
using platform::CreateDirectoryResult;
using qzutil::createdOrIsDirectory;
using qzutil::IniFile;
using qzutil::kModuleFileNameCapacity;
using qzutil::kVersionTextCapacity;
using qzutil::QZUtilImpl;

char* QZUtil_findPathOfFile(const char* fileName, const char* searchDirs) {
  return QZUtilImpl::instance().findPathOfFile(fileName, searchDirs);
}

char* QZUtil_getIniFileValue(const char* section, const char* key, const char* defaultValue,
                             char* buffer, int bufferSize, const char* iniFileName) {
  // A null buffer or a size of zero or less is returned untouched, with nothing written.
  if (!buffer || bufferSize <= 0) return buffer;
  const auto capacity = static_cast<std::size_t>(bufferSize);
  // The found path lives in the search's shared result buffer, so it is handed to getValue at
  // once, before another search on this thread can overwrite it.
  const char* path = QZUtilImpl::instance().findPathOfFile(iniFileName, nullptr);
  if (path) {
    IniFile::instance().getValue(path, section, key, defaultValue, buffer, capacity);
    return buffer;
  }
  // As strncpy fills it, but with room kept for the terminating zero.
  std::size_t length = defaultValue ? std::strlen(defaultValue) : 0;
  // For a default of "abcdef" and a bufferSize of 4, length becomes 3: "abc" is copied and bytes 3
  // onwards are zeroed.
  if (length >= capacity) length = capacity - 1;
  std::memcpy(buffer, defaultValue ? defaultValue : "", length);
  std::memset(buffer + length, 0, capacity - length);
  return buffer;
}

int QZUtil_getIniFileIntValue(const char* section, const char* key, int defaultValue,
                              const char* iniFileName) {
  const char* path = QZUtilImpl::instance().findPathOfFile(iniFileName, nullptr);
  if (!path) return defaultValue;
  // The value starts at the default, so the default is returned if getIntValue leaves the value
  // unchanged.
  int value = defaultValue;
  IniFile::instance().getIntValue(path, section, key, defaultValue, &value);
  return value;
}

bool QZUtil_fileExists(const char* path) { return path && platform::isReadableFile(path); }

bool QZUtil_pathExists(const char* path) { return path && platform::isDirectory(path); }

bool QZUtil_makePath(const char* path) {
  if (!path) return false;
  // The path is cut at separators by writing zeros into a copy: upwards while parents
  // are missing, then back down, creating each level.
  std::string text(path);
  // Worked example: for "a/b/c" where only "a" exists, the first loop cuts the text to "a/b\0c"
  // and creates "a/b". The second loop then restores the separator and creates "a/b/c".
  const char separator = platform::kPathSeparator[0];
  std::size_t end = text.size();
  while (true) {
    CreateDirectoryResult result = platform::createDirectory(text.c_str());
    if (result != CreateDirectoryResult::kParentMissing) {
      if (!createdOrIsDirectory(text.c_str(), result)) return false;
      break;
    }
    // When end is 0, a separator stood at index 0 and nothing is left above it; the guard also
    // keeps end - 1 from wrapping around.
    std::size_t parentEnd = end == 0 ? std::string::npos : text.rfind(separator, end - 1);
    // No separator is left, so the topmost level itself cannot be created and the whole call
    // fails.
    if (parentEnd == std::string::npos) return false;
    text[parentEnd] = '\0';
    end = parentEnd;
  }
  while (end != text.size()) {
    text[end] = separator;
    // This finds the next zero written by the first loop; npos means the next level is the full
    // path.
    end = text.find('\0', end + 1);
    if (end == std::string::npos) end = text.size();
    if (!createdOrIsDirectory(text.c_str(), platform::createDirectory(text.c_str()))) {
      return false;
    }
  }
  return true;
}

int QZUtil_createDirectoryUnderPublicUser(const char* relativePath) {
  // Checked first: finding the folder may already create it.
  if (!platform::staysInside(relativePath)) return -1;
  char folder[platform::kPublicFolderCapacity];
  if (!platform::publicDocumentsFolder(folder)) return -1;
  // Every user of the machine may plant links in the folder: none is followed.
  return platform::createDirectoriesBelow(folder, relativePath) ? 0 : -1;
}

int QZUtil_getPublicUserDirectory(char* buffer) {
  if (!buffer) return -1;
  // On failure the buffer is emptied, so the caller sees an empty text rather than what it held
  // before.
  if (!platform::publicDocumentsFolder(buffer)) {
    buffer[0] = '\0';
    return -1;
  }
  return 0;
}

int QZUtil_getDLLVersion(const char* moduleName, char* versionText) {
  // The result is 0 in every case; only the text ("n/a") tells that the version could not be
  // found.
  if (!versionText) return 0;
  char fileName[kModuleFileNameCapacity];
  const char* path = nullptr;
  if (moduleName &&
      platform::moduleFileName(moduleName, fileName, kModuleFileNameCapacity)) {
    // The module's file name is searched like any other file, and the result lands in the shared
    // result buffer.
    path = QZUtilImpl::instance().findPathOfFile(fileName, nullptr);
  }
  int version[3];
  if (path && platform::moduleFileVersion(path, version)) {
    // snprintf stops at kVersionTextCapacity bytes, so versionText must hold at least that many.
    std::snprintf(versionText, kVersionTextCapacity, "%d.%d.%d", version[0], version[1],
                  version[2]);
  } else {
    std::snprintf(versionText, kVersionTextCapacity, "%s", "n/a");
  }
  return 0;
}

uint32_t QZUtil_getTickCount(void) { return platform::tickCount(); }

void QZUtil_sleep(uint32_t milliseconds) { platform::sleepMilliseconds(milliseconds); }

const char* QZUtil_getPathSeparator(void) { return platform::kPathSeparator; }

void QZUtil_exit(int status) { std::exit(status); }
