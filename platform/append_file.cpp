// The part of AppendFile that every platform shares; the system calls are in the
// platform files.
#include <cstring>

#include "platform/platform.h"

namespace qzutil {
namespace platform {

AppendFile::AppendFile(AppendFile&& other) noexcept
    : nativeFile(other.nativeFile), regular(other.regular) {
  other.nativeFile = kNoFile;
}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
  if (this != &other) {
    if (isOpen()) closeNative();
    nativeFile = other.nativeFile;
    regular = other.regular;
    other.nativeFile = kNoFile;
  }
  return *this;
}

AppendFile::~AppendFile() {
  if (isOpen()) closeNative();
}

bool AppendFile::open(const char* path) noexcept {
  if (!path || std::strlen(path) >= kPathCapacity) return false;
  bool isRegularFile = false;
  const std::intptr_t native = openNative(path, isRegularFile);
  if (native == kNoFile) return false;
  if (isOpen()) closeNative();
  nativeFile = native;
  regular = isRegularFile;
  return true;
}

}  // namespace platform
}  // namespace qzutil
