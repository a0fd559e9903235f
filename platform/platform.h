// The narrow interface between the library and the operating system. Each platform
// supplies one implementation file, chosen by the build; nothing else in the library
// includes a system header for these services.
#ifndef QZUTIL_PLATFORM_PLATFORM_H_
#define QZUTIL_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>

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
  // Failures are not reported: the bytes are dropped.
  void append(const char* data, std::size_t size) noexcept;

 private:
  explicit AppendFile(std::intptr_t native) noexcept : native_(native) {}

  std::intptr_t native_;  // a file descriptor or a runtime stream, per platform
};

}  // namespace platform
}  // namespace qzutil

#endif  // QZUTIL_PLATFORM_PLATFORM_H_
