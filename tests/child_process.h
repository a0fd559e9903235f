// Runs parts of a test program in processes of their own: for state that exists once
// per process (the logging configuration, the logger registry) and for tests that need
// several processes at once. A child is the test program itself, started with
// "--child NAME ARGUMENTS..."; its main hands such a command line to runChildScenario
// instead of the test runner.
#ifndef QZUTIL_TESTS_CHILD_PROCESS_H_
#define QZUTIL_TESTS_CHILD_PROCESS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qztest {

using ChildArguments = std::vector<std::string>;

// A function run in a child; its result becomes the child's exit status.
using ChildScenario = int (*)(const ChildArguments& arguments);

// Makes `scenario` startable under `name`. Returns true, so that it can initialise a
// namespace-scope constant.
bool registerChildScenario(const char* name, ChildScenario scenario);

// Runs the scenario `name` with `arguments` and returns its result; 125 when there is no
// such scenario.
int runChildScenario(const std::string& name, const ChildArguments& arguments);

// A running child process of this test program.
// Thread safety: one object belongs to one thread.
class Child {
 public:
  // Starts the scenario `name` with `arguments` (texts without double quotes).
  Child(const std::string& name, const ChildArguments& arguments);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Waits for the child to end and returns its exit status; -1 when it could not be
  // started or did not end normally. On Windows, a child still running after two minutes
  // is ended and gives -1.
  int wait();

  // The status that waitAtMost returns for a child it had to end.
  static constexpr int kTimedOut = -2;

  // As wait, but a child still running after `milliseconds` is ended as by kill, and
  // the result is kTimedOut: a test of something that might hang fails instead.
  int waitAtMost(unsigned milliseconds);

  // Ends the child at once, as a crash would: it runs no further code of its own and
  // releases nothing itself (SIGKILL on Linux, TerminateProcess on Windows). Then reaps
  // it, like wait. True when the child was still running and this call ended it.
  bool kill();

 private:
  long long id_;  // process id or process handle; -1 when the start failed
};

// Ends the calling process at once, as kill does from outside.
[[noreturn]] void dieAbruptly();

#ifndef _WIN32
// Waits up to five seconds for the child `pid` that this process forked (with fork(),
// not as a Child) to exit with 0; kills it and returns false when it does not.
bool forkedChildEndsWell(int pid);
#endif

// Starts the scenario `name` and waits for it: its exit status.
int runChild(const std::string& name, const ChildArguments& arguments);

// Replaces the variable `name` of this process's environment (and so of its children).
void setEnvironment(const char* name, const char* value);

// Whether the logger's debugger channel is this process's standard error (Linux), rather
// than a debugger's output that no test can read (Windows).
bool debuggerChannelIsStandardError();

// Ways of keeping a file from taking what is written to it, where the platform has them.

// A device that opens for writing but takes no byte, like a full disk: "/dev/full" on
// Linux; null on Windows, which has none.
const char* fullDevicePath();

// Limits the size to which this process may grow a file, so that a write crossing the
// limit is cut short and the following ones fail, as on a disk that fills up. False
// where the platform has no such limit (Windows).
bool limitFileSize(std::uintmax_t bytes);

// Lifts the limit of limitFileSize again.
void liftFileSizeLimit();

// Targets that can block a writer or reader, where the platform has them.

// Makes a FIFO (named pipe) at `path`; false where the platform has none in its file
// system (Windows).
bool makeFifo(const std::string& path);

// Holds the FIFO at `path` open for reading without ever reading, so that what writers
// put into it fills its buffer. Closes it when it goes.
class IdleFifoReader {
 public:
  explicit IdleFifoReader(const std::string& path);
  ~IdleFifoReader();
  IdleFifoReader(const IdleFifoReader&) = delete;
  IdleFifoReader& operator=(const IdleFifoReader&) = delete;
  bool isOpen() const { return handle_ >= 0; }

 private:
  long long handle_;
};

// Makes `link` a symbolic link to the directory `target` (on Windows a reparse point;
// under Wine, which shows Linux symbolic links as such, a Linux symbolic link). False
// when the system or the user's rights do not allow it.
bool makeDirectoryLink(const std::string& link, const std::string& target);

// Removes such a link, not what it leads to.
void removeDirectoryLink(const std::string& link);

// The shared-memory objects behind named mutexes on Linux, as a process that died while
// creating one, or someone else, may leave them.

// Creates the object `systemName` of `size` bytes (not initialised), readable by the
// group too when `groupMayRead`. False where named mutexes are kernel objects
// (Windows) or when it cannot be made.
bool createLockObject(const char* systemName, std::size_t size, bool groupMayRead);

// Removes the object again.
void removeLockObject(const char* systemName);

}  // namespace qztest

#endif  // QZUTIL_TESTS_CHILD_PROCESS_H_
