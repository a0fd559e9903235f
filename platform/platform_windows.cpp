// Windows implementation of the platform interface: the real system services.
#include "platform/platform.h"

#include <io.h>
#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

namespace qzutil {
namespace platform {

NamedMutex::NamedMutex(const char* name) noexcept : handle(CreateMutexA(nullptr, FALSE, name)) {
  if (!handle) reportUnusableMutex(name);
}

NamedMutex::~NamedMutex() { close(); }

void NamedMutex::wait() noexcept {
  if (handle) WaitForSingleObject(handle, INFINITE);
}

bool NamedMutex::tryWait() noexcept {
  if (!handle) return false;
  DWORD result = WaitForSingleObject(handle, 0);
  return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

void NamedMutex::release() noexcept {
  if (handle) ReleaseMutex(handle);
}

void NamedMutex::close() noexcept {
  if (handle) CloseHandle(handle);
  handle = nullptr;
}

std::atomic<std::uint64_t>* NamedMutex::changeCount() noexcept { return nullptr; }

bool NamedMutex::systemName(const char* name, char* out, std::size_t capacity) noexcept {
  int length = std::snprintf(out, capacity, "%s", name);
  return length >= 0 && static_cast<std::size_t>(length) < capacity;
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

bool createDirectoriesBelow(const char* folder, const char* relativePath) noexcept {
  // The folder itself may be a link: it is the administrator's choice, not a component.
  std::string path(folder);
  std::string_view rest(relativePath);
  while (!rest.empty()) {
    std::size_t end = rest.find('\\');
    std::string_view name = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (name.empty()) continue;
    path.append(1, '\\').append(name);
    if (!CreateDirectoryA(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      return false;
    }
    // Checked after the creation, so that nothing is made below a link. A link put in
    // place between the check and the next creation is not seen: Windows offers no
    // creation relative to an opened directory.
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      return false;
    }
    // Like an existing directory, an existing last component that is not one passes.
    bool last = rest.find_first_not_of('\\') == std::string_view::npos;
    if (!last && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  }
  return true;
}

bool isDirectory(const char* path) noexcept {
  // Unlike the runtime's stat, this also takes a directory named with a trailing backslash.
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

namespace {

std::int64_t ticksOf(const FILETIME& time) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                   time.dwLowDateTime);
}

std::uint64_t joined(DWORD high, DWORD low) {
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

bool stampOf(HANDLE file, FileStamp& stamp) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(file, &information)) return false;
  stamp.device = information.dwVolumeSerialNumber;
  stamp.identity = joined(information.nFileIndexHigh, information.nFileIndexLow);
  stamp.size = joined(information.nFileSizeHigh, information.nFileSizeLow);
  stamp.modified = ticksOf(information.ftLastWriteTime);
  stamp.changed = ticksOf(information.ftCreationTime);
  return true;
}

using Handle = std::unique_ptr<void, BOOL (*)(HANDLE)>;

// Opens the existing `path` without denying others anything.
Handle openShared(const char* path, DWORD access, DWORD flags) {
  HANDLE file = CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, flags, nullptr);
  return Handle(file == INVALID_HANDLE_VALUE ? nullptr : file, CloseHandle);
}

}  // namespace

bool isReadableFile(const char* path) noexcept {
  // Without backup semantics a directory cannot be opened, so it never passes.
  return openShared(path, GENERIC_READ, FILE_ATTRIBUTE_NORMAL) != nullptr;
}

bool fileStamp(const char* path, FileStamp& stamp) noexcept {
  // No access asked for: the status only, of a directory too.
  Handle file = openShared(path, 0, FILE_FLAG_BACKUP_SEMANTICS);
  return file && stampOf(file.get(), stamp);
}

bool readRegularFile(const char* path, std::size_t limit, std::string& contents, FileStamp* stamp) {
  contents.clear();
  // Without backup semantics a directory does not open.
  Handle file = openShared(path, GENERIC_READ, FILE_ATTRIBUTE_NORMAL);
  // A disk file only: a pipe, the console or another device could block or never end.
  FileStamp read;
  if (!file || GetFileType(file.get()) != FILE_TYPE_DISK || !stampOf(file.get(), read) ||
      read.size > limit) {
    return false;
  }
  // What the file has grown by since its size was read is not read: never more than
  // the limit.
  contents.resize(static_cast<std::size_t>(read.size));
  std::size_t filled = 0;
  while (filled < contents.size()) {
    DWORD count = 0;
    DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(contents.size() - filled, 1u << 30));
    if (!ReadFile(file.get(), &contents[filled], wanted, &count, nullptr)) {
      contents.clear();
      return false;
    }
    if (count == 0) break;  // it shrank meanwhile
    filled += count;
  }
  contents.resize(filled);
  if (stamp) *stamp = read;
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
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  AppendFile* file = new (std::nothrow)
      AppendFile(reinterpret_cast<std::intptr_t>(stream), GetFileType(handle) == FILE_TYPE_DISK);
  if (!file) std::fclose(stream);
  return file;
}

AppendFile::~AppendFile() { std::fclose(streamOf(nativeFile)); }

// Seeks to the end first, so that what other processes appended meanwhile is not
// overwritten; after the flush, duplicating the descriptor and closing the duplicate
// makes the runtime hand the data to the system before the caller gives up its lock.
// The runtime asks where the file ends before every write anyway: the change count is
// not needed.
bool AppendFile::append(const char* data, std::size_t size, std::string_view lineEnd,
                        std::atomic<std::uint64_t>*) noexcept {
  std::FILE* stream = streamOf(nativeFile);
  std::fseek(stream, 0, SEEK_END);
  // Where the line starts, to cut back to when it does not fit; -1 for a device.
  long long start = isRegular ? _ftelli64(stream) : -1;
  if (start > 0 && start != lastEnd) {
    std::fseek(stream, -1, SEEK_END);
    int last = std::fgetc(stream);
    std::fseek(stream, 0, SEEK_END);  // a write may follow a read only after a seek
    if (last != EOF && last != '\n' &&
        std::fwrite(lineEnd.data(), 1, lineEnd.size(), stream) == lineEnd.size() &&
        std::fflush(stream) == 0) {
      start = _ftelli64(stream);
    }
  }
  bool written = std::fwrite(data, 1, size, stream) == size;
  // Flushed even after a short write: a flush empties the stream's buffer whether or not
  // the system takes the bytes, so none of this line is left for a later flush or the
  // close to write behind the cut below.
  written = std::fflush(stream) == 0 && written;
  // The runtime writes a line of text in several pieces, of which the first may have
  // fitted: cut off, or the next line would continue it.
  if (!written && start >= 0) _chsize_s(_fileno(stream), start);
  // In text mode a line feed takes two bytes in the file: the size is asked, not summed.
  lastEnd = written && start >= 0 ? _ftelli64(stream) : -1;
  int duplicate = _dup(_fileno(stream));
  if (duplicate >= 0) _close(duplicate);
  return written;
}

void* takeAlignedPages(std::size_t size) noexcept {
  // Windows places every allocation at a multiple of its granularity (64 KiB).
  void* memory = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (memory != nullptr && reinterpret_cast<std::uintptr_t>(memory) % size != 0) {
    VirtualFree(memory, 0, MEM_RELEASE);
    return nullptr;
  }
  return memory;
}

void releaseAlignedPages(void* memory, std::size_t) noexcept { VirtualFree(memory, 0, MEM_RELEASE); }

}  // namespace platform
}  // namespace qzutil
