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
