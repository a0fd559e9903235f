// The narrow interface between the library and the operating system. Each platform
// supplies one implementation file, chosen by the build; nothing else in the library
// includes a system header for these services.
#ifndef QZUTIL_PLATFORM_PLATFORM_H_
#define QZUTIL_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qzutil {
namespace platform {

// A mutex shared by every process that opens the same name. Recursive for the owning
// thread; release by a thread that does not own it has no effect; a mutex whose owner
// died while holding it is taken over by the next waiter. An instance whose creation
// failed is inert: wait and release do nothing.
// Thread safety: one instance may be used from several threads.
class NamedMutex {
 public:
  explicit NamedMutex(const char* name) noexcept;
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  bool isOpen() const noexcept { return handle_ != nullptr; }
  // Waits without time-out.
  void wait() noexcept;
  // Takes the mutex only if that needs no waiting; false when another thread holds it.
  bool tryWait() noexcept;
  // Gives up one level of ownership if the calling thread owns the mutex.
  void release() noexcept;
  // Closes the handle early; later calls do nothing.
  void close() noexcept;

 private:
  void* handle_;
};

// ---------------------------------------------------------------------------------------
// Files, directories, modules and time: what the file search and the QZUtil_ functions
// need. Texts are 8-bit and zero-terminated, paths in the platform's own form.
// Thread safety: every function below may be called from any thread; none keeps state.

// The separator put between a directory and a name ("\\" on Windows, "/" elsewhere).
// One static text: its address never changes.
extern const char kPathSeparator[];

// The separator of the entries of the PATH environment variable.
extern const char kPathListSeparator;

// Whether the search may take `name` as a path of its own: drive-qualified on Windows
// (a colon as second character), starting with "/" elsewhere.
bool isAbsolutePath(const char* name) noexcept;

// Whether `path`, appended to a directory, names something inside that directory: it is
// not absolute and none of its components, split wherever the system splits paths
// (also at "/" on Windows), names a parent directory.
bool staysInside(const char* path) noexcept;

// Writes the full file name of the module that holds the library's code (the loaded
// module named QZUtil.dll on Windows, the shared object found from the address of the
// library's code on Linux) with its terminating zero into `out`. False, leaving no
// usable text in `out`, when the module cannot be found or its name does not fit in
// `capacity` bytes.
bool libraryModuleFile(char* out, std::size_t capacity) noexcept;

// How a module of the given name (without extension) is called on disk:
// "<name>.dll" on Windows, "lib<name>.so" elsewhere. False when it does not fit in
// `capacity` bytes with its terminating zero.
bool moduleFileName(const char* name, char* out, std::size_t capacity) noexcept;

// The major, minor and build numbers of the module file at `path`: from its version
// resource on Windows; on Linux from the name of the real file behind the symbolic
// links ("libqzutil.so.1.2.3" gives 1, 2, 3). False when the file has none.
bool moduleFileVersion(const char* path, int version[3]) noexcept;

// The longest path, with its terminating zero, that the public folder may have.
constexpr std::size_t kPublicFolderCapacity = 260;

// Writes the machine-wide public documents folder, creating it when missing, into
// `out` (kPublicFolderCapacity bytes). Windows: the system's common documents folder;
// Linux: the directory fixed at build time by the CMake cache variable
// QZUTIL_PUBLIC_DIR. False when it cannot be found or created.
bool publicDocumentsFolder(char out[kPublicFolderCapacity]) noexcept;

enum class CreateDirectoryResult {
  kCreated,
  kAlreadyExists,  // a directory or anything else of that name
  kParentMissing,
  kFailed,
};

// Creates the one directory `path`; its parent must exist.
CreateDirectoryResult createDirectory(const char* path) noexcept;

// Whether the file status of `path` can be read and it is a directory.
bool isDirectory(const char* path) noexcept;

// Whether `path` can be opened for reading without denying access to others, as a
// file: a directory never passes.
bool isReadableFile(const char* path) noexcept;

// Milliseconds since the system started, wrapping at 2^32.
std::uint32_t tickCount() noexcept;

// Suspends the calling thread for at least `milliseconds`.
void sleepMilliseconds(std::uint32_t milliseconds) noexcept;

// ---- Services of the logger ---------------------------------------------------------

// A moment in Coordinated Universal Time, to the millisecond. Months and days count
// from 1.
struct UtcTime {
  int year;
  int month;
  int day;
  int hour;
  int minute;
  int second;
  int millisecond;
};

// Reads the system's real-time clock. Thread safety: safe.
UtcTime currentUtcTime() noexcept;

// Hands a text to the channel a debugger watches: the debugger's output on Windows,
// standard error elsewhere. Thread safety: safe.
void writeToDebugger(const char* text) noexcept;

// A file opened for reading and appending ("a+"), to which whole lines are appended.
// Thread safety: none; the logger calls it while it holds its named mutex.
class AppendFile {
 public:
  // Opens `path`, creating the file when it is missing; null when it cannot be opened.
  static AppendFile* open(const char* path) noexcept;
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // Appends `size` bytes at the file's end, whatever other writers appended before,
  // and returns once they have reached the file rather than a buffer of this process.
  // False when they could not all be written (a full disk, a device that refuses
  // them): then the part that was written is cut off the file again, where the file
  // can be cut, and this object keeps none of the bytes for a later call.
  // The caller holds the lock that every appending writer takes, so that cutting back
  // removes nothing of another writer's.
  bool append(const char* data, std::size_t size) noexcept;

 private:
  explicit AppendFile(std::intptr_t native) noexcept : native_(native) {}

  std::intptr_t native_;  // a file descriptor or a runtime stream, per platform
};

}  // namespace platform
}  // namespace qzutil

#endif  // QZUTIL_PLATFORM_PLATFORM_H_
