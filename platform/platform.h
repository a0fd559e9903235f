// The narrow interface between the library and the operating system. Each platform
// supplies one implementation file, chosen by the build; nothing else in the library
// includes a system header for these services.
#ifndef QZUTIL_PLATFORM_PLATFORM_H_
#define QZUTIL_PLATFORM_PLATFORM_H_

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

}  // namespace platform
}  // namespace qzutil

#endif  // QZUTIL_PLATFORM_PLATFORM_H_
