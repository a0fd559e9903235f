// Windows implementation of the platform interface: the real system services.
#include "platform/platform.h"

#include <windows.h>
#include <shlobj.h>
#include <winternl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace qzutil {
namespace platform {

ThreadWord::ThreadWord() noexcept : slot(TlsAlloc()), ownIndex(takeOwnIndex()) {
  static_assert(offsetof(TEB, TlsSlots) == kSlotsOffset &&
                    sizeof(TEB::TlsSlots) / sizeof(void*) == kDirectSlots,
                "the slots read in place are where the system keeps them");
}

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

bool NamedMutex::release() noexcept { return handle && ReleaseMutex(handle); }

void NamedMutex::close() noexcept {
  if (handle) CloseHandle(handle);
  handle = nullptr;
}

std::atomic<std::uint64_t>* NamedMutex::renameCount() noexcept { return nullptr; }

bool atFork(void (*)(), void (*)(), void (*)()) noexcept { return true; }

namespace {

// The state lies in a TLS slot, which lasts as long as the thread; a fiber-local storage
// slot holds it too, for its callback, which Windows calls on the ending thread.
DWORD threadStateIndex = TLS_OUT_OF_INDEXES;
DWORD threadStateExitIndex = FLS_OUT_OF_INDEXES;
void (*threadStateExitCall)(void*) = nullptr;
std::atomic<bool> threadStatesUnloaded{false};

void WINAPI endThreadState(void* state) {
  TlsSetValue(threadStateIndex, reinterpret_cast<void*>(kEndedThreadState));
  if (!threadStatesUnloaded.load(std::memory_order_acquire)) threadStateExitCall(state);
}

// Unloading the library frees the fiber-local slot, whose callback would be gone. FlsFree
// calls the callback for the states of other threads too, on the unloading thread, and at
// the process's exit for threads that were ended holding a lock: the callback then does
// nothing.
struct ThreadStateExitSlot {
  ~ThreadStateExitSlot() {
    if (threadStateExitIndex == FLS_OUT_OF_INDEXES) return;
    threadStatesUnloaded.store(true, std::memory_order_release);
    FlsFree(threadStateExitIndex);
  }
};
ThreadStateExitSlot threadStateExitSlot;

}  // namespace

bool startThreadStates(void (*atThreadExit)(void* state)) noexcept {
  threadStateExitCall = atThreadExit;
  threadStateIndex = TlsAlloc();
  if (threadStateIndex == TLS_OUT_OF_INDEXES) return false;
  threadStateExitIndex = FlsAlloc(endThreadState);
  return threadStateExitIndex != FLS_OUT_OF_INDEXES;
}

void* threadState() noexcept {
  // The first 64 slots lie in the thread's environment block, read in place: TlsGetValue
  // costs a call and clears the thread's last error, which callers may not have read yet.
  // (Through gs, which holds the block's address on x64, as NtCurrentTeb does, whose
  // inline form GCC 12 takes for an access past an array.)
  if (threadStateIndex < 64) {
    void* state;
    std::uintptr_t offset = offsetof(TEB, TlsSlots) + threadStateIndex * sizeof(void*);
    __asm__ volatile("movq %%gs:(%1), %0" : "=r"(state) : "r"(offset));
    return state;
  }
  DWORD lastError = GetLastError();
  void* state = TlsGetValue(threadStateIndex);
  SetLastError(lastError);
  return state;
}

bool setThreadState(void* state) noexcept {
  return TlsSetValue(threadStateIndex, state) && FlsSetValue(threadStateExitIndex, state);
}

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

bool isOpenForWriting(const char* path) noexcept {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return false;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

bool fileStamp(const char* path, FileStamp& stamp) noexcept {
  // No access asked for: the status only, of a directory too.
  Handle file = openShared(path, 0, FILE_FLAG_BACKUP_SEMANTICS);
  return file && stampOf(file.get(), stamp);
}

FileRead readRegularFile(const char* path, std::size_t limit, std::string& contents,
                         FileStamp* stamp) {
  contents.clear();
  // Without backup semantics a directory does not open.
  Handle file = openShared(path, GENERIC_READ, FILE_ATTRIBUTE_NORMAL);
  if (!file) {
    switch (GetLastError()) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
        return FileRead::kMissing;
      case ERROR_ACCESS_DENIED: {
        // A directory is refused as a file that may not be opened.
        const DWORD attributes = GetFileAttributesA(path);
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)
                   ? FileRead::kNotRegular
                   : FileRead::kPermissionDenied;
      }
      default:
        return FileRead::kFailed;
    }
  }
  // A disk file only: a pipe, the console or another device could block or never end.
  FileStamp read;
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return FileRead::kNotRegular;
  if (!stampOf(file.get(), read)) return FileRead::kFailed;
  if (read.size > limit) return FileRead::kTooLarge;
  // What the file has grown by since its size was read is not read: never more than
  // the limit.
  contents.resize(static_cast<std::size_t>(read.size));
  std::size_t filled = 0;
  while (filled < contents.size()) {
    DWORD count = 0;
    DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(contents.size() - filled, 1u << 30));
    if (!ReadFile(file.get(), &contents[filled], wanted, &count, nullptr)) {
      contents.clear();
      return FileRead::kFailed;
    }
    if (count == 0) break;  // it shrank meanwhile
    filled += count;
  }
  contents.resize(filled);
  if (stamp) *stamp = read;
  return FileRead::kRead;
}

OpenFailure lastOpenFailure(const char* path, char* text, std::size_t capacity) noexcept {
  const DWORD error = GetLastError();
  switch (error) {
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return OpenFailure::kDirectoryMissing;
    case ERROR_ACCESS_DENIED: {
      const DWORD attributes = GetFileAttributesA(path);
      return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)
                 ? OpenFailure::kIsDirectory
                 : OpenFailure::kPermissionDenied;
    }
    case ERROR_WRITE_PROTECT:
      return OpenFailure::kPermissionDenied;
    default:
      break;
  }
  if (capacity > 0) std::snprintf(text, capacity, "system error %lu", error);
  return OpenFailure::kOther;
}

bool renameFile(const char* from, const char* to) noexcept {
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
}

bool removeFile(const char* path) noexcept { return DeleteFileA(path) != 0; }

bool forEachDirectoryEntry(const char* directory, void (*visit)(const char* name, void* context),
                           void* context) noexcept {
  char pattern[AppendFile::kPathCapacity + 2];
  const int length = std::snprintf(pattern, sizeof pattern, "%s\\*", directory);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof pattern) return false;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  do {
    if (std::strcmp(found.cFileName, ".") != 0 && std::strcmp(found.cFileName, "..") != 0) {
      visit(found.cFileName, context);
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return true;
}

std::uint32_t tickCount() noexcept { return GetTickCount(); }

void sleepMilliseconds(std::uint32_t milliseconds) noexcept { Sleep(milliseconds); }

}  // namespace platform
}  // namespace qzutil

// ---- Services of the logger ---------------------------------------------------------

namespace qzutil {
namespace platform {

namespace {

// FILETIME counts 100 ns from 1601-01-01.
std::int64_t millisecondsSince1970(const FILETIME& time) {
  constexpr std::int64_t k1601To1970 = 11644473600000;  // milliseconds
  return ticksOf(time) / 10000 - k1601To1970;
}

}  // namespace

UtcTime currentUtcTime() noexcept {
  FILETIME ticks;
  GetSystemTimeAsFileTime(&ticks);
  SYSTEMTIME now;
  FileTimeToSystemTime(&ticks, &now);
  return UtcTime{now.wYear,   now.wMonth,         now.wDay,
                 now.wHour,   now.wMinute,        now.wSecond,
                 now.wMilliseconds, millisecondsSince1970(ticks)};
}

void writeToDebugger(const char* text) noexcept { OutputDebugStringA(text); }

namespace {

HANDLE handleOf(std::intptr_t native) { return reinterpret_cast<HANDLE>(native); }

}  // namespace

// Opened so that other processes may read, write, rename and remove the file meanwhile.
// Lines are written with WriteFile at the end, so none waits in a buffer of this process.
std::intptr_t AppendFile::openNative(const char* path, bool& isRegularFile) noexcept {
  HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return kNoFile;
  isRegularFile = GetFileType(file) == FILE_TYPE_DISK;
  return reinterpret_cast<std::intptr_t>(file);
}

void AppendFile::closeNative() noexcept { CloseHandle(handleOf(nativeFile)); }

bool AppendFile::readStamp(FileStamp& stamp, std::int64_t& modifiedDay) noexcept {
  if (!stampOf(handleOf(nativeFile), stamp)) return false;
  FILETIME modified;
  modified.dwLowDateTime = static_cast<DWORD>(stamp.modified);
  modified.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(stamp.modified) >> 32);
  modifiedDay = millisecondsSince1970(modified) / 86400000;
  return true;
}

std::int64_t AppendFile::end() noexcept {
  LARGE_INTEGER size;
  return GetFileSizeEx(handleOf(nativeFile), &size) ? size.QuadPart : -1;
}

bool AppendFile::isLineFeedAt(std::int64_t offset) noexcept {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  char byte = '\n';
  DWORD count = 0;
  return !ReadFile(handleOf(nativeFile), &byte, 1, &count, &at) || count != 1 || byte == '\n';
}

// Each line feed becomes CR LF, as the C runtime writes text files, in pieces of the
// buffer's size; each piece at the end of the file as it is at that moment.
std::size_t AppendFile::writeAtEnd(const char* data, std::size_t size) noexcept {
  char piece[4096];
  std::size_t taken = 0;
  while (taken < size) {
    std::size_t filled = 0;
    std::size_t next = taken;
    for (; next < size && filled + 2 <= sizeof piece; ++next) {
      if (data[next] == '\n') piece[filled++] = '\r';
      piece[filled++] = data[next];
    }
    OVERLAPPED atEnd{};
    atEnd.Offset = 0xFFFFFFFF;  // both halves all ones: append
    atEnd.OffsetHigh = 0xFFFFFFFF;
    DWORD written = 0;
    if (!WriteFile(handleOf(nativeFile), piece, static_cast<DWORD>(filled), &written, &atEnd) ||
        written != filled) {
      break;
    }
    taken = next;
  }
  return taken;
}

void AppendFile::cutAt(std::int64_t offset) noexcept {
  LARGE_INTEGER at;
  at.QuadPart = offset;
  if (SetFilePointerEx(handleOf(nativeFile), at, nullptr, FILE_BEGIN)) {
    SetEndOfFile(handleOf(nativeFile));
  }
}

std::uint64_t AppendFile::sizeInFile(const char* data, std::size_t size) noexcept {
  std::uint64_t bytes = size;
  for (std::size_t i = 0; i < size; ++i) bytes += data[i] == '\n';
  return bytes;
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

void* reservePages(std::size_t size) noexcept {
  // A reservation cannot be given back in part: twice the size is reserved and the
  // aligned stretch inside it used, the rest staying unused address space.
  void* reserved = VirtualAlloc(nullptr, 2 * size, MEM_RESERVE, PAGE_NOACCESS);
  if (reserved == nullptr) return nullptr;
  auto start = reinterpret_cast<std::uintptr_t>(reserved);
  return reinterpret_cast<void*>((start + size - 1) & ~(static_cast<std::uintptr_t>(size) - 1));
}

bool commitPages(void* memory, std::size_t size) noexcept {
  return VirtualAlloc(memory, size, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

void decommitPages(void* memory, std::size_t size) noexcept {
  VirtualFree(memory, size, MEM_DECOMMIT);
}

}  // namespace platform
}  // namespace qzutil
