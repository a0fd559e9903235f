// Child processes on Windows: the program's own module started with CreateProcessA.
#include <windows.h>

#include <cstdlib>
#include <initializer_list>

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

// No scenario runs this long. Under Wine a process started while the machine is busy
// can stay stuck before its first instruction; waiting for ever would hang the test run
// (the stuck child keeps the test runner's output pipe open), so such a child is ended
// and counts as failed.
constexpr DWORD kLongestChildMilliseconds = 120000;

// Waits for `process` to end and closes its handle: its exit status, or -1 when it cannot
// be waited for or does not end within kLongestChildMilliseconds.
DWORD reap(HANDLE process) {
  DWORD status = static_cast<DWORD>(-1);
  DWORD waited = WaitForSingleObject(process, kLongestChildMilliseconds);
  if (waited == WAIT_TIMEOUT) {
    TerminateProcess(process, static_cast<UINT>(-1));
    WaitForSingleObject(process, 10000);
  } else if (waited != WAIT_OBJECT_0 || !GetExitCodeProcess(process, &status)) {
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

int Child::waitAtMost(unsigned milliseconds) {
  if (id_ < 0) return -1;
  if (WaitForSingleObject(reinterpret_cast<HANDLE>(id_), milliseconds) == WAIT_TIMEOUT) {
    kill();
    return kTimedOut;
  }
  return wait();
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

void dieAbruptly() {
  TerminateProcess(GetCurrentProcess(), kKilledStatus);
  std::abort();  // not reached
}

void setEnvironment(const char* name, const char* value) {
  // The runtime's copy of the environment, which getenv reads, and the system's.
  _putenv_s(name, value);
}

bool debuggerChannelIsStandardError() { return false; }

const char* fullDevicePath() { return nullptr; }

bool limitFileSize(std::uintmax_t) { return false; }

void liftFileSizeLimit() {}

bool makeFifo(const std::string&) { return false; }

IdleFifoReader::IdleFifoReader(const std::string&) : handle_(-1) {}

IdleFifoReader::~IdleFifoReader() {}

namespace {

bool isReparsePoint(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Under Wine: the Linux path of a Windows path, or empty.
std::string linuxPath(const std::string& path) {
  using ToLinux = char* (*)(const WCHAR*);
  // Through the generic function type, which any function pointer may be cast to.
  auto toLinux = reinterpret_cast<ToLinux>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  WCHAR wide[MAX_PATH];
  if (!toLinux || !MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH)) return "";
  char* converted = toLinux(wide);
  if (!converted) return "";
  std::string result(converted);
  HeapFree(GetProcessHeap(), 0, converted);
  return result;
}

// Under Wine, which starts Linux programs too: runs `command` (a program in /bin and its
// options) with the Linux paths of `paths` as further arguments, and waits until `done`
// holds, ten seconds at most: the handle of a Linux program may signal before the
// program has run.
template <typename Done>
bool runOnLinux(std::string command, std::initializer_list<std::string> paths, Done done) {
  for (const std::string& path : paths) {
    std::string converted = linuxPath(path);
    if (converted.empty()) return false;
    command += " \"" + converted + "\"";
  }
  command = "Z:\\bin\\" + command;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  for (int tries = 0; tries < 200; ++tries) {
    if (done()) return true;
    Sleep(50);
  }
  return false;
}

// Under Wine, a Windows program sees a Linux symbolic link as a reparse point but, asked
// to remove it, removes what it leads to: such a link is made and removed from Linux.
bool underWine() { return !linuxPath("C:\\").empty(); }

}  // namespace

bool makeDirectoryLink(const std::string& link, const std::string& target) {
  if (underWine()) return runOnLinux("ln -s", {target, link}, [&] { return isReparsePoint(link); });
  // Unprivileged creation needs developer mode.
  const DWORD kAllowUnprivileged = 0x2;
  return CreateSymbolicLinkA(link.c_str(), target.c_str(),
                             SYMBOLIC_LINK_FLAG_DIRECTORY | kAllowUnprivileged) &&
         isReparsePoint(link);
}

void removeDirectoryLink(const std::string& link) {
  if (underWine()) {
    runOnLinux("rm -f", {link}, [&] { return !isReparsePoint(link); });
  } else {
    RemoveDirectoryA(link.c_str());  // a directory link: the link, not its target
  }
}

bool createLockObject(const char*, std::size_t, bool) { return false; }

void removeLockObject(const char*) {}

}  // namespace qztest
