// Windows implementation of the platform interface: the real system services.
#include "platform/platform.h"

#include <io.h>
#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <memory>
#include <new>

namespace qzutil {
namespace platform {

NamedMutex::NamedMutex(const char* name) noexcept
    : handle_(CreateMutexA(nullptr, FALSE, name)) {}

NamedMutex::~NamedMutex() { close(); }

void NamedMutex::wait() noexcept {
  if (handle_) WaitForSingleObject(handle_, INFINITE);
}

bool NamedMutex::tryWait() noexcept {
  if (!handle_) return false;
  DWORD result = WaitForSingleObject(handle_, 0);
  return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

void NamedMutex::release() noexcept {
  if (handle_) ReleaseMutex(handle_);
}

void NamedMutex::close() noexcept {
  if (handle_) CloseHandle(handle_);
  handle_ = nullptr;
}

// ---------------------------------------------------------------------------------------
// Files, directories, modules and time.

const char kPathSeparator[] = "\\";
const char kPathListSeparator = ';';

bool isAbsolutePath(const char* name) noexcept { return name && name[0] && name[1] == ':'; }

namespace {

// The system splits paths at both slashes, whatever separator the library writes.
bool isSystemSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

bool staysInside(const char* path) noexcept {
  if (!path || isAbsolutePath(path) || isSystemSeparator(path[0])) return false;
  const char* component = path;
  while (true) {
    const char* end = component;
    int dots = 0;
    bool onlyDotsAndSpaces = true;
    for (; *end && !isSystemSeparator(*end); ++end) {
      if (*end == '.') {
        ++dots;
      } else if (*end != ' ') {
        onlyDotsAndSpaces = false;
      }
    }
    // The system drops trailing dots and spaces of a name, so ".. " and "..." may also
    // lead upwards.
    if (onlyDotsAndSpaces && dots >= 2) return false;
    if (!*end) return true;
    component = end + 1;
  }
}

bool libraryModuleFile(char* out, std::size_t capacity) noexcept {
  HMODULE module = GetModuleHandleA("QZUtil.dll");
  if (!module || capacity == 0) return false;
  DWORD length = GetModuleFileNameA(module, out, static_cast<DWORD>(capacity));
  // A name that filled the buffer may have been cut.
  return length > 0 && length < capacity;
}

bool moduleFileName(const char* name, char* out, std::size_t capacity) noexcept {
  int length = std::snprintf(out, capacity, "%s.dll", name);
  return length >= 0 && static_cast<std::size_t>(length) < capacity;
}

bool moduleFileVersion(const char* path, int version[3]) noexcept {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(path, &ignored);
  if (size == 0) return false;
  std::unique_ptr<char[]> data(new (std::nothrow) char[size]);
  if (!data || !GetFileVersionInfoA(path, 0, size, data.get())) return false;
  void* block = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(data.get(), "\\", &block, &length) || length < sizeof(VS_FIXEDFILEINFO)) {
    return false;
  }
  const auto* info = static_cast<const VS_FIXEDFILEINFO*>(block);
  version[0] = HIWORD(info->dwFileVersionMS);
  version[1] = LOWORD(info->dwFileVersionMS);
  version[2] = HIWORD(info->dwFileVersionLS);
  return true;
}

bool publicDocumentsFolder(char out[kPublicFolderCapacity]) noexcept {
  static_assert(kPublicFolderCapacity == MAX_PATH, "the shell writes MAX_PATH bytes");
  return SHGetFolderPathA(nullptr, CSIDL_COMMON_DOCUMENTS | CSIDL_FLAG_CREATE, nullptr,
                          SHGFP_TYPE_CURRENT, out) == S_OK;
}

CreateDirectoryResult createDirectory(const char* path) noexcept {
  if (CreateDirectoryA(path, nullptr)) return CreateDirectoryResult::kCreated;
  switch (GetLastError()) {
    case ERROR_ALREADY_EXISTS:
      return CreateDirectoryResult::kAlreadyExists;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILE_NOT_FOUND:
      return CreateDirectoryResult::kParentMissing;
    default:
      return CreateDirectoryResult::kFailed;
  }
}

bool isDirectory(const char* path) noexcept {
  // Unlike the runtime's stat, this also takes a directory named with a trailing backslash.
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool isReadableFile(const char* path) noexcept {
  // Without backup semantics a directory cannot be opened, so it never passes.
  HANDLE file = CreateFileA(path, GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

std::uint32_t tickCount() noexcept { return GetTickCount(); }

void sleepMilliseconds(std::uint32_t milliseconds) noexcept { Sleep(milliseconds); }

}  // namespace platform
}  // namespace qzutil

// ---- Services of the logger ---------------------------------------------------------

namespace qzutil {
namespace platform {

UtcTime currentUtcTime() noexcept {
  SYSTEMTIME now;
  GetSystemTime(&now);
  return UtcTime{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond,
                 now.wMilliseconds};
}

void writeToDebugger(const char* text) noexcept { OutputDebugStringA(text); }

namespace {

std::FILE* streamOf(std::intptr_t native) { return reinterpret_cast<std::FILE*>(native); }

}  // namespace

AppendFile* AppendFile::open(const char* path) noexcept {
  std::FILE* stream = std::fopen(path, "a+");
  if (!stream) return nullptr;
  AppendFile* file = new (std::nothrow) AppendFile(reinterpret_cast<std::intptr_t>(stream));
  if (!file) std::fclose(stream);
  return file;
}

AppendFile::~AppendFile() { std::fclose(streamOf(native_)); }

// Seeks to the end first, so that what other processes appended meanwhile is not
// overwritten; after the flush, duplicating the descriptor and closing the duplicate
// makes the runtime hand the data to the system before the caller gives up its lock.
bool AppendFile::append(const char* data, std::size_t size) noexcept {
  std::FILE* stream = streamOf(native_);
  std::fseek(stream, 0, SEEK_END);
  // Where the line starts, to cut back to when it does not fit; -1 for a device.
  long long start = _ftelli64(stream);
  bool written = std::fwrite(data, 1, size, stream) == size;
  // Flushed even after a short write: a flush empties the stream's buffer whether or not
  // the system takes the bytes, so none of this line is left for a later flush or the
  // close to write behind the cut below.
  written = std::fflush(stream) == 0 && written;
  // The runtime writes a line of text in several pieces, of which the first may have
  // fitted: cut off, or the next line would continue it.
  if (!written && start >= 0) _chsize_s(_fileno(stream), start);
  int duplicate = _dup(_fileno(stream));
  if (duplicate >= 0) _close(duplicate);
  return written;
}

}  // namespace platform
}  // namespace qzutil
