// Child processes on Linux: the program re-executed from /proc/self/exe.
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "child_process.h"

extern char** environ;

namespace qztest {

Child::Child(const std::string& name, const ChildArguments& arguments) : id_(-1) {
  std::vector<std::string> words{"/proc/self/exe", "--child", name};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) == 0) {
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

}  // namespace qztest
