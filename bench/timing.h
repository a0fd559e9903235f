// A small timing harness that the Linux and the Windows benchmark programs share, so
// that the DLL under Wine is measured the way the .so is (Google Benchmark does not
// build for mingw-w64 here). Each measurement alternates the operations it compares,
// round by round, so that a slow spell of the machine falls on all of them.
//
// Thread safety: single-threaded; the operations measured may start threads.
#ifndef QZUTIL_BENCH_TIMING_H_
#define QZUTIL_BENCH_TIMING_H_

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace qzbench {

// The name of the target this program was built for, as tables show it.
inline const char* targetName() {
#if defined(_WIN32)
  return "Windows x64 (DLL)";
#elif defined(__aarch64__)
  return "Linux ARM64 (.so)";
#else
  return "Linux x86-64 (.so)";
#endif
}

// The fastest mean time of one call of each of `operations`, in milliseconds. Each
// round runs every operation in turn, as many calls as fill about `roundMilliseconds`
// (counted once, from a first call), and `rounds` rounds are run.
inline std::vector<double> bestMilliseconds(const std::vector<std::function<void()>>& operations,
                                            int rounds = 7, double roundMilliseconds = 60) {
  using Clock = std::chrono::steady_clock;
  auto millisecondsSince = [](Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  };
  std::vector<int> calls;
  for (const auto& operation : operations) {
    Clock::time_point start = Clock::now();
    operation();
    double once = millisecondsSince(start);
    calls.push_back(once >= roundMilliseconds ? 1 : static_cast<int>(roundMilliseconds / (once + 1e-6)) + 1);
  }
  std::vector<double> best(operations.size(), 1e300);
  for (int round = 0; round < rounds; ++round) {
    for (size_t i = 0; i < operations.size(); ++i) {
      Clock::time_point start = Clock::now();
      for (int call = 0; call < calls[i]; ++call) operations[i]();
      double mean = millisecondsSince(start) / calls[i];
      if (mean < best[i]) best[i] = mean;
    }
  }
  return best;
}

// One line of a Markdown table: the cells, then the times and the peer's time divided by
// ours (ours first).
inline void printComparison(const std::string& what, double ours, double peer) {
  std::printf("| %s | %.3f | %.3f | %.2fx |\n", what.c_str(), ours, peer, peer / ours);
  std::fflush(stdout);
}

}  // namespace qzbench

#endif  // QZUTIL_BENCH_TIMING_H_
