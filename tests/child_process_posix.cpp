// Child processes on Linux: the program re-executed from /proc/self/exe, or through the
// emulator that QZUTIL_TEST_LAUNCHER names where the system cannot run the program by
// itself (a build for another processor, under qemu-user).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "child_process.h"

extern char** environ;

namespace qztest {

namespace {

// The program's own file; under an emulator, the emulated program's, not the emulator's.
std::string ownProgram() {
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  return length > 0 && static_cast<size_t>(length) < sizeof path ? std::string(path, length)
                                                                  : std::string();
}

}  // namespace

Child::Child(const std::string& name, const ChildArguments& arguments) : id_(-1) {
  const char* launcher = std::getenv("QZUTIL_TEST_LAUNCHER");
  std::vector<std::string> words;
  if (launcher && *launcher) {
    words = {launcher, ownProgram()};
  } else {
    words = {"/proc/self/exe"};
  }
  words.insert(words.end(), {"--child", name});
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0) {
    id_ = pid;
  }
}

Child::~Child() { wait(); }

namespace {

// Waits for the child `pid` to end; false when it cannot be waited for.
bool reap(pid_t pid, int& status) {
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

int Child::wait() {
  if (id_ < 0) return -1;
  pid_t pid = static_cast<pid_t>(id_);
  id_ = -1;
  int status = 0;
  return reap(pid, status) && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int Child::waitAtMost(unsigned milliseconds) {
  if (id_ < 0) return -1;
  pid_t pid = static_cast<pid_t>(id_);
  for (unsigned waited = 0;; waited += 10) {
    int status = 0;
    pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid) {
      id_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (ended < 0 && errno != EINTR) {
      id_ = -1;
      return -1;
    }
    if (waited >= milliseconds) break;
    usleep(10000);
  }
  kill();
  return kTimedOut;
}

bool Child::kill() {
  if (id_ < 0) return false;
  pid_t pid = static_cast<pid_t>(id_);
  id_ = -1;
  // A child that ended by itself is a zombie until reaped: the signal reaches it, but its
  // status tells that it exited.
  ::kill(pid, SIGKILL);
  int status = 0;
  return reap(pid, status) && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

void dieAbruptly() {
  raise(SIGKILL);
  std::abort();  // not reached
}

void setEnvironment(const char* name, const char* value) { setenv(name, value, 1); }

bool debuggerChannelIsStandardError() { return true; }

const char* fullDevicePath() { return "/dev/full"; }

bool limitFileSize(std::uintmax_t bytes) {
  // A write beyond the limit is to fail with EFBIG rather than end the process.
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

void liftFileSizeLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  signal(SIGXFSZ, SIG_DFL);
}

bool forkedChildEndsWell(int pid) {
  for (int waited = 0; waited < 5000; waited += 5) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    usleep(5000);
  }
  ::kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return false;
}

bool makeFifo(const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; }

IdleFifoReader::IdleFifoReader(const std::string& path)
    : handle_(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}

IdleFifoReader::~IdleFifoReader() {
  if (handle_ >= 0) close(static_cast<int>(handle_));
}

bool makeDirectoryLink(const std::string& link, const std::string& target) {
  return symlink(target.c_str(), link.c_str()) == 0;
}

void removeDirectoryLink(const std::string& link) { unlink(link.c_str()); }

bool createLockObject(const char* systemName, std::size_t size, bool groupMayRead) {
  int fd = shm_open(systemName, O_RDWR | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return false;
  bool made =
      (!groupMayRead || fchmod(fd, 0640) == 0) && ftruncate(fd, static_cast<off_t>(size)) == 0;
  close(fd);
  return made;
}

void removeLockObject(const char* systemName) { shm_unlink(systemName); }

}  // namespace qztest
