// Several threads at once, through the shared library as clients use it: values of
// their own that meet only in the process-wide invalid value and text formatting, and
// loggers whose very first objects are created by many threads at the same instant.
// The logging scenarios run in children, since the configuration happens once per
// process. Built again under ThreadSanitizer (the tsan preset).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "child_process.h"
#include "logging_test_support.h"
#include "qzutil/Anything.h"
#include "qzutil/LogWrapper.h"

namespace {

const char kInvalidText[] = "This is THE invalid Anything()!";

// Lets `count` threads go on only once all of them have arrived.
class StartingLine {
 public:
  explicit StartingLine(int count) : waiting_(count) {}
  void arriveAndWait() {
    waiting_.fetch_sub(1);
    while (waiting_.load() > 0) std::this_thread::yield();
  }

 private:
  std::atomic<int> waiting_;
};

// ---- Values ------------------------------------------------------------------------

#ifdef _WIN32
constexpr int kRounds = 20000;  // every formatting releases a kernel mutex: slow under Wine
#else
constexpr int kRounds = 100000;
#endif

// Each thread reaches past the ends of values of its own, copying what comes back, and
// formats numbers of its own; counts what is not what it should be.
int collideThroughSharedState(int base, StartingLine& start) {
  AnySequence sequence;
  sequence->append(Anything(1));
  AnyMap map;
  map["key"] = Anything(2);
  Anything number(3);
  int wrong = 0;
  start.arriveAndWait();
  for (int i = 0; i < kRounds; ++i) {
    Anything copies[] = {sequence->byIndex(-1), map->byIndex(9), number->byKey("x")};
    for (const Anything& copy : copies) {
      if (std::strcmp(static_cast<const char*>(copy), kInvalidText) != 0) ++wrong;
    }
    char expected[16];
    std::snprintf(expected, sizeof expected, "%d", base + i);
    if (std::strcmp(static_cast<const char*>(Anything(base + i)), expected) != 0) ++wrong;
  }
  return wrong;
}

TEST(ThreadsWithValuesOfTheirOwn, NeverSeeEachOthersTextOrBreakTheInvalidValue) {
  StartingLine start(2);
  int wrong[2] = {};
  std::thread first([&] { wrong[0] = collideThroughSharedState(0, start); });
  std::thread second([&] { wrong[1] = collideThroughSharedState(50000000, start); });
  first.join();
  second.join();
  EXPECT_EQ(wrong[0], 0);
  EXPECT_EQ(wrong[1], 0);
  EXPECT_EQ(&Anything(1)->byIndex(0), &invalidAnything);
  EXPECT_STREQ(static_cast<const char*>(invalidAnything), kInvalidText);
}

// ---- Loggers -------------------------------------------------------------------------

constexpr int kThreads = 8;
constexpr int kLinesPerThread = 600;
const char* const kTags[] = {"WARN", "INFO", "ERROR"};

// Thread i logs as component "T<i>" and, in turns, as the component "Shared", each line
// naming its thread, number and tag; the first objects of the process are made by all
// threads at once. The one argument is the directory of Log.qzi, the only PATH entry.
int firstUseScenario(const qztest::ChildArguments& arguments) {
  qztest::setEnvironment("PATH", arguments.at(0).c_str());
  StartingLine start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &start] {
      const std::string component = "T" + std::to_string(t);
      const std::string module = "m" + std::to_string(t);
      start.arriveAndWait();
      LogWrapper own(component.c_str(), module.c_str(), "run");
      LogWrapper shared("Shared", module.c_str(), "run");
      for (int n = 0; n < kLinesPerThread; ++n) {
        LogWrapper& target = n % 2 == 0 ? own : shared;
        const char* tag = kTags[n % 3];
        const std::string message = "t" + std::to_string(t) + " #" + std::to_string(n) + " " + tag;
        if (n % 3 == 0) target.warn(message.c_str());
        if (n % 3 == 1) target.info(message.c_str());
        if (n % 3 == 2) target.error(message.c_str());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  return 0;
}
const bool firstUseRegistered = qztest::registerChildScenario("first-use", firstUseScenario);

// Checks that `path` holds exactly the lines that the threads in [firstThread,
// lastThread] wrote to it with numbers n where n % 2 == parity: each whole, with its
// own tag and module, once, and in the order its thread wrote them.
void expectLinesOf(const std::string& path, int firstThread, int lastThread, int parity) {
  SCOPED_TRACE(path);
  std::vector<int> next(kThreads, parity);
  int total = 0;
  for (const std::string& line : qztest::readLines(path)) {
    qztest::LogLine parsed;
    ASSERT_TRUE(qztest::parseLogLine(line, parsed)) << line;
    int moduleThread = -1, thread = -1, number = -1;
    char tag[16] = {};
    ASSERT_EQ(std::sscanf(parsed.text.c_str(), "%*[^/]/m%d, run: t%d #%d %15s", &moduleThread,
                          &thread, &number, tag),
              4)
        << line;
    ASSERT_TRUE(thread >= firstThread && thread <= lastThread) << line;
    EXPECT_EQ(moduleThread, thread) << line;
    EXPECT_EQ(parsed.tag, tag) << line;
    EXPECT_EQ(parsed.tag, kTags[number % 3]) << line;
    EXPECT_EQ(number, next[thread]) << line;
    next[thread] = number + 2;
    ++total;
  }
  EXPECT_EQ(total, (lastThread - firstThread + 1) * kLinesPerThread / 2);
}

TEST(ThreadsLogging, FirstObjectsAtOnceLoseNoLineAndMixNone) {
  std::string configuration = "[Shared]\nlogFileName = @shared.log\nlogLevel = 3\n";
  for (int t = 0; t < kThreads; ++t) {
    const std::string name = "T" + std::to_string(t);
    configuration += "[" + name + "]\nlogFileName = @" + name + ".log\nlogLevel = 3\n";
  }
  // Races at the first objects show in some runs only.
  for (int run = 0; run < 4; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    qztest::TempDir scratch;
    std::string content;
    for (char c : configuration) content += c == '@' ? scratch.file("") : std::string(1, c);
    qztest::writeFile(scratch.file("Log.qzi"), content);
    ASSERT_EQ(qztest::Child("first-use", {scratch.path().string()}).waitAtMost(120000), 0);
    for (int t = 0; t < kThreads; ++t) {
      expectLinesOf(scratch.file("T" + std::to_string(t) + ".log"), t, t, 0);
    }
    expectLinesOf(scratch.file("shared.log"), 0, kThreads - 1, 1);
  }
}

// Threads log at once through components of their own, 150 in all, whose first lines
// come while there is no Log.qzi; the main thread then puts it in place (arguments[1]
// holds its text) and the threads go on for 1.5 seconds. The one argument before is the
// directory, the only PATH entry.
constexpr int kLateComponents = 150;

int lateConfigurationScenario(const qztest::ChildArguments& arguments) {
  qztest::setEnvironment("PATH", arguments.at(0).c_str());
  std::atomic<bool> stop{false};
  StartingLine start(kThreads + 1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &start, &stop] {
      start.arriveAndWait();
      for (int n = 0; !stop.load(); ++n) {
        const int component = (n * kThreads + t) % kLateComponents;
        LogWrapper log(("L" + std::to_string(component)).c_str(), "Main", "run");
        log.warn(("t" + std::to_string(t) + " #" + std::to_string(n)).c_str());
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
  }
  start.arriveAndWait();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::string configuration = qztest::readFile(arguments.at(1));
  qztest::writeFile(std::filesystem::path(arguments.at(0)) / "Log.qzi", configuration);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  stop = true;
  for (std::thread& thread : threads) thread.join();
  return 0;
}
const bool lateConfigurationRegistered =
    qztest::registerChildScenario("late-configuration", lateConfigurationScenario);

TEST(ThreadsLogging, ComponentsFirstUsedBeforeLogQziExistsTakeTheirOwnSectionsOnceItDoes) {
  qztest::TempDir scratch;
  std::string configuration;
  for (int c = 0; c < kLateComponents; ++c) {
    const std::string name = "L" + std::to_string(c);
    configuration +=
        "[" + name + "]\nlogFileName = " + scratch.file(name + ".log") + "\nlogLevel = 2\n";
  }
  qztest::writeFile(scratch.file("configuration.txt"), configuration);
  qztest::Child child("late-configuration",
                     {scratch.path().string(), scratch.file("configuration.txt")});
  ASSERT_EQ(child.waitAtMost(120000), 0);
  // Each component wrote its own lines, and only those, into its own file.
  for (int c = 0; c < kLateComponents; ++c) {
    const std::string name = "L" + std::to_string(c);
    std::vector<std::string> lines = qztest::readLines(scratch.file(name + ".log"));
    EXPECT_FALSE(lines.empty()) << name;
    for (const std::string& line : lines) {
      qztest::LogLine parsed;
      ASSERT_TRUE(qztest::parseLogLine(line, parsed)) << line;
      int thread = -1, number = -1;
      const std::string layout = name + "/Main, run: t%d #%d";
      ASSERT_EQ(std::sscanf(parsed.text.c_str(), layout.c_str(), &thread, &number), 2) << line;
      EXPECT_EQ((number * kThreads + thread) % kLateComponents, c) << line;
    }
  }
}

// ---- fork() while other threads log --------------------------------------------------

#ifndef _WIN32
constexpr int kForks = 30;
constexpr int kBusyThreads = 3;
// Far more than the forks take with handlers in place; a bound on the file's size when
// children hang.
constexpr int kBusyLinesAtMost = 200000;

// Threads log through "Busy" without pause while the main thread forks kForks times;
// each forked child logs one line through "Busy" at once. The result is the number of
// children that did not end well; after three the scenario gives up.
int forkWhileLoggingScenario(const qztest::ChildArguments& arguments) {
  qztest::setEnvironment("PATH", arguments.at(0).c_str());
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kBusyThreads; ++t) {
    threads.emplace_back([t, &stop] {
      LogWrapper busy("Busy", ("t" + std::to_string(t)).c_str(), "run");
      for (int n = 0; n < kBusyLinesAtMost && !stop.load(); ++n) {
        busy.warn(std::to_string(n).c_str());
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  int failed = 0;
  for (int i = 0; i < kForks && failed < 3; ++i) {
    pid_t pid = fork();
    if (pid == 0) {
      LogWrapper("Busy", ("child" + std::to_string(i)).c_str(), "run").warn("forked");
      _exit(0);
    }
    if (pid < 0 || !qztest::forkedChildEndsWell(pid)) ++failed;
    std::this_thread::sleep_for(std::chrono::microseconds(300 * (i % 7)));
  }
  stop = true;
  for (std::thread& thread : threads) thread.join();
  return failed;
}
const bool forkWhileLoggingRegistered =
    qztest::registerChildScenario("fork-while-logging", forkWhileLoggingScenario);

TEST(ThreadsLogging, AChildForkedWhileOtherThreadsLogLogsAtOnce) {
  qztest::TempDir scratch;
  qztest::writeFile(scratch.file("Log.qzi"),
                    "[Busy]\nlogFileName = " + scratch.file("busy.log") + "\nlogLevel = 2\n");
  ASSERT_EQ(qztest::runChild("fork-while-logging", {scratch.path().string()}), 0)
      << "children that hung or failed";
  // Each thread's numbers once each and in order, each child's line once, all whole.
  std::vector<int> next(kBusyThreads, 0);
  std::vector<int> childLines(kForks, 0);
  for (const std::string& line : qztest::readLines(scratch.file("busy.log"))) {
    qztest::LogLine parsed;
    ASSERT_TRUE(qztest::parseLogLine(line, parsed)) << line;
    const std::string entry = parsed.tag + " " + parsed.text;
    int thread = -1, number = -1, child = -1;
    char tail = 0;
    if (std::sscanf(entry.c_str(), "WARN Busy/t%d, run: %d%c", &thread, &number, &tail) == 2) {
      ASSERT_TRUE(thread >= 0 && thread < kBusyThreads) << entry;
      ASSERT_EQ(number, next[thread]++) << entry;
    } else {
      ASSERT_EQ(std::sscanf(entry.c_str(), "WARN Busy/child%d, run: forked%c", &child, &tail), 1)
          << entry;
      ASSERT_TRUE(child >= 0 && child < kForks) << entry;
      ++childLines[child];
    }
  }
  EXPECT_EQ(childLines, std::vector<int>(kForks, 1));
  for (int lines : next) EXPECT_GT(lines, 0);
}
#endif


// ---- Changing the configuration file while threads log ---------------------------------

constexpr int kSwitchingThreads = 4;
constexpr int kSwitchingLines = 400;

// Threads log through "Shared" (one object each, kept, and fresh ones) and through
// components of their own first used meanwhile, while the main thread names a.qzi and
// b.qzi in turns with setConfigFile; halfway each thread waits for a few changes, so that
// changes happen while it logs however the threads are scheduled. The one argument is
// the directory of both files.
int switchingScenario(const qztest::ChildArguments& arguments) {
  const std::string directory = arguments.at(0);
  const std::string files[] = {directory + "/a.qzi", directory + "/b.qzi"};
  LogWrapper::setConfigFile(files[0].c_str());
  StartingLine start(kSwitchingThreads + 1);
  std::atomic<int> running{kSwitchingThreads};
  std::atomic<int> changes{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kSwitchingThreads; ++t) {
    threads.emplace_back([t, &start, &running, &changes] {
      const std::string module = "m" + std::to_string(t);
      start.arriveAndWait();
      LogWrapper kept("Shared", module.c_str(), "run");
      for (int n = 0; n < kSwitchingLines; ++n) {
        if (n == kSwitchingLines / 2) {
          const int seen = changes.load();
          while (changes.load() < seen + 3) std::this_thread::yield();
        }
        const std::string message = "t" + std::to_string(t) + " #" + std::to_string(n) + " WARN";
        if (n % 2 == 0) {
          kept.warn(message.c_str());
        } else {
          LogWrapper("Shared", module.c_str(), "run").warnf("%s", message.c_str());
        }
        if (n % 100 == 0) LogWrapper(("Late" + std::to_string(n)).c_str(), "", "").error("");
      }
      running.fetch_sub(1);
    });
  }
  start.arriveAndWait();
  for (int change = 1; running.load() > 0; ++change) {
    LogWrapper::setConfigFile(files[change % 2].c_str());
    changes.store(change);
    std::this_thread::yield();
  }
  for (std::thread& thread : threads) thread.join();
  return 0;
}
const bool switchingRegistered = qztest::registerChildScenario("switching", switchingScenario);

TEST(ThreadsLogging, ChangingTheConfigurationFileLosesNoLineAndMixesNone) {
  qztest::TempDir scratch;
  for (const char* name : {"a", "b"}) {
    qztest::writeFile(scratch.file(std::string(name) + ".qzi"),
                      "[Shared]\nlogFileName = " + scratch.file(std::string(name) + ".log") +
                          "\nlogLevel = 2\n");
  }
  ASSERT_EQ(qztest::Child("switching", {scratch.path().string()}).waitAtMost(120000), 0);
  // Each line once, whole, in one of the two files, in its thread's order there.
  int total = 0;
  for (const char* name : {"a.log", "b.log"}) {
    SCOPED_TRACE(name);
    std::vector<int> last(kSwitchingThreads, -1);
    for (const std::string& line : qztest::readLines(scratch.file(name))) {
      qztest::LogLine parsed;
      ASSERT_TRUE(qztest::parseLogLine(line, parsed)) << line;
      int moduleThread = -1, thread = -1, number = -1;
      ASSERT_EQ(std::sscanf(parsed.text.c_str(), "Shared/m%d, run: t%d #%d WARN", &moduleThread,
                            &thread, &number),
                3)
          << line;
      ASSERT_TRUE(thread >= 0 && thread < kSwitchingThreads && moduleThread == thread) << line;
      EXPECT_GT(number, last[thread]) << line;
      last[thread] = number;
      ++total;
    }
  }
  EXPECT_EQ(total, kSwitchingThreads * kSwitchingLines);
}

}  // namespace
