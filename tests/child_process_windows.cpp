// Child processes on Windows: the program's own module started with CreateProcessA.
#include <windows.h>

#include "child_process.h"

namespace qztest {

Child::Child(const std::string& name, const ChildArguments& arguments) : id_(-1) {
  char self[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
  if (length == 0 || length == sizeof self) return;
  std::string commandLine = std::string("\"") + self + "\" --child \"" + name + "\"";
  for (const std::string& argument : arguments) commandLine += " \"" + argument + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(self, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return;
  }
  CloseHandle(process.hThread);
  id_ = reinterpret_cast<long long>(process.hProcess);
}

Child::~Child() { wait(); }

namespace {

// The exit status that kill gives the child: no scenario returns it.
constexpr UINT kKilledStatus = 0xDEAD;

// Waits for `process` to end and closes its handle: its exit status, or -1 when it cannot
// be waited for.
DWORD reap(HANDLE process) {
  DWORD status = static_cast<DWORD>(-1);
  if (WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(process, &status)) {
    status = static_cast<DWORD>(-1);
  }
  CloseHandle(process);
  return status;
}

}  // namespace

int Child::wait() {
  if (id_ < 0) return -1;
  HANDLE process = reinterpret_cast<HANDLE>(id_);
  id_ = -1;
  return static_cast<int>(reap(process));
}

bool Child::kill() {
  if (id_ < 0) return false;
  HANDLE process = reinterpret_cast<HANDLE>(id_);
  id_ = -1;
  // A process that already ended keeps its own exit status (Wine even reports success
  // for terminating it), so the status tells whether this call ended it.
  TerminateProcess(process, kKilledStatus);
  return reap(process) == kKilledStatus;
}

void setEnvironment(const char* name, const char* value) {
  // The runtime's copy of the environment, which getenv reads, and the system's.
  _putenv_s(name, value);
}

bool debuggerChannelIsStandardError() { return false; }

const char* fullDevicePath() { return nullptr; }

bool limitFileSize(std::uintmax_t) { return false; }

void liftFileSizeLimit() {}

}  // namespace qztest
