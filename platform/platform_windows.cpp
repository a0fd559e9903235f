// Windows implementation of the platform interface: the real system services.
#include "platform/platform.h"

#include <windows.h>

namespace qzutil {
namespace platform {

NamedMutex::NamedMutex(const char* name) noexcept
    : handle_(CreateMutexA(nullptr, FALSE, name)) {}

NamedMutex::~NamedMutex() { close(); }

void NamedMutex::wait() noexcept {
  if (handle_) WaitForSingleObject(handle_, INFINITE);
}

bool NamedMutex::tryWait() noexcept {
  if (!handle_) return false;
  DWORD result = WaitForSingleObject(handle_, 0);
  return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

void NamedMutex::release() noexcept {
  if (handle_) ReleaseMutex(handle_);
}

void NamedMutex::close() noexcept {
  if (handle_) CloseHandle(handle_);
  handle_ = nullptr;
}

}  // namespace platform
}  // namespace qzutil
