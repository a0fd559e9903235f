// The narrow interface between the library and the operating system. Each platform
// supplies one implementation file, chosen by the build; nothing else in the library
// includes a system header for these services.
#ifndef QZUTIL_PLATFORM_PLATFORM_H_
#define QZUTIL_PLATFORM_PLATFORM_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace qzutil {
namespace platform {

// Memory straight from the operating system, apart from the heap: `size` bytes (a power of
// two from 64 KiB up to the system's allocation granularity on Windows) at an address
// that is a multiple of `size`; null when the system gives none. releaseAlignedPages
// gives it back to the system.
void* takeAlignedPages(std::size_t size) noexcept;
void releaseAlignedPages(void* memory, std::size_t size) noexcept;

// A mutex shared by every process that opens the same name. Recursive for the owning
// thread; release by a thread that does not own it has no effect (and makes no system
// call); a mutex whose owner died while holding it is taken over by the next waiter.
// Opening never waits long: a process that died while creating the mutex leaves nothing
// that the next one cannot finish. An instance that cannot be opened is inert (wait and
// release do nothing), and the first such instance of the process says so on standard
// error.
// Thread safety: one instance may be used from several threads.
class NamedMutex {
 public:
  explicit NamedMutex(const char* name) noexcept;
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  bool isOpen() const noexcept { return handle != nullptr; }
  // Waits without time-out.
  void wait() noexcept;
  // Takes the mutex only if that needs no waiting; false when another thread holds it.
  bool tryWait() noexcept;
  // Gives up one level of ownership if the calling thread owns the mutex.
  void release() noexcept;
  // Closes the handle early; later calls do nothing.
  void close() noexcept;

  // A count kept with the mutex, shared by every process that opens it: holders advance
  // it before they change what the mutex guards, and a waiter advances it when it takes
  // the mutex over from an owner that died. If it still has the value a holder saw after
  // its own change, no one has changed anything under the mutex since. Null where the
  // mutex keeps no memory of its own (Windows) or cannot be opened.
  std::atomic<std::uint64_t>* changeCount() noexcept;

  // Writes the name of the system object behind the mutex `name` into `out`: the name
  // itself on Windows; on Linux the shared-memory object, whose name also tells the
  // user and the layout of the object, so that libraries of another layout never share
  // one. False when it does not fit in `capacity` bytes.
  static bool systemName(const char* name, char* out, std::size_t capacity) noexcept;

 private:
  void* handle;
};

// Tells on standard error, once per process, that the named mutex `name` cannot be used
// and that the process goes on without it.
void reportUnusableMutex(const char* name) noexcept;

// Tells the processor that the calling thread spins waiting for another, so that it
// lends the core's resources to it meanwhile.
inline void pauseSpinning() noexcept { __builtin_ia32_pause(); }

// A mutex of this process that, found taken, spins a little before it puts the caller to
// sleep: a holder that only writes a line lets go within microseconds, sooner than a
// sleeping waiter could be woken.
// Thread safety: meant for several threads, as any mutex.
class BriefSpinMutex {
 public:
  void lock() noexcept {
    for (int spins = 0; spins < kSpins; ++spins) {
      if (mutex.try_lock()) return;
      pauseSpinning();
    }
    mutex.lock();
  }
  bool try_lock() noexcept { return mutex.try_lock(); }
  void unlock() noexcept { mutex.unlock(); }

 private:
  static constexpr int kSpins = 200;
  std::mutex mutex;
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

// Creates the components of `relativePath`, split at kPathSeparator (empty ones
// skipped), one below the other inside the existing directory `folder`, keeping those
// that exist. Never follows a symbolic link (on Windows, any reparse point) at a
// component: a component that is one fails the call, and nothing is created below it.
// False as well when a component other than the last exists as something other than a
// directory or cannot be created (those made so far stay).
bool createDirectoriesBelow(const char* folder, const char* relativePath) noexcept;

// Whether `path` can be opened for reading without denying access to others, as a
// file: a directory never passes.
bool isReadableFile(const char* path) noexcept;

// What tells one version of a file from the next: where it lives, its size and the
// times of its last changes.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t identity = 0;
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  std::int64_t changed = 0;

  bool operator==(const FileStamp& other) const noexcept {
    return device == other.device && identity == other.identity && size == other.size &&
           modified == other.modified && changed == other.changed;
  }
  bool operator!=(const FileStamp& other) const noexcept { return !(*this == other); }
};

// The stamp of the file `path`; false when its status cannot be read.
bool fileStamp(const char* path, FileStamp& stamp) noexcept;

// Reads the whole regular file `path` into `contents`, and its stamp into `stamp` (may be
// null). False, with `contents` empty, when `path` is anything but a regular file (a
// pipe or device could block the reader or never end), cannot be opened or read, or
// holds more than `limit` bytes. Never waits for a writer. Throws std::bad_alloc when
// the contents do not fit in memory.
bool readRegularFile(const char* path, std::size_t limit, std::string& contents, FileStamp* stamp);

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
// Opening and writing never wait for a reader: a pipe without one, or whose buffer is
// full, refuses the bytes at once.
// Thread safety: none; the logger calls it while it holds its named mutex.
class AppendFile {
 public:
  // Opens `path`, creating the file when it is missing; null when it cannot be opened
  // (also a pipe that nobody reads).
  static AppendFile* open(const char* path) noexcept;
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // Appends `size` bytes at the file's end, whatever other writers appended before,
  // and returns once they have reached the file rather than a buffer of this process.
  // False when they could not all be written (a full disk, a device that refuses
  // them): then the part that was written is cut off the file again, where the file
  // can be cut, and this object keeps none of the bytes for a later call.
  //
  // A writer that died in the middle of a line, or another program, may have left a
  // regular file ending inside a line. So when the file may have changed since this
  // object's last append, and is not the size that append left it at, its last byte is
  // read first; if that is not a line feed, `lineEnd` (a text ending in one) is appended
  // before the data, which then start a line of their own. The file may have changed
  // when `changes` (the change count of the lock, advanced here) moved on since this
  // object's last append, or always when it is null; a program that appends without
  // taking the lock is seen only then.
  //
  // The caller holds the lock that every appending writer takes, so that cutting back
  // removes nothing of another writer's and no one appends between the look at the end
  // and the write.
  bool append(const char* data, std::size_t size, std::string_view lineEnd,
              std::atomic<std::uint64_t>* changes) noexcept;

 private:
  AppendFile(std::intptr_t native, bool regular) noexcept
      : nativeFile(native), isRegular(regular) {}

  std::intptr_t nativeFile;      // a file descriptor or a runtime stream, per platform
  bool isRegular;                // a regular file, whose end can be read and cut
  std::int64_t lastEnd = -1;     // the size the last append left the file at; -1: unknown
  std::uint64_t lastChange = 0;  // the change count after the last append
};

}  // namespace platform
}  // namespace qzutil

#endif  // QZUTIL_PLATFORM_PLATFORM_H_
