// Windows implementation of the platform interface: the real system services.
#include "platform/platform.h"

#include <io.h>
#include <windows.h>

#include <cstdio>
#include <new>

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

// ---- Services of the logger ---------------------------------------------------------

namespace qzutil {
namespace platform {

UtcTime currentUtcTime() noexcept {
  SYSTEMTIME now;
  GetSystemTime(&now);
  return UtcTime{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond,
                 now.wMilliseconds};
}

void writeToDebugger(const char* text) noexcept { OutputDebugStringA(text); }

namespace {

std::FILE* streamOf(std::intptr_t native) { return reinterpret_cast<std::FILE*>(native); }

}  // namespace

AppendFile* AppendFile::open(const char* path) noexcept {
  std::FILE* stream = std::fopen(path, "a+");
  if (!stream) return nullptr;
  AppendFile* file = new (std::nothrow) AppendFile(reinterpret_cast<std::intptr_t>(stream));
  if (!file) std::fclose(stream);
  return file;
}

AppendFile::~AppendFile() { std::fclose(streamOf(native_)); }

// Seeks to the end first, so that what other processes appended meanwhile is not
// overwritten; after the flush, duplicating the descriptor and closing the duplicate
// makes the runtime hand the data to the system before the caller gives up its lock.
void AppendFile::append(const char* data, std::size_t size) noexcept {
  std::FILE* stream = streamOf(native_);
  std::fseek(stream, 0, SEEK_END);
  std::fwrite(data, 1, size, stream);
  std::fflush(stream);
  int duplicate = _dup(_fileno(stream));
  if (duplicate >= 0) _close(duplicate);
}

}  // namespace platform
}  // namespace qzutil
