// The C interface from several threads at once: each with values of its own, its own
// last-error text, and logging scopes through one component. Built into thread_tests,
// which the tsan preset runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "qzutil/qzutil_c.h"

namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 200;

// What one thread does kRounds times; returns the first fault it saw, or "".
std::string useOwnValues(int thread, std::atomic<int>& waiting) {
  waiting.fetch_sub(1);
  while (waiting.load() > 0) std::this_thread::yield();
  std::string mine = "thread " + std::to_string(thread);
  for (int round = 0; round < kRounds; ++round) {
    qz_value* map = qz_map();
    qz_value* number = qz_int(thread * kRounds + round);
    qz_set(map, mine.c_str(), number);
    qz_release(number);
    unsigned char bytes[128];
    size_t size = qz_binary_write(map, bytes, sizeof bytes);
    qz_value* back = qz_binary_decode(bytes, size, nullptr);
    char text[64];
    bool same = back != nullptr && qz_equal(back, map) == 1 &&
                qz_text(qz_get(back, mine.c_str()), text, sizeof text) != QZ_ERROR_SIZE &&
                std::stoi(text) == thread * kRounds + round;
    qz_release(back);
    qz_release(map);
    if (!same) return "round " + std::to_string(round) + " came back different";

    qz_set_last_error(mine.c_str());
    qz_log_line("CThreads", "test", mine.c_str(), QZ_LOG_DEBUG, "a line");
    if (qz_last_error() != mine) return "saw the last error '" + std::string(qz_last_error()) + "'";
  }
  return "";
}

TEST(CInterfaceThreads, ValuesLastErrorsAndLoggingOfTheirOwn) {
  std::atomic<int> waiting(kThreads);
  std::vector<std::string> faults(kThreads);
  std::vector<std::thread> threads;
  for (int thread = 0; thread < kThreads; ++thread) {
    threads.emplace_back([&, thread] { faults[thread] = useOwnValues(thread, waiting); });
  }
  for (std::thread& thread : threads) thread.join();
  for (int thread = 0; thread < kThreads; ++thread) EXPECT_EQ(faults[thread], "") << thread;
}

}  // namespace
