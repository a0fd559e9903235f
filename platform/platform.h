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

#ifdef _WIN32
#include <intrin.h>
#endif

namespace qzutil {
namespace platform {

// Memory straight from the operating system, apart from the heap: `size` bytes (a power of
// two from 64 KiB up to the system's allocation granularity on Windows) at an address
// that is a multiple of `size`; null when the system gives none. releaseAlignedPages
// gives it back to the system.
void* takeAlignedPages(std::size_t size) noexcept;
void releaseAlignedPages(void* memory, std::size_t size) noexcept;

// Address space for pages, apart from the heap, reserved for the life of the process:
// `size` bytes (a power of two, 64 KiB or more) at a multiple of `size`, one mapping;
// null when the system gives none. Before use, commitPages makes a stretch of it usable
// (false when the system has no memory for it); decommitPages gives a stretch's memory
// back to the system and keeps its addresses for a later commitPages, after which its
// bytes are zero. Both take stretches inside a reservation that start at multiples of
// 64 KiB.
void* reservePages(std::size_t size) noexcept;
bool commitPages(void* memory, std::size_t size) noexcept;
void decommitPages(void* memory, std::size_t size) noexcept;

// A mutex shared by every process that opens the same name. Recursive for the owning
// thread; release by a thread that does not own it has no effect (on Linux it makes no
// system call either; on Windows only the system knows the owner); a mutex whose owner
// died while holding it is taken over by the next waiter.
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
  // Gives up one level of ownership if the calling thread owns the mutex, and says
  // whether it did: false for a thread that does not own it (also for an inert instance).
  bool release() noexcept;
  // Closes the handle early; later calls do nothing.
  void close() noexcept;

  // A count kept with the mutex, shared by every process that opens it: a holder
  // advances it before it renames or removes files that other processes may hold open,
  // and a waiter advances it when it takes the mutex over from an owner
  // that died, who may have been doing so. A holder that finds it moved on since it last
  // looked checks that its files are still the ones their names lead to. Null where the
  // mutex keeps no memory of its own (Windows) or cannot be opened.
  std::atomic<std::uint64_t>* renameCount() noexcept;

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

// Has `prepare` run in the thread that calls fork() before the process is copied, and
// `parent` and `child` after it in the two processes, as pthread_atfork does (handlers
// installed later prepare first and finish last). Does nothing where processes are not
// copied (Windows). False when the handlers could not be installed.
bool atFork(void (*prepare)(), void (*parent)(), void (*child)()) noexcept;

// One pointer of each thread for the library's own per-thread state (the small-object
// allocator's cache), kept by the system apart from the C runtime's thread_local objects,
// so that giving the state back at a thread's exit does not depend on the order in which
// the C runtime destroys those. (mingw-w64's runtime frees a thread's thread_local
// variables from one winpthreads key's destructor before it runs their destructors from
// another's, made later, and winpthreads calls them in the order of the keys: a
// destructor of a thread_local object reads freed memory there.)
// startThreadStates, called once before the others, names the call that gets a thread's
// state, on that thread, when the thread ends with one set: a fiber-local storage
// callback on Windows, a POSIX thread key's destructor elsewhere. From then on the
// thread's state reads as kEndedThreadState, for what the thread's remaining destructors
// still free. Once the library is unloaded the call is made no more. startThreadStates
// and setThreadState return false when the system has no room for them.
constexpr std::uintptr_t kEndedThreadState = 1;
bool startThreadStates(void (*atThreadExit)(void* state)) noexcept;
bool setThreadState(void* state) noexcept;
// The calling thread's state, null until it sets one; read for every object allocated
// or freed, so inline where the platform allows.
#ifdef _WIN32
void* threadState() noexcept;
#else
// C's thread-local storage, as for ThreadWord below: no wrapper call per read.
extern __thread void* currentThreadState;
inline void* threadState() noexcept { return currentThreadState; }
#endif

// Tells the processor that the calling thread spins waiting for another, so that it
// lends the core's resources to it meanwhile (x86's pause, ARM64's yield; nothing on a
// processor without such a hint).
inline void pauseSpinning() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  __asm__ __volatile__("yield");
#endif
}

// A word of each thread's own, zero until the thread sets it, that hot paths read and
// write without a call. On Windows the compiler emulates thread_local with a call of
// about 12 ns per access; this is a slot of the system's thread-local storage, read
// from the thread's environment block in one instruction. Elsewhere it is thread_local.
// Made once, before its first use (a function's static, whatever the order of static
// initialisers), and kept for the life of the process (so that a value destroyed late
// in the process's exit finds it); at most kMostThreadWords of them.
// Thread safety: each thread reads and writes only its own word.
class ThreadWord {
 public:
  ThreadWord() noexcept;
  ThreadWord(const ThreadWord&) = delete;
  ThreadWord& operator=(const ThreadWord&) = delete;

  std::uintptr_t get() const noexcept;
  void set(std::uintptr_t value) noexcept;

 private:
  static constexpr unsigned kMostThreadWords = 8;
#ifdef _WIN32
  // Where the environment block of an x64 thread keeps its first 64 slots (TEB::TlsSlots).
  static constexpr unsigned kSlotsOffset = 0x1480;
  static constexpr unsigned kDirectSlots = 64;
  unsigned slot;  // kDirectSlots or above: none could be had, the word is thread_local
#endif
  unsigned ownIndex;  // in the thread_local words
  static unsigned takeOwnIndex() noexcept;
#ifdef _WIN32
  static thread_local std::uintptr_t ownWords[kMostThreadWords];
#else
  // C's thread-local storage rather than thread_local, whose reads from another file go
  // through a call of a wrapper function first.
  static __thread std::uintptr_t ownWords[kMostThreadWords];
#endif
};

#ifdef _WIN32
inline std::uintptr_t ThreadWord::get() const noexcept {
  if (slot < kDirectSlots) return __readgsqword(kSlotsOffset + slot * sizeof(void*));
  return ownWords[ownIndex];
}
inline void ThreadWord::set(std::uintptr_t value) noexcept {
  if (slot < kDirectSlots) {
    __writegsqword(kSlotsOffset + slot * sizeof(void*), value);
  } else {
    ownWords[ownIndex] = value;
  }
}
#else
inline std::uintptr_t ThreadWord::get() const noexcept { return ownWords[ownIndex]; }
inline void ThreadWord::set(std::uintptr_t value) noexcept { ownWords[ownIndex] = value; }
#endif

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

// Whether some program has the file `path` open for writing, where the system tells
// (Windows, whose share modes refuse a reader that would deny it); false where it does
// not (Linux) and when there is no such file.
bool isOpenForWriting(const char* path) noexcept;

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

// What reading a whole file came to.
enum class FileRead {
  kRead,
  kMissing,           // no file of that name
  kNotRegular,        // a directory, pipe, device or other non-file
  kTooLarge,          // more bytes than the limit
  kPermissionDenied,  // the process may not open it
  kFailed,            // opened, or tried, but not read
};

// Reads the whole regular file `path` into `contents`, and its stamp into `stamp` (may be
// null). Anything but kRead leaves `contents` empty: `path` is anything but a regular
// file (a pipe or device could block the reader or never end), cannot be opened or read,
// or holds more than `limit` bytes. Never waits for a writer. Throws std::bad_alloc when
// the contents do not fit in memory.
FileRead readRegularFile(const char* path, std::size_t limit, std::string& contents,
                         FileStamp* stamp);

// Why opening a file failed, as the system's error code of the calling thread tells it
// at once after the failure.
enum class OpenFailure {
  kDirectoryMissing,  // a directory on the way does not exist
  kIsDirectory,
  kPermissionDenied,
  kOther,
};
// `path` is the file whose opening failed; `text` gets the system's words for kOther.
OpenFailure lastOpenFailure(const char* path, char* text, std::size_t capacity) noexcept;

// Renames the file `from` to `to`, replacing a file of that name, while processes may
// hold either open (they must have opened them with the sharing that AppendFile uses).
bool renameFile(const char* from, const char* to) noexcept;

// Removes the file `path`; false when there is none or it cannot be removed.
bool removeFile(const char* path) noexcept;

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
  std::int64_t epochMillisecond;  // milliseconds since 1970-01-01 00:00:00 UTC
};

// Reads the system's real-time clock. Thread safety: safe.
UtcTime currentUtcTime() noexcept;

// Hands a text to the channel a debugger watches: the debugger's output on Windows,
// standard error elsewhere. Thread safety: safe.
void writeToDebugger(const char* text) noexcept;

// A file opened for reading and appending ("a+"), with no buffer of this process: what a
// log file needs of the system, and nothing of when or how its lines go. Opening and
// writing never wait for a reader: a pipe without one, or whose buffer is full, refuses
// the bytes at once. Other processes may rename and remove the file while it is open (on
// Windows it is opened with FILE_SHARE_DELETE). On Windows every line feed is written as
// CR LF.
// Thread safety: none; one thread at a time uses an instance.
class AppendFile {
 public:
  // The longest path that a file may have, with its terminating zero.
  static constexpr std::size_t kPathCapacity = 2048;

  AppendFile() noexcept = default;
  AppendFile(AppendFile&& other) noexcept;
  AppendFile& operator=(AppendFile&& other) noexcept;
  ~AppendFile();

  // Opens `path`, creating the file when it is missing, in place of the file this object
  // held; false, keeping that file, when it cannot be opened (also a pipe that nobody
  // reads) or the path is too long.
  bool open(const char* path) noexcept;
  bool isOpen() const noexcept { return nativeFile != kNoFile; }
  // Whether the open file is a regular file, whose end can be read and cut.
  bool isRegular() const noexcept { return regular; }
  // The open file's stamp, and the UTC day (days since 1970) of its last change.
  bool readStamp(FileStamp& stamp, std::int64_t& modifiedDay) noexcept;
  // Where the file ends now, from the system; -1 when it cannot be told.
  std::int64_t end() noexcept;
  // Whether the byte at `offset` is a line feed (also when it cannot be read).
  bool isLineFeedAt(std::int64_t offset) noexcept;
  // Writes all of `data` at the end of the file as it is at that moment, whoever
  // appended before; the number of bytes that reached the file (not a buffer).
  std::size_t writeAtEnd(const char* data, std::size_t size) noexcept;
  // Cuts the file back to `offset` bytes, where the system can.
  void cutAt(std::int64_t offset) noexcept;
  // The bytes that `size` bytes of text take in the file (CR LF on Windows).
  static std::uint64_t sizeInFile(const char* data, std::size_t size) noexcept;

 private:
  static constexpr std::intptr_t kNoFile = -1;
  // The platform's part: opens `path` as above and reads whether it is a regular file;
  // kNoFile when it cannot be opened.
  static std::intptr_t openNative(const char* path, bool& isRegularFile) noexcept;
  void closeNative() noexcept;

  std::intptr_t nativeFile = kNoFile;  // a file descriptor or a system handle, per platform
  bool regular = false;
};

// Calls `visit` with the name (without directory) of every entry of `directory` but "."
// and "..", in no particular order; false when the directory cannot be read.
bool forEachDirectoryEntry(const char* directory, void (*visit)(const char* name, void* context),
                           void* context) noexcept;

}  // namespace platform
}  // namespace qzutil

#endif  // QZUTIL_PLATFORM_PLATFORM_H_
