// Linux implementation of the platform interface, written for what the library needs
// of each Windows service it stands in for.
#include "platform/platform.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace qzutil {
namespace platform {
namespace {

// Shared-memory layout of a named mutex. `state` tells whether the creator has
// finished initialising the mutex.
struct SharedMutex {
  std::atomic<unsigned> state;
  pthread_mutex_t mutex;
};

constexpr unsigned kReady = 0x51A7E;

void pauseBriefly() {
  timespec pause{0, 1000000};
  nanosleep(&pause, nullptr);
}

bool initialise(SharedMutex* shared) {
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) return false;
  bool ok = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED) == 0 &&
            pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
            pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
            pthread_mutex_init(&shared->mutex, &attributes) == 0;
  pthread_mutexattr_destroy(&attributes);
  if (ok) shared->state.store(kReady, std::memory_order_release);
  return ok;
}

// Opens (or creates) the per-user shared object behind `name`; null on failure.
SharedMutex* openShared(const char* name) {
  char path[256];
  std::snprintf(path, sizeof path, "/qzutil-%u-%s", static_cast<unsigned>(geteuid()), name);
  for (char* p = path + 1; *p; ++p) {
    if (*p == '/') *p = '_';
  }
  bool creator = true;
  int fd = shm_open(path, O_RDWR | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
  if (fd < 0 && errno == EEXIST) {
    creator = false;
    fd = shm_open(path, O_RDWR, 0);
  }
  if (fd < 0) return nullptr;
  struct stat status;
  // Only a mutex of our own user, closed to everyone else, is trusted.
  if (fstat(fd, &status) != 0 || status.st_uid != geteuid() ||
      (status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    ::close(fd);
    return nullptr;
  }
  if (creator) {
    fchmod(fd, S_IRUSR | S_IWUSR);
    if (ftruncate(fd, sizeof(SharedMutex)) != 0) {
      ::close(fd);
      shm_unlink(path);
      return nullptr;
    }
  } else {
    // The creator may not have sized the object yet.
    for (int tries = 0; fstat(fd, &status) == 0 &&
                        status.st_size < static_cast<off_t>(sizeof(SharedMutex));
         ++tries) {
      if (tries == 5000) {
        ::close(fd);
        return nullptr;
      }
      pauseBriefly();
    }
  }
  void* mapping = mmap(nullptr, sizeof(SharedMutex), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (mapping == MAP_FAILED) return nullptr;
  auto* shared = static_cast<SharedMutex*>(mapping);
  if (creator) {
    if (!initialise(shared)) {
      munmap(mapping, sizeof(SharedMutex));
      return nullptr;
    }
    return shared;
  }
  for (int tries = 0; shared->state.load(std::memory_order_acquire) != kReady; ++tries) {
    if (tries == 5000) {
      munmap(mapping, sizeof(SharedMutex));
      return nullptr;
    }
    pauseBriefly();
  }
  return shared;
}

}  // namespace

NamedMutex::NamedMutex(const char* name) noexcept : handle_(openShared(name)) {}

NamedMutex::~NamedMutex() { close(); }

void NamedMutex::wait() noexcept {
  if (!handle_) return;
  auto* shared = static_cast<SharedMutex*>(handle_);
  if (pthread_mutex_lock(&shared->mutex) == EOWNERDEAD) {
    // The previous owner died holding it: take it over, as a Windows waiter would.
    pthread_mutex_consistent(&shared->mutex);
  }
}

bool NamedMutex::tryWait() noexcept {
  if (!handle_) return false;
  auto* shared = static_cast<SharedMutex*>(handle_);
  int result = pthread_mutex_trylock(&shared->mutex);
  if (result == EOWNERDEAD) pthread_mutex_consistent(&shared->mutex);
  return result == 0 || result == EOWNERDEAD;
}

void NamedMutex::release() noexcept {
  if (!handle_) return;
  // A thread that does not own the mutex gets EPERM, and nothing changes.
  pthread_mutex_unlock(&static_cast<SharedMutex*>(handle_)->mutex);
}

void NamedMutex::close() noexcept {
  if (handle_) munmap(handle_, sizeof(SharedMutex));
  handle_ = nullptr;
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
  tm fields{};
  gmtime_r(&now.tv_sec, &fields);
  return UtcTime{fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour,
                 fields.tm_min,        fields.tm_sec,     static_cast<int>(now.tv_nsec / 1000000)};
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

void writeToDebugger(const char* text) noexcept { writeFully(STDERR_FILENO, text, std::strlen(text)); }

// "a+" without the C runtime's buffer: a descriptor in append mode, so that every write
// lands at the end of the file as it is at that moment, whoever appended before, and one
// write per line puts the line into the file before append returns.
AppendFile* AppendFile::open(const char* path) noexcept {
  int fd = ::open(path, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  AppendFile* file = new (std::nothrow) AppendFile(fd);
  if (!file) ::close(fd);
  return file;
}

AppendFile::~AppendFile() { ::close(static_cast<int>(native_)); }

bool AppendFile::append(const char* data, std::size_t size) noexcept {
  int fd = static_cast<int>(native_);
  std::size_t written = writeFully(fd, data, size);
  if (written == size) return true;
  if (written > 0) {
    // A disk that filled up or a file size limit cut the write short: the start of the
    // line is cut off again, or the next line would continue it. In append mode the
    // offset lies just behind the bytes written.
    off_t end = lseek(fd, 0, SEEK_CUR);
    if (end >= static_cast<off_t>(written)) ftruncate(fd, end - static_cast<off_t>(written));
  }
  return false;
}

}  // namespace platform
}  // namespace qzutil
