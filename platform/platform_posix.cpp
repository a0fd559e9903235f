// Linux implementation of the platform interface, written for what the library needs
// of each Windows service it stands in for.
#include "platform/platform.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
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
// gives up at the first real error.
void writeFully(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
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

void AppendFile::append(const char* data, std::size_t size) noexcept {
  writeFully(static_cast<int>(native_), data, size);
}

}  // namespace platform
}  // namespace qzutil
