// Linux implementation of the platform interface, written for what the library needs
// of each Windows service it stands in for.
#include "platform/platform.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "BuildConfig.h"

namespace qzutil {
namespace platform {
namespace {

// Shared-memory layout of a named mutex. The object's name carries kLayout, so that a
// library with another layout never maps it. Whoever finds the object unsized or not
// ready finishes it while holding the flock() lock on its descriptor, which the kernel
// drops when the holder dies: a creator that dies half-way leaves nothing that blocks.
struct SharedMutex {
  std::atomic<unsigned> state;         // kReady once `mutex` is initialised
  std::atomic<pid_t> owner;            // the thread holding `mutex`, 0 when none
  int depth;                           // the owner's levels of ownership, touched by it only
  std::atomic<std::uint64_t> renames;  // NamedMutex::renameCount
  pthread_mutex_t mutex;
};

constexpr unsigned kReady = 0x51A7E;
constexpr int kLayout = 4;
// The layout is also the processor's (pthread_mutex_t's size and fields): processes of
// another processor on the same machine, an emulated one, open objects of their own.
// x86-64 names carry no tag, so that they stay those of the versions before the tag.
#if defined(__x86_64__)
constexpr char kProcessorTag[] = "";
#else
constexpr char kProcessorTag[] = "-" QZUTIL_PROCESSOR;
#endif
// Finishing takes microseconds; a holder of the creation lock that does not let go
// within this time is stopped or stuck, and the mutex is given up rather than waited for.
constexpr int kCreationLockTries = 200;  // of 1 ms each

void pauseBriefly() {
  timespec pause{0, 1000000};
  nanosleep(&pause, nullptr);
}

// The calling thread's id, kept per thread; a forked child, whose thread has another
// id, forgets its parent's. The default TLS model, as for every thread-local variable of
// the library (values/impl_Anything.h): the library must load with dlopen.
thread_local pid_t cachedThreadId = 0;
[[maybe_unused]] const int forgetThreadIdInChild =
    pthread_atfork(nullptr, nullptr, [] { cachedThreadId = 0; });

pid_t threadId() {
  if (cachedThreadId == 0) cachedThreadId = gettid();
  return cachedThreadId;
}

bool initialise(SharedMutex* shared) {
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) return false;
  bool ok = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED) == 0 &&
            pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
            pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
            pthread_mutex_init(&shared->mutex, &attributes) == 0;
  pthread_mutexattr_destroy(&attributes);
  if (!ok) return false;
  shared->owner.store(0, std::memory_order_relaxed);
  shared->depth = 0;
  shared->renames.store(0, std::memory_order_relaxed);
  shared->state.store(kReady, std::memory_order_release);
  return true;
}

// Only an object of our own user, closed to everyone else, is trusted.
bool isPrivate(const struct stat& status) {
  return status.st_uid == geteuid() && (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

SharedMutex* mapReady(int fd) {
  struct stat status;
  if (fstat(fd, &status) != 0 || !isPrivate(status) ||
      status.st_size < static_cast<off_t>(sizeof(SharedMutex))) {
    return nullptr;
  }
  void* mapping = mmap(nullptr, sizeof(SharedMutex), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (mapping == MAP_FAILED) return nullptr;
  auto* shared = static_cast<SharedMutex*>(mapping);
  if (shared->state.load(std::memory_order_acquire) == kReady) return shared;
  munmap(mapping, sizeof(SharedMutex));
  return nullptr;
}

// Under the creation lock: sizes the object and initialises the mutex unless someone
// already did.
SharedMutex* finish(int fd) {
  struct stat status;
  if (fstat(fd, &status) != 0 || !isPrivate(status)) return nullptr;
  // The creator's umask may have taken rights that this user's processes need.
  if ((status.st_mode & S_IRWXU) != (S_IRUSR | S_IWUSR) && fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
    return nullptr;
  }
  // An object never sized was never made ready either, whatever its bytes say.
  const bool sized = status.st_size >= static_cast<off_t>(sizeof(SharedMutex));
  if (!sized && ftruncate(fd, sizeof(SharedMutex)) != 0) return nullptr;
  void* mapping = mmap(nullptr, sizeof(SharedMutex), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (mapping == MAP_FAILED) return nullptr;
  auto* shared = static_cast<SharedMutex*>(mapping);
  if ((sized && shared->state.load(std::memory_order_acquire) == kReady) || initialise(shared)) {
    return shared;
  }
  munmap(mapping, sizeof(SharedMutex));
  return nullptr;
}

bool takeCreationLock(int fd) {
  for (int tries = 0; tries < kCreationLockTries; ++tries) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    pauseBriefly();
  }
  return false;
}

// Opens, and creates or finishes where needed, the per-user shared object behind
// `name`; null on failure.
SharedMutex* openShared(const char* name) {
  char path[256];
  if (!NamedMutex::systemName(name, path, sizeof path)) return nullptr;
  int fd = shm_open(path, O_RDWR | O_CREAT, S_IRUSR | S_IWUSR);
  if (fd < 0) return nullptr;
  SharedMutex* shared = mapReady(fd);
  if (!shared && takeCreationLock(fd)) {
    shared = finish(fd);
    flock(fd, LOCK_UN);
  }
  ::close(fd);
  return shared;
}

// Makes the calling thread the owner of a mutex it has just locked; `died` when it
// took the mutex over from an owner that died holding it.
void own(SharedMutex* shared, bool died) {
  if (died) {
    pthread_mutex_consistent(&shared->mutex);
    shared->depth = 0;
    // The dead owner may have been renaming files.
    shared->renames.fetch_add(1, std::memory_order_relaxed);
  }
  shared->owner.store(threadId(), std::memory_order_relaxed);
  ++shared->depth;
}

}  // namespace

bool NamedMutex::systemName(const char* name, char* out, std::size_t capacity) noexcept {
  int length = std::snprintf(out, capacity, "/qzutil-%u-v%d%s-%s",
                             static_cast<unsigned>(geteuid()), kLayout, kProcessorTag, name);
  if (length < 0 || static_cast<std::size_t>(length) >= capacity) return false;
  for (char* p = out + 1; *p; ++p) {
    if (*p == '/') *p = '_';
  }
  return true;
}

NamedMutex::NamedMutex(const char* name) noexcept : handle(openShared(name)) {
  if (!handle) reportUnusableMutex(name);
}

NamedMutex::~NamedMutex() { close(); }

void NamedMutex::wait() noexcept {
  if (!handle) return;
  auto* shared = static_cast<SharedMutex*>(handle);
  int result = pthread_mutex_lock(&shared->mutex);
  // The previous owner died holding it: taken over, as a Windows waiter would.
  if (result == 0 || result == EOWNERDEAD) own(shared, result == EOWNERDEAD);
}

bool NamedMutex::tryWait() noexcept {
  if (!handle) return false;
  auto* shared = static_cast<SharedMutex*>(handle);
  int result = pthread_mutex_trylock(&shared->mutex);
  if (result != 0 && result != EOWNERDEAD) return false;
  own(shared, result == EOWNERDEAD);
  return true;
}

ThreadWord::ThreadWord() noexcept : ownIndex(takeOwnIndex()) {}

bool NamedMutex::release() noexcept {
  if (!handle) return false;
  auto* shared = static_cast<SharedMutex*>(handle);
  // Asked of the system, a thread that does not own the mutex would only be refused.
  if (shared->owner.load(std::memory_order_relaxed) != threadId()) return false;
  if (--shared->depth == 0) shared->owner.store(0, std::memory_order_relaxed);
  pthread_mutex_unlock(&shared->mutex);
  return true;
}

void NamedMutex::close() noexcept {
  if (!handle) return;
  // The system hands a mutex whose owner ends to the next waiter through the owner's
  // list of robust mutexes, which points into the shared memory: while a thread of this
  // process owns it, the memory stays mapped, for the life of the process.
  const pid_t owner = static_cast<SharedMutex*>(handle)->owner.load(std::memory_order_relaxed);
  if (owner == 0 || tgkill(getpid(), owner, 0) != 0) munmap(handle, sizeof(SharedMutex));
  handle = nullptr;
}

std::atomic<std::uint64_t>* NamedMutex::renameCount() noexcept {
  return handle ? &static_cast<SharedMutex*>(handle)->renames : nullptr;
}

bool atFork(void (*prepare)(), void (*parent)(), void (*child)()) noexcept {
  return pthread_atfork(prepare, parent, child) == 0;
}

// The default TLS model, as for every thread-local variable of the library: with
// initial-exec, glibc must place them all in static TLS, whose spare room is too small,
// and loading the library with dlopen (Python's ctypes, plug-in hosts) fails.
__thread void* currentThreadState = nullptr;

namespace {

void (*threadStateExitCall)(void*) = nullptr;

// The key's value is the thread's state, so that glibc calls endThreadState when a thread
// that set one ends, after the thread's thread_local objects are destroyed.
struct ThreadStateKey {
  pthread_key_t key{};
  bool made = false;
  // Unloading the library deletes the key, whose destructor would be gone.
  ~ThreadStateKey() {
    if (made) pthread_key_delete(key);
  }
};
ThreadStateKey threadStateKey;

void endThreadState(void* state) {
  currentThreadState = reinterpret_cast<void*>(kEndedThreadState);
  threadStateExitCall(state);
}

}  // namespace

bool startThreadStates(void (*atThreadExit)(void* state)) noexcept {
  threadStateExitCall = atThreadExit;
  threadStateKey.made = pthread_key_create(&threadStateKey.key, endThreadState) == 0;
  return threadStateKey.made;
}

bool setThreadState(void* state) noexcept {
  if (pthread_setspecific(threadStateKey.key, state) != 0) return false;
  currentThreadState = state;
  return true;
}

// ---------------------------------------------------------------------------------------
// Files, directories, modules and time.

const char kPathSeparator[] = "/";
const char kPathListSeparator = ':';

bool isAbsolutePath(const char* name) noexcept { return name && name[0] == '/'; }

bool staysInside(const char* path) noexcept {
  if (!path || isAbsolutePath(path)) return false;
  std::string_view rest(path);
  while (!rest.empty()) {
    std::size_t end = rest.find('/');
    if (rest.substr(0, end) == "..") return false;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return true;
}

namespace {

bool copyText(std::string_view text, char* out, std::size_t capacity) {
  if (text.size() >= capacity) return false;
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return true;
}

std::string_view baseName(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Reads "1", "1.2", "1.2.3" or longer into up to three numbers; missing ones are 0.
bool parseVersion(std::string_view text, int version[3]) {
  int parts[3] = {0, 0, 0};
  int index = 0;
  while (true) {
    std::size_t digits = 0;
    long value = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
      if (digits == 9) return false;  // more than an int holds
      value = value * 10 + (text[digits] - '0');
      ++digits;
    }
    if (digits == 0) return false;
    if (index < 3) parts[index++] = static_cast<int>(value);
    text.remove_prefix(digits);
    if (text.empty()) break;
    if (text[0] != '.') return false;
    text.remove_prefix(1);
  }
  std::memcpy(version, parts, sizeof parts);
  return true;
}

}  // namespace

bool libraryModuleFile(char* out, std::size_t capacity) noexcept {
  Dl_info info;
  // Any function of the library tells which loaded object holds its code.
  if (dladdr(reinterpret_cast<void*>(&libraryModuleFile), &info) == 0 || !info.dli_fname ||
      info.dli_fname[0] == '\0') {
    return false;
  }
  return copyText(info.dli_fname, out, capacity);
}

bool moduleFileName(const char* name, char* out, std::size_t capacity) noexcept {
  int length = std::snprintf(out, capacity, "lib%s.so", name);
  return length >= 0 && static_cast<std::size_t>(length) < capacity;
}

bool moduleFileVersion(const char* path, int version[3]) noexcept {
  char* real = realpath(path, nullptr);
  if (!real) return false;
  // The versioned name the linker gave the file: "<found name>.<numbers>".
  std::string_view found = baseName(path);
  std::string_view actual = baseName(real);
  bool ok = actual.size() > found.size() + 1 && actual.substr(0, found.size()) == found &&
            actual[found.size()] == '.' &&
            parseVersion(actual.substr(found.size() + 1), version);
  std::free(real);
  return ok;
}

bool publicDocumentsFolder(char out[kPublicFolderCapacity]) noexcept {
  static constexpr char kFolder[] = QZUTIL_PUBLIC_DIR;
  static_assert(sizeof kFolder <= kPublicFolderCapacity, "QZUTIL_PUBLIC_DIR is too long");
  static_assert(kFolder[0] == '/', "QZUTIL_PUBLIC_DIR must be absolute");
  char path[sizeof kFolder];
  std::memcpy(path, kFolder, sizeof kFolder);
  // Like the Windows folder it stands for, it is made when missing, here with its parents.
  for (char* slash = std::strchr(path + 1, '/'); slash; slash = std::strchr(slash + 1, '/')) {
    *slash = '\0';
    mkdir(path, 0777);
    *slash = '/';
  }
  mkdir(path, 0777);
  if (!isDirectory(path)) return false;
  std::memcpy(out, path, sizeof path);
  return true;
}

CreateDirectoryResult createDirectory(const char* path) noexcept {
  if (mkdir(path, 0777) == 0) return CreateDirectoryResult::kCreated;
  switch (errno) {
    case EEXIST:
      return CreateDirectoryResult::kAlreadyExists;
    case ENOENT:
      return CreateDirectoryResult::kParentMissing;
    default:
      return CreateDirectoryResult::kFailed;
  }
}

namespace {

// Enters the directory `name` below `parent` without following a symbolic link.
int enterDirectory(int parent, const char* name) {
  return openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

bool createDirectoriesBelow(const char* folder, const char* relativePath) noexcept {
  // The folder itself may be a link: it is the administrator's choice, not a component.
  int directory = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::string_view rest(relativePath);
  char component[NAME_MAX + 1];
  bool ok = directory >= 0;
  while (ok && !rest.empty()) {
    std::size_t end = rest.find('/');
    std::string_view name = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (name.empty()) continue;
    ok = name.size() <= NAME_MAX;
    if (!ok) break;
    component[name.copy(component, name.size())] = '\0';
    ok = mkdirat(directory, component, 0777) == 0 || errno == EEXIST;
    if (!ok) break;
    int below = enterDirectory(directory, component);
    if (below < 0) {
      // Like an existing directory, an existing last component that is not one passes,
      // unless it is a link.
      struct stat status;
      ok = errno == ENOTDIR && rest.find_first_not_of('/') == std::string_view::npos &&
           fstatat(directory, component, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           !S_ISLNK(status.st_mode);
      break;
    }
    ::close(directory);
    directory = below;
  }
  if (directory >= 0) ::close(directory);
  return ok;
}

bool isDirectory(const char* path) noexcept {
  struct stat status;
  return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

bool isReadableFile(const char* path) noexcept {
  // Non-blocking, so that a pipe without a writer cannot hold the caller.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat status;
  bool readable = fstat(fd, &status) == 0 && !S_ISDIR(status.st_mode);
  ::close(fd);
  return readable;
}

bool isOpenForWriting(const char*) noexcept { return false; }

namespace {

FileStamp stampOf(const struct stat& status) {
  FileStamp stamp;
  stamp.device = static_cast<std::uint64_t>(status.st_dev);
  stamp.identity = static_cast<std::uint64_t>(status.st_ino);
  stamp.size = static_cast<std::uint64_t>(status.st_size);
  stamp.modified =
      static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
  stamp.changed =
      static_cast<std::int64_t>(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec;
  return stamp;
}

// Closes a descriptor when it goes.
struct Descriptor {
  explicit Descriptor(int descriptor) : fd(descriptor) {}
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int fd;
};

}  // namespace

bool fileStamp(const char* path, FileStamp& stamp) noexcept {
  struct stat status;
  if (stat(path, &status) != 0) return false;
  stamp = stampOf(status);
  return true;
}

FileRead readRegularFile(const char* path, std::size_t limit, std::string& contents,
                         FileStamp* stamp) {
  contents.clear();
  // Non-blocking, so that opening a pipe does not wait for a writer; fstat then tells
  // what was opened.
  Descriptor file(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return FileRead::kMissing;
    return errno == EACCES || errno == EPERM ? FileRead::kPermissionDenied : FileRead::kFailed;
  }
  struct stat status;
  if (fstat(file.fd, &status) != 0) return FileRead::kFailed;
  if (!S_ISREG(status.st_mode)) return FileRead::kNotRegular;
  if (static_cast<std::uint64_t>(status.st_size) > limit) return FileRead::kTooLarge;
  // What the file has grown by since fstat is not read: never more than the limit.
  contents.resize(static_cast<std::size_t>(status.st_size));
  std::size_t filled = 0;
  while (filled < contents.size()) {
    ssize_t count = ::read(file.fd, &contents[filled], contents.size() - filled);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      contents.clear();
      return FileRead::kFailed;
    }
    if (count == 0) break;  // it shrank meanwhile
    filled += static_cast<std::size_t>(count);
  }
  contents.resize(filled);
  if (stamp) *stamp = stampOf(status);
  return FileRead::kRead;
}

OpenFailure lastOpenFailure(const char*, char* text, std::size_t capacity) noexcept {
  const int error = errno;
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return OpenFailure::kDirectoryMissing;
    case EISDIR:
      return OpenFailure::kIsDirectory;
    case EACCES:
    case EPERM:
    case EROFS:
      return OpenFailure::kPermissionDenied;
    default:
      break;
  }
  if (capacity > 0) std::snprintf(text, capacity, "%s", std::strerror(error));
  return OpenFailure::kOther;
}

bool renameFile(const char* from, const char* to) noexcept { return rename(from, to) == 0; }

bool forEachDirectoryEntry(const char* directory, void (*visit)(const char* name, void* context),
                           void* context) noexcept {
  DIR* entries = opendir(directory);
  if (!entries) return false;
  while (const struct dirent* entry = readdir(entries)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      visit(entry->d_name, context);
    }
  }
  closedir(entries);
  return true;
}

bool removeFile(const char* path) noexcept { return unlink(path) == 0; }

std::uint32_t tickCount() noexcept {
  // Counts time spent suspended too, as the Windows tick count does.
  timespec now;
  clock_gettime(CLOCK_BOOTTIME, &now);
  std::uint64_t milliseconds = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                               static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<std::uint32_t>(milliseconds);
}

void sleepMilliseconds(std::uint32_t milliseconds) noexcept {
  timespec remaining{static_cast<time_t>(milliseconds / 1000),
                     static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

}  // namespace platform
}  // namespace qzutil

// ---- Services of the logger ---------------------------------------------------------

namespace qzutil {
namespace platform {

UtcTime currentUtcTime() noexcept {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // Every log line asks: the calendar fields are worked out once a second per thread.
  thread_local time_t fieldsSecond = -1;
  thread_local tm fields{};
  if (now.tv_sec != fieldsSecond) {
    gmtime_r(&now.tv_sec, &fields);
    fieldsSecond = now.tv_sec;
  }
  const int millisecond = static_cast<int>(now.tv_nsec / 1000000);
  return UtcTime{fields.tm_year + 1900,
                 fields.tm_mon + 1,
                 fields.tm_mday,
                 fields.tm_hour,
                 fields.tm_min,
                 fields.tm_sec,
                 millisecond,
                 static_cast<std::int64_t>(now.tv_sec) * 1000 + millisecond};
}

namespace {

// Writes all of [data, data + size) to `fd`, going on after a partial write or a signal;
// gives up at the first real error. Returns the number of bytes written.
std::size_t writeFully(int fd, const char* data, std::size_t size) {
  std::size_t written = 0;
  while (written < size) {
    ssize_t result = ::write(fd, data + written, size - written);
    if (result < 0) {
      if (errno == EINTR) continue;
      break;
    }
    written += static_cast<std::size_t>(result);
  }
  return written;
}

}  // namespace

void writeToDebugger(const char* text) noexcept {
  writeFully(STDERR_FILENO, text, std::strlen(text));
}

// "a+" without the C runtime's buffer: a descriptor in append mode, so that every write
// lands at the end of the file as it is at that moment, whoever appended before, and one
// write per line puts the line into the file before append returns. Non-blocking, so
// that a pipe refuses what it cannot take at once; a pipe opened for reading too would
// have this process as its reader, so anything but a regular file is opened for writing
// only, and a pipe without reader does not open.
std::intptr_t AppendFile::openNative(const char* path, bool& isRegularFile) noexcept {
  const int flags = O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  int fd = ::open(path, O_RDWR | flags, 0666);
  struct stat status;
  isRegularFile = fd >= 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  if (fd >= 0 && !isRegularFile) {
    ::close(fd);
    fd = ::open(path, O_WRONLY | flags, 0666);
  }
  return fd;
}

void AppendFile::closeNative() noexcept { ::close(static_cast<int>(nativeFile)); }

bool AppendFile::readStamp(FileStamp& stamp, std::int64_t& modifiedDay) noexcept {
  struct stat status;
  if (fstat(static_cast<int>(nativeFile), &status) != 0) return false;
  stamp = stampOf(status);
  modifiedDay = static_cast<std::int64_t>(status.st_mtim.tv_sec) / 86400;
  return true;
}

std::int64_t AppendFile::end() noexcept {
  return static_cast<std::int64_t>(lseek(static_cast<int>(nativeFile), 0, SEEK_END));
}

bool AppendFile::isLineFeedAt(std::int64_t offset) noexcept {
  char byte = '\n';
  return pread(static_cast<int>(nativeFile), &byte, 1, static_cast<off_t>(offset)) != 1 ||
         byte == '\n';
}

std::size_t AppendFile::writeAtEnd(const char* data, std::size_t size) noexcept {
  return writeFully(static_cast<int>(nativeFile), data, size);
}

void AppendFile::cutAt(std::int64_t offset) noexcept {
  if (ftruncate(static_cast<int>(nativeFile), static_cast<off_t>(offset)) != 0) {
    // The line stays cut short; the next writer ends it.
  }
}

std::uint64_t AppendFile::sizeInFile(const char*, std::size_t size) noexcept { return size; }

namespace {

// `size` bytes of anonymous memory at a multiple of `size`: twice the size is mapped, so
// that an aligned stretch lies inside, and the rest goes back at once.
void* mapAligned(std::size_t size, int flags) noexcept {
  void* mapped =
      mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | flags, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  auto start = reinterpret_cast<std::uintptr_t>(mapped);
  std::uintptr_t aligned = (start + size - 1) & ~(static_cast<std::uintptr_t>(size) - 1);
  if (aligned > start) munmap(mapped, aligned - start);
  std::uintptr_t end = start + 2 * size;
  if (end > aligned + size) munmap(reinterpret_cast<void*>(aligned + size), end - aligned - size);
  return reinterpret_cast<void*>(aligned);
}

}  // namespace

void* takeAlignedPages(std::size_t size) noexcept { return mapAligned(size, 0); }

void releaseAlignedPages(void* memory, std::size_t size) noexcept { munmap(memory, size); }

void* reservePages(std::size_t size) noexcept {
  // Anonymous memory is backed as it is first touched, and without MAP_NORESERVE counted
  // against the system's commit limit in full: committing is left to the touch.
  return mapAligned(size, MAP_NORESERVE);
}

bool commitPages(void*, std::size_t) noexcept { return true; }

void decommitPages(void* memory, std::size_t size) noexcept {
  madvise(memory, size, MADV_DONTNEED);
}

}  // namespace platform
}  // namespace qzutil
