// Memory as the operating system sees it, measured in a child process of its own, so that
// every byte a tree takes is counted wherever its library got it (malloc's arenas, its
// mapped blocks, or pages mapped by the library itself). Linux only.
#ifndef QZUTIL_BENCH_RESIDENT_MEMORY_H_
#define QZUTIL_BENCH_RESIDENT_MEMORY_H_

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bench {

// A field of /proc/self/status in bytes: "VmRSS:" (resident now) or "VmHWM:" (the peak).
inline double statusBytes(const char* field) {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  double kilobytes = 0;
  size_t length = std::strlen(field);
  while (std::fgets(line, sizeof line, status)) {
    if (std::strncmp(line, field, length) == 0) kilobytes = std::atof(line + length);
  }
  std::fclose(status);
  return kilobytes * 1024;
}

// Makes the peak resident size start again from the present size.
inline void restartPeak() {
  if (FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", clear);
    std::fclose(clear);
  }
}

// Gives the free memory that malloc holds back to the system, so that memory taken after
// it counts in the resident size whether malloc reuses a freed block or not.
inline void returnFreeHeap() { malloc_trim(0); }

// Runs `measure` (returning std::array<double, N>) in a forked child and returns what it
// returned; exits the benchmark when the child fails.
template <size_t N, class Measure>
std::array<double, N> measureInChild(Measure measure) {
  std::array<double, N> result{};
  int channel[2];
  if (pipe(channel) != 0) std::exit(1);
  pid_t child = fork();
  if (child < 0) std::exit(1);
  if (child == 0) {
    close(channel[0]);
    result = measure();
    ssize_t written = write(channel[1], result.data(), sizeof result);
    _exit(written == static_cast<ssize_t>(sizeof result) ? 0 : 1);
  }
  close(channel[1]);
  ssize_t got = read(channel[0], result.data(), sizeof result);
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (got != static_cast<ssize_t>(sizeof result) || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "a child measuring memory failed\n");
    std::exit(1);
  }
  return result;
}

}  // namespace bench

#endif  // QZUTIL_BENCH_RESIDENT_MEMORY_H_
