// The logger core seen from inside: level filtering, line layout, files, modes, export
// records and their scrambling, the registry, and several processes on one file, one of
// them killed while it holds the lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "TestFiles.h"
#include "child_process.h"
#include "logging/Logger.h"
#include "logging_test_support.h"

namespace {

namespace fs = std::filesystem;
using qztest::LogLine;
using qztest::readLines;

const char kMessageFormat[] = "%s/%s, %s: %s\n";

// A logger of its own (not from the registry) writing into a scratch directory.
class LoggerTest : public testing::Test {
 protected:
  std::string file(const char* name) const { return scratch.file(name); }

  // Writes one line per level, each naming its own level in its message.
  static void writeEveryLevel(qzutil::ILogger& target) {
    target.error(kMessageFormat, 4, "App", "Main", "run", "ERROR");
    target.warn(kMessageFormat, 4, "App", "Main", "run", "WARN");
    target.info(kMessageFormat, 4, "App", "Main", "run", "INFO");
    target.debug(kMessageFormat, 4, "App", "Main", "run", "DEBUG");
    target.debugall(kMessageFormat, 4, "App", "Main", "run", "DEBUGALL");
  }

  // The tags of the well-formed lines of `path`; a malformed line fails the test.
  std::vector<std::string> tagsIn(const std::string& path) const {
    std::vector<std::string> tags;
    for (const std::string& line : readLines(path)) {
      LogLine parsed;
      EXPECT_TRUE(qztest::parseLogLine(line, parsed)) << line;
      EXPECT_EQ(parsed.text, "App/Main, run: " + parsed.tag);
      tags.push_back(parsed.tag);
    }
    return tags;
  }

  qztest::TempDir scratch;
  qzutil::Logger logger;
};

TEST_F(LoggerTest, EachLevelLetsThroughTheLevelsBelowIt) {
  struct {
    int level;
    std::vector<std::string> logTags;
    std::vector<std::string> errorTags;
    bool exports;
  } cases[] = {
      {-1, {}, {}, false},
      {0, {}, {}, false},
      {1, {}, {"ERROR"}, false},
      {2, {"WARN"}, {"ERROR"}, false},
      {3, {"WARN", "INFO"}, {"ERROR"}, false},
      {4, {"WARN", "INFO", "DEBUG"}, {"ERROR"}, false},
      {5, {"WARN", "INFO", "DEBUG", "DEBUGALL"}, {"ERROR"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level));
    std::string prefix = "level" + std::to_string(c.level + 1);
    qzutil::Logger leveled;
    leveled.setLogFileName(file((prefix + ".log").c_str()).c_str());
    leveled.setErrorFileName(file((prefix + ".err").c_str()).c_str());
    leveled.setExportFileName(file((prefix + ".exp").c_str()).c_str());
    leveled.setExportScrambled(false);
    leveled.setLevel(c.level);
    writeEveryLevel(leveled);
    int32_t value = 1;
    leveled.dataexport("values\n", &value, 1);

    // A file without lines is never opened, so never created.
    EXPECT_EQ(qztest::fileExists(file((prefix + ".log").c_str())), !c.logTags.empty());
    EXPECT_EQ(qztest::fileExists(file((prefix + ".err").c_str())), !c.errorTags.empty());
    EXPECT_EQ(tagsIn(file((prefix + ".log").c_str())), c.logTags);
    EXPECT_EQ(tagsIn(file((prefix + ".err").c_str())), c.errorTags);
    EXPECT_EQ(qztest::fileExists(file((prefix + ".exp").c_str())), c.exports);
  }
}

TEST_F(LoggerTest, LineHasTagUtcTimeStampAndText) {
  logger.setLogFileName(file("app.log").c_str());
  logger.setLevel(5);
  // The system clock itself: time() may read a coarser clock that lags behind it by
  // milliseconds, and so a second behind the stamp.
  auto now = [] {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count());
  };
  long long before = now();
  logger.warn(kMessageFormat, 4, "App", "Main", "run", "disk almost full");
  long long after = now();

  std::string content = qztest::readFile(file("app.log"));
  ASSERT_FALSE(content.empty());
  EXPECT_EQ(content.back(), '\n');
  std::vector<std::string> lines = readLines(file("app.log"));
  ASSERT_EQ(lines.size(), 1u);
  LogLine parsed;
  ASSERT_TRUE(qztest::parseLogLine(lines[0], parsed)) << lines[0];
  EXPECT_EQ(parsed.tag, "WARN");
  EXPECT_EQ(parsed.text, "App/Main, run: disk almost full");
  // Read as UTC, day first, the stamp falls within the call.
  long long stamp = qztest::secondsSinceEpoch(parsed);
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after);
}

TEST_F(LoggerTest, ErrorsGoToTheErrorFileAndShareTheLogFileWhenNamedAlike) {
  logger.setLevel(5);
  logger.setLogFileName(file("app.log").c_str());
  logger.setErrorFileName(file("app.err").c_str());
  writeEveryLevel(logger);
  EXPECT_EQ(tagsIn(file("app.err")), std::vector<std::string>{"ERROR"});
  EXPECT_EQ(tagsIn(file("app.log")),
            (std::vector<std::string>{"WARN", "INFO", "DEBUG", "DEBUGALL"}));

  qzutil::Logger shared;
  shared.setLevel(5);
  shared.setLogFileName(file("one.log").c_str());
  shared.setErrorFileName(file("one.log").c_str());
  writeEveryLevel(shared);
  EXPECT_EQ(tagsIn(file("one.log")),
            (std::vector<std::string>{"ERROR", "WARN", "INFO", "DEBUG", "DEBUGALL"}));
}

TEST_F(LoggerTest, RenamedFilesTakeTheFollowingLines) {
  logger.setLevel(5);
  logger.setLogFileName(file("first.log").c_str());
  logger.setErrorFileName(file("first.log").c_str());
  logger.warn(kMessageFormat, 4, "App", "Main", "run", "WARN");
  logger.error(kMessageFormat, 4, "App", "Main", "run", "ERROR");
  logger.setLogFileName(file("second.log").c_str());
  logger.setErrorFileName(file("second.err").c_str());
  logger.warn(kMessageFormat, 4, "App", "Main", "run", "WARN");
  logger.error(kMessageFormat, 4, "App", "Main", "run", "ERROR");
  logger.setErrorFileName(nullptr);
  logger.error(kMessageFormat, 4, "App", "Main", "run", "ERROR");
  EXPECT_EQ(logger.getErrorFileName(), std::string());

  EXPECT_EQ(tagsIn(file("first.log")), (std::vector<std::string>{"WARN", "ERROR"}));
  EXPECT_EQ(tagsIn(file("second.log")), std::vector<std::string>{"WARN"});
  EXPECT_EQ(tagsIn(file("second.err")), std::vector<std::string>{"ERROR"});
}

// Something that keeps the file `path`, in a directory that does not exist yet, from
// taking lines until it is cleared away.
struct Obstacle {
  const char* name;
  // Puts the obstacle in place; false where the platform has no such thing.
  bool (*raise)(const fs::path& path);
  void (*clear)(const fs::path& path);
};

const Obstacle kObstacles[] = {
    {"missing directory", [](const fs::path&) { return true; },
     [](const fs::path& path) { fs::create_directory(path.parent_path()); }},
    // The file opens but takes no byte; cleared, the name leads to a new file.
    {"full device",
     [](const fs::path& path) {
       if (!qztest::fullDevicePath()) return false;
       fs::create_directory(path.parent_path());
       fs::create_symlink(qztest::fullDevicePath(), path);
       return true;
     },
     [](const fs::path& path) { fs::remove(path); }},
    // Every line fits only in part, and the part must not stay.
    {"file size limit",
     [](const fs::path& path) {
       fs::create_directory(path.parent_path());
       return qztest::limitFileSize(10);
     },
     [](const fs::path&) { qztest::liftFileSizeLimit(); }},
};

TEST_F(LoggerTest, AFileThatCannotTakeLinesDropsThemAndIsTriedAgainAtTheNextLine) {
  for (const Obstacle& obstacle : kObstacles) {
    SCOPED_TRACE(obstacle.name);
    fs::path path = scratch.path() / obstacle.name / "app.log";
    qzutil::Logger blocked;
    blocked.setLevel(5);
    // Error lines share the stream of the log lines.
    blocked.setLogFileName(path.string().c_str());
    blocked.setErrorFileName(path.string().c_str());
    if (!obstacle.raise(path)) continue;  // not on this platform
    for (int i = 0; i < 3; ++i) {
      blocked.warn(kMessageFormat, 4, "App", "Main", "dropped", "WARN");
      blocked.error(kMessageFormat, 4, "App", "Main", "dropped", "ERROR");
    }
    obstacle.clear(path);
    blocked.warn(kMessageFormat, 4, "App", "Main", "run", "WARN");
    blocked.error(kMessageFormat, 4, "App", "Main", "run", "ERROR");
    // The first lines after the obstacle went, whole, and nothing of the dropped ones.
    EXPECT_EQ(tagsIn(path.string()), (std::vector<std::string>{"WARN", "ERROR"}));
  }
}

TEST_F(LoggerTest, TextsAreWrittenAsTheyStand) {
  logger.setLogFileName(file("app.log").c_str());
  logger.setLevel(5);
  // A message is an argument: its "%" are not interpreted, here or in the line.
  logger.warn(kMessageFormat, 4, "App", "Main", "run", "100% sure, %s %d %n");
  // A count other than 2, 3 or 4 writes the format itself.
  for (int count : {0, 1, 5}) logger.warn("50%% of %s\n", count, "ignored");
  std::vector<std::string> lines = readLines(file("app.log"));
  ASSERT_EQ(lines.size(), 4u);
  LogLine parsed;
  ASSERT_TRUE(qztest::parseLogLine(lines[0], parsed));
  EXPECT_EQ(parsed.text, "App/Main, run: 100% sure, %s %d %n");
  for (int i = 1; i < 4; ++i) {
    ASSERT_TRUE(qztest::parseLogLine(lines[i], parsed));
    EXPECT_EQ(parsed.text, "50%% of %s");
  }
}

TEST_F(LoggerTest, OverlongMessagesAreCutAndStillEndTheLine) {
  logger.setLogFileName(file("app.log").c_str());
  logger.setLevel(5);
  std::string longMessage(5000, 'x');
  logger.warn(kMessageFormat, 4, "App", "Main", "run", longMessage.c_str());
  logger.warn(kMessageFormat, 4, "App", "Main", "run", "next");
  std::string content = qztest::readFile(file("app.log"));
  std::vector<std::string> lines = readLines(file("app.log"));
  ASSERT_EQ(lines.size(), 2u);
  LogLine parsed;
  ASSERT_TRUE(qztest::parseLogLine(lines[0], parsed));
  // The line fills the buffer: 2047 characters, the last of them its line feed.
  EXPECT_EQ(lines[0].size() + 1, static_cast<std::size_t>(qzutil::BaseLogger::kTextCapacity - 1));
  EXPECT_EQ(parsed.text, "App/Main, run: " + std::string(parsed.text.size() - 15, 'x'));
  ASSERT_TRUE(qztest::parseLogLine(lines[1], parsed));
  EXPECT_EQ(parsed.text, "App/Main, run: next");
}

// Captures what the logger writes to standard output or standard error while `write`
// runs.
template <typename Write>
std::string capturedStdout(Write write) {
  testing::internal::CaptureStdout();
  write();
  return testing::internal::GetCapturedStdout();
}

TEST_F(LoggerTest, ConsoleModeFollowsEveryEntryWithAnEmptyLine) {
  logger.setLogFileName(file("app.log").c_str());
  logger.setErrorFileName(file("app.err").c_str());
  logger.setExportFileName(file("app.exp").c_str());
  logger.setLevel(5);
  logger.setMode(qzutil::BaseLogger::kConsoleMode);
  double values[] = {1.5, -2};
  std::string output = capturedStdout([&] {
    logger.warn(kMessageFormat, 4, "App", "Main", "run", "first");
    logger.error(kMessageFormat, 4, "App", "Main", "run", "second");
    logger.dataexport("App/Main, run: values\n", values, 2);
  });
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = output.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(output.substr(start, end - start));
  }
  ASSERT_EQ(lines.size(), 6u) << output;
  const char* expected[][2] = {{"WARN", "App/Main, run: first"},
                               {"ERROR", "App/Main, run: second"},
                               {"EXPORT", "App/Main, run: values"}};
  for (int i = 0; i < 3; ++i) {
    LogLine parsed;
    ASSERT_TRUE(qztest::parseLogLine(lines[2 * i], parsed)) << lines[2 * i];
    EXPECT_EQ(parsed.tag, expected[i][0]);
    EXPECT_EQ(parsed.text, expected[i][1]);  // export headers are not scrambled here
    EXPECT_EQ(lines[2 * i + 1], "");
  }
  // The files are still opened, and stay empty; the values went nowhere.
  for (const char* name : {"app.log", "app.err", "app.exp"}) {
    EXPECT_TRUE(qztest::fileExists(file(name))) << name;
    EXPECT_EQ(qztest::readFile(file(name)), "") << name;
  }
}

TEST_F(LoggerTest, DebuggerAndUnknownModesWriteNoFile) {
  for (int mode : {static_cast<int>(qzutil::BaseLogger::kDebuggerMode), 7}) {
    qzutil::Logger quiet;
    std::string path = file(("mode" + std::to_string(mode) + ".log").c_str());
    quiet.setLogFileName(path.c_str());
    quiet.setLevel(5);
    quiet.setMode(mode);
    testing::internal::CaptureStderr();
    quiet.warn(kMessageFormat, 4, "App", "Main", "run", "not in the file");
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(qztest::fileExists(path));
    EXPECT_EQ(qztest::readFile(path), "");
  }
}

// ---- Export records ----------------------------------------------------------------

// Undoes the scrambling of the lines of one record, the key starting at 0.
std::vector<std::string> unscrambled(std::vector<std::string> record) {
  int key = 0;
  for (std::string& line : record) {
    for (char& character : line) {
      int code = static_cast<unsigned char>(character);
      if (code < 38 || code > 126) continue;
      key = (key + 10) % 89;
      code -= key;
      if (code < 38) code += 89;
      character = static_cast<char>(code);
    }
  }
  return record;
}

class ExportTest : public LoggerTest {
 protected:
  ExportTest() {
    logger.setLevel(5);
    logger.setExportFileName(file("data.exp").c_str());
  }

  // The record expected for the header "App/Main, run: values" and the value lines.
  static void expectRecord(const std::vector<std::string>& lines, std::size_t first,
                           const std::vector<std::string>& values) {
    ASSERT_GE(lines.size(), first + values.size() + 2);
    LogLine header;
    ASSERT_TRUE(qztest::parseLogLine(lines[first], header)) << lines[first];
    EXPECT_EQ(header.tag, "EXPORT");
    EXPECT_EQ(header.text, "App/Main, run: values");
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(lines[first + 1 + i], values[i]);
    EXPECT_EQ(lines[first + 1 + values.size()], "");
  }
};

TEST_F(ExportTest, PlainRecordsOfEachValueType) {
  logger.setExportScrambled(false);
  const double doubles[] = {1.5, -2};
  const float floats[] = {0.25f};
  const int32_t integers[] = {7, -40517, 0};
  logger.dataexport("App/Main, run: values\n", doubles, 2);
  logger.dataexport("App/Main, run: values\n", floats, 1);
  logger.dataexport("App/Main, run: values\n", integers, 3);
  logger.dataexport("App/Main, run: values\n", doubles, 0);
  logger.dataexport("App/Main, run: values\n", doubles, -3);
  std::vector<std::string> lines = readLines(file("data.exp"));
  ASSERT_EQ(lines.size(), 4u + 3u + 5u + 2u + 2u);
  expectRecord(lines, 0, {"1.500000e+00", "-2.000000e+00"});
  expectRecord(lines, 4, {"2.500000e-01"});
  expectRecord(lines, 7, {"7", "-40517", "0"});
  expectRecord(lines, 12, {});
  expectRecord(lines, 14, {});
}

TEST_F(ExportTest, ScrambledRecordsRestartTheKeyAtEachHeader) {
  const double doubles[] = {1.5, -2};
  logger.dataexport("App/Main, run: values\n", doubles, 2);
  logger.dataexport("App/Main, run: values\n", doubles, 2);
  std::vector<std::string> lines = readLines(file("data.exp"));
  ASSERT_EQ(lines.size(), 8u);
  for (std::size_t first : {0u, 4u}) {
    SCOPED_TRACE("record at line " + std::to_string(first));
    EXPECT_EQ(lines[first].substr(0, 6), "Olnw+7");
    EXPECT_EQ(lines[first][6], ' ');  // blanks are not rotated
    std::vector<std::string> record(lines.begin() + first, lines.begin() + first + 4);
    EXPECT_NE(record[1], "1.500000e+00");
    expectRecord(unscrambled(record), 0, {"1.500000e+00", "-2.000000e+00"});
  }
}

TEST_F(ExportTest, NeedsLevelFiveAndAFileName) {
  const int32_t value = 1;
  logger.setLevel(4);
  logger.dataexport("App/Main, run: values\n", &value, 1);
  EXPECT_FALSE(qztest::fileExists(file("data.exp")));
  logger.setLevel(5);
  logger.setExportFileName("");
  logger.dataexport("App/Main, run: values\n", &value, 1);
  EXPECT_FALSE(qztest::fileExists(file("data.exp")));
}

// ---- The registry, in a process of its own ------------------------------------------

constexpr int kRegistryNames = 150;

int registryScenario(const qztest::ChildArguments&) {
  std::set<qzutil::ILogger*> distinct;
  for (int i = 0; i < kRegistryNames; ++i) {
    distinct.insert(qzutil::getLogger(("name" + std::to_string(i)).c_str()));
  }
  bool ok = distinct.size() == kRegistryNames && distinct.count(nullptr) == 0;
  // Found again, each name leads to its own logger.
  for (int i = 0; i < kRegistryNames; ++i) {
    ok = ok && distinct.count(qzutil::getLogger(("name" + std::to_string(i)).c_str())) == 1;
  }
  return ok ? 0 : 1;
}
const bool registryScenarioRegistered =
    qztest::registerChildScenario("registry", registryScenario);

int longNamesScenario(const qztest::ChildArguments&) {
  std::string base(254, 'n');
  qzutil::ILogger* first = qzutil::getLogger((base + "first").c_str());
  bool ok = qzutil::getLogger((base + "second").c_str()) == first && qzutil::getLogger(base.c_str()) == first &&
            qzutil::getLogger((base.substr(1) + "m").c_str()) != first &&
            qzutil::getLogger("short") != first && qzutil::getLogger("short") == qzutil::getLogger("short");
  return ok ? 0 : 1;
}
const bool longNamesScenarioRegistered =
    qztest::registerChildScenario("long-names", longNamesScenario);

TEST(LoggerRegistry, EveryNameGetsALoggerOfItsOwnHoweverManyThereAre) {
  EXPECT_EQ(qztest::runChild("registry", {}), 0);
}

TEST(LoggerRegistry, NamesAreToldApartByTheirFirst254Characters) {
  EXPECT_EQ(qztest::runChild("long-names", {}), 0);
}

// ---- Several processes appending to one file ----------------------------------------

// The registry's logger `name`, writing every level to the file `path`.
qzutil::ILogger* loggerWritingTo(const char* name, const std::string& path) {
  qzutil::ILogger* logger = qzutil::getLogger(name);
  logger->setLogFileName(path.c_str());
  logger->setLevel(5);
  return logger;
}

constexpr int kWriters = 4;
constexpr int kLinesPerWriter = 2000;

// Writes arguments[2] lines "Writer/<arguments[1]>, line: <number>" into arguments[0].
int writerScenario(const qztest::ChildArguments& arguments) {
  if (arguments.size() != 3) return 2;
  qzutil::ILogger* writer = loggerWritingTo("Writer", arguments[0]);
  int lines = std::stoi(arguments[2]);
  for (int i = 0; i < lines; ++i) {
    writer->warn(kMessageFormat, 4, "Writer", arguments[1].c_str(), "line",
                 std::to_string(i).c_str());
  }
  return 0;
}
const bool writerScenarioRegistered = qztest::registerChildScenario("writer", writerScenario);

TEST(LoggerProcesses, LinesFromSeveralProcessesStayWhole) {
  qztest::TempDir scratch;
  std::string path = scratch.file("shared.log");
  {
    std::vector<std::unique_ptr<qztest::Child>> writers;
    for (int i = 0; i < kWriters; ++i) {
      writers.emplace_back(
          new qztest::Child("writer", {path, std::to_string(i), std::to_string(kLinesPerWriter)}));
    }
    for (auto& writer : writers) EXPECT_EQ(writer->wait(), 0);
  }
  std::vector<std::string> lines = readLines(path);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kWriters * kLinesPerWriter));
  // Each writer's lines are all there, whole, in the order it wrote them.
  int next[kWriters] = {};
  for (const std::string& line : lines) {
    LogLine parsed;
    ASSERT_TRUE(qztest::parseLogLine(line, parsed)) << line;
    int writer = -1, number = -1;
    char tail = 0;
    ASSERT_EQ(std::sscanf(parsed.text.c_str(), "Writer/%d, line: %d%c", &writer, &number, &tail), 2)
        << line;
    ASSERT_TRUE(writer >= 0 && writer < kWriters) << line;
    EXPECT_EQ(number, next[writer]++) << line;
  }
}

// ---- A process killed while it holds the lock ---------------------------------------

constexpr int kLinesAroundTheKill = 40;

// "<who>/<where>, line: <number>" for the numbers below kLinesAroundTheKill: the texts of
// the lines that a scenario below writes with kMessageFormat.
std::vector<std::string> numberedTexts(const std::string& who, const std::string& where) {
  std::vector<std::string> texts;
  for (int i = 0; i < kLinesAroundTheKill; ++i) {
    texts.push_back(who + "/" + where + ", line: " + std::to_string(i));
  }
  return texts;
}

// Logs kLinesAroundTheKill lines into arguments[0], then takes "MeinMutex" as a logger
// does around a line, creates the file arguments[1] to tell that it holds it, and waits
// to be killed.
int lockHolderScenario(const qztest::ChildArguments& arguments) {
  if (arguments.size() != 2) return 2;
  qzutil::ILogger* holder = loggerWritingTo("Holder", arguments[0]);
  for (int i = 0; i < kLinesAroundTheKill; ++i) {
    holder->warn(kMessageFormat, 4, "Holder", "before", "line", std::to_string(i).c_str());
  }
  qzutil::platform::NamedMutex lock("MeinMutex");
  if (!lock.isOpen()) return 3;
  lock.wait();
  qztest::writeFile(arguments[1], "");
  // The parent kills it long before; the bound only keeps a child whose parent failed
  // from outliving the test run.
  for (int second = 0; second < 600; ++second) qzutil::platform::sleepMilliseconds(1000);
  return 4;
}
const bool lockHolderScenarioRegistered =
    qztest::registerChildScenario("lock-holder", lockHolderScenario);

// Waits until the file `path` exists: the other side of a child's handshake. False after
// two minutes, which only a child that failed needs (a busy machine may take seconds to
// start a process under Wine).
bool awaitFile(const std::string& path) {
  for (int tries = 0; tries < 2400; ++tries) {
    if (qztest::fileExists(path)) return true;
    qzutil::platform::sleepMilliseconds(50);
  }
  return false;
}

TEST(LoggerProcesses, AProcessKilledWhileHoldingTheLockStopsNoOtherWriter) {
  qztest::TempDir scratch;
  std::string path = scratch.file("shared.log");
  std::string marker = scratch.file("holding");
  qztest::Child holder("lock-holder", {path, marker});
  qzutil::platform::NamedMutex lock("MeinMutex");
  bool childHoldsLock = awaitFile(marker) && !lock.tryWait();
  lock.release();  // had tryWait taken the lock after all; no effect otherwise
  // Killed in any case, so that no child outlives the test.
  bool killed = holder.kill();
  ASSERT_TRUE(childHoldsLock);
  ASSERT_TRUE(killed) << "the child ended before it was killed";

  // This process takes the abandoned lock over, and a process started afterwards finds
  // it free.
  qzutil::Logger survivor;
  survivor.setLogFileName(path.c_str());
  survivor.setLevel(5);
  for (int i = 0; i < kLinesAroundTheKill; ++i) {
    survivor.warn(kMessageFormat, 4, "Survivor", "after", "line", std::to_string(i).c_str());
  }
  EXPECT_EQ(qztest::runChild("writer", {path, "1", std::to_string(kLinesAroundTheKill)}), 0);

  // Every line whole, the killed child's first, in the order written.
  std::vector<std::string> expected;
  const char* writers[][2] = {{"Holder", "before"}, {"Survivor", "after"}, {"Writer", "1"}};
  for (const auto& writer : writers) {
    std::vector<std::string> texts = numberedTexts(writer[0], writer[1]);
    expected.insert(expected.end(), texts.begin(), texts.end());
  }
  std::vector<std::string> texts;
  for (const std::string& line : readLines(path)) {
    LogLine parsed;
    ASSERT_TRUE(qztest::parseLogLine(line, parsed)) << line;
    texts.push_back(parsed.text);
  }
  EXPECT_EQ(texts, expected);
}

// ---- Writers that die in the middle of a line ----------------------------------------

// The text that ends a line its writer could not finish.
const std::string kCutLineEnd = qzutil::BaseLogger::kCutLineEnd;

// Takes "MeinMutex" as a writer does, appends arguments[1] to the file arguments[0]
// without ending the line, and dies holding the mutex.
int dieInALineScenario(const qztest::ChildArguments& arguments) {
  qzutil::platform::NamedMutex lock("MeinMutex");
  lock.wait();
  std::string content = qztest::readFile(arguments.at(0));
  qztest::writeFile(arguments.at(0), content + arguments.at(1));
  qztest::dieAbruptly();
}
const bool dieInALineRegistered =
    qztest::registerChildScenario("die-in-a-line", dieInALineScenario);

TEST_F(LoggerTest, ALineLeftOpenInTheFileIsEndedBeforeTheNextOne) {
  const std::string path = file("app.log");
  const std::string mark = kCutLineEnd.substr(0, kCutLineEnd.size() - 1);  // no line feed
  // Left so before this logger first writes to the file.
  qztest::writeFile(path, "WARN 01.01.2024 00:00:00,000: Other/Main, run: half a li");
  logger.setLogFileName(path.c_str());
  logger.setLevel(5);
  logger.warn(kMessageFormat, 4, "App", "Main", "run", "WARN");
  // Left so by a writer that dies in the middle of its line, after this logger's line.
  qztest::Child("die-in-a-line", {path, "ERROR 01.01"}).wait();
  logger.warn(kMessageFormat, 4, "App", "Main", "run", "WARN");
  logger.warn(kMessageFormat, 4, "App", "Main", "run", "WARN");
  std::vector<std::string> lines = readLines(path);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "WARN 01.01.2024 00:00:00,000: Other/Main, run: half a li" + mark);
  EXPECT_EQ(lines[2], "ERROR 01.01" + mark);
  for (std::size_t i : {1u, 3u, 4u}) {
    LogLine parsed;
    ASSERT_TRUE(qztest::parseLogLine(lines[i], parsed)) << lines[i];
    EXPECT_EQ(parsed.text, "App/Main, run: WARN");
  }
}

// Appends arguments[1] to the file arguments[0] as another program would: without the
// lock, and here without a final line feed.
int appendForeignScenario(const qztest::ChildArguments& arguments) {
  std::ofstream out(arguments.at(0), std::ios::binary | std::ios::app);
  out << arguments.at(1);
  out.close();
  return out ? 0 : 1;
}
const bool appendForeignRegistered =
    qztest::registerChildScenario("append-foreign", appendForeignScenario);

TEST_F(LoggerTest, TextAnotherProgramAppendedWithoutALineFeedIsEndedBeforeTheNextLine) {
  const std::string path = file("app.log");
  const std::string mark = kCutLineEnd.substr(0, kCutLineEnd.size() - 1);  // no line feed
  logger.setLogFileName(path.c_str());
  logger.setLevel(5);
  constexpr int kRounds = 8;
  for (int i = 0; i < kRounds; ++i) {
    logger.warn(kMessageFormat, 4, "App", "Main", "run", std::to_string(i).c_str());
    ASSERT_EQ(qztest::runChild("append-foreign", {path, "foreign " + std::to_string(i)}), 0);
  }
  logger.warn(kMessageFormat, 4, "App", "Main", "run", "last");
  std::vector<std::string> lines = readLines(path);
  ASSERT_EQ(lines.size(), 2u * kRounds + 1);
  for (int i = 0; i <= kRounds; ++i) {
    LogLine parsed;
    ASSERT_TRUE(qztest::parseLogLine(lines[2 * i], parsed)) << lines[2 * i];
    EXPECT_EQ(parsed.text, "App/Main, run: " + (i < kRounds ? std::to_string(i) : "last"));
    if (i < kRounds) {
      EXPECT_EQ(lines[2 * i + 1], "foreign " + std::to_string(i) + mark);
    }
  }
}

TEST_F(LoggerTest, ALineCutBackOnAFullDiskLeavesAnotherProgramsTextAlone) {
  const std::string path = file("app.log");
  const std::string mark = kCutLineEnd.substr(0, kCutLineEnd.size() - 1);
  const std::string foreign = "another program's text";
  qztest::writeFile(path, foreign);
  logger.setLogFileName(path.c_str());
  logger.setLevel(5);
  // Room for the end of the foreign line and a part of the next.
  if (!qztest::limitFileSize(foreign.size() + kCutLineEnd.size() + 20)) {
    GTEST_SKIP() << "no file size limit on this platform";
  }
  logger.warn(kMessageFormat, 4, "App", "Main", "run", "does not fit");
  qztest::liftFileSizeLimit();
  logger.warn(kMessageFormat, 4, "App", "Main", "run", "fits");
  std::vector<std::string> lines = readLines(path);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], foreign + mark);
  LogLine parsed;
  ASSERT_TRUE(qztest::parseLogLine(lines[1], parsed)) << lines[1];
  EXPECT_EQ(parsed.text, "App/Main, run: fits");
}

// Long lines cross page boundaries of the file, where the system may stop a write that
// a signal interrupts; each line's text follows from its writer and number.
// Keeps `running` writer processes going, each made by `start`, until `ends` of them have
// ended, each replaced as it ends; returns when the last ones have ended too.
template <class Start>
void keepWritersRunning(int running, int ends, Start start) {
  std::vector<std::unique_ptr<qztest::Child>> writers;
  for (int i = 0; i < running; ++i) writers.push_back(start());
  for (int end = running; end < ends; ++end) {
    std::unique_ptr<qztest::Child>& writer = writers[end % running];
    writer->wait();
    writer = start();
  }
}

std::string longLineText(const std::string& writer, int number) {
  std::string text = std::to_string(number) + " ";
  std::size_t length = 1000 + (number * 37 + writer.size() * 11) % 900;
  for (std::size_t i = 0; text.size() < length; ++i) {
    text += static_cast<char>('a' + (number + i) % 26);
  }
  return text;
}

// Writes long lines "Writer/<arguments[1]>, line: <text>" into arguments[0] until it
// kills itself, arguments[2] microseconds after it started to.
int longWriterScenario(const qztest::ChildArguments& arguments) {
  if (arguments.size() != 3) return 2;
  qzutil::ILogger* writer = loggerWritingTo("Writer", arguments[0]);
  std::thread([delay = std::stoi(arguments[2])] {
    std::this_thread::sleep_for(std::chrono::microseconds(delay));
    qztest::dieAbruptly();
  }).detach();
  for (int i = 0;; ++i) {
    writer->warn(kMessageFormat, 4, "Writer", arguments[1].c_str(), "line",
                 longLineText(arguments[1], i).c_str());
  }
}
const bool longWriterScenarioRegistered =
    qztest::registerChildScenario("long-writer", longWriterScenario);

TEST(LoggerProcesses, WritersKilledInTheMiddleOfALineLeaveEveryOtherLineWhole) {
#ifdef _WIN32
  const int deaths = 12;  // process starts are slow under Wine
#else
  const int deaths = 200;
#endif
  constexpr int kRunning = 4;
  qztest::TempDir scratch;
  const std::string path = scratch.file("shared.log");
  std::mt19937 random(20240517);
  int started = 0;
  auto start = [&] {
    std::string lifetime = std::to_string(200 + random() % 1300);
    return std::make_unique<qztest::Child>(
        "long-writer", qztest::ChildArguments{path, "w" + std::to_string(started++), lifetime});
  };
  keepWritersRunning(kRunning, deaths, start);

  // Every line is either whole, with its writer's text, or ends in the cut mark; the
  // whole lines of each writer come in order, none missing.
  const std::string content = qztest::readFile(path);
  const std::string_view mark(kCutLineEnd.data(), kCutLineEnd.size() - 1);  // no line feed
  std::vector<int> next(started, 0);
  int cut = 0;
  for (std::size_t begin = 0, end; (end = content.find('\n', begin)) != std::string::npos;
       begin = end + 1) {
    std::string_view line(content.data() + begin, end - begin);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // Windows text files
    if (line.size() >= mark.size() && line.substr(line.size() - mark.size()) == mark) {
      ++cut;
      continue;
    }
    // "WARN dd.mm.yyyy hh:mm:ss,mmm: Writer/w<writer>, line: <number> ..."
    constexpr std::size_t kTextStart = 30;
    int writer = -1, number = -1;
    std::string head(line.substr(0, 80));
    ASSERT_EQ(std::sscanf(head.c_str(), "WARN %*s %*s Writer/w%d, line: %d", &writer, &number), 2)
        << head;
    ASSERT_TRUE(writer >= 0 && writer < started) << head;
    const std::string name = "w" + std::to_string(writer);
    ASSERT_TRUE(line.substr(kTextStart) ==
                "Writer/" + name + ", line: " + longLineText(name, number))
        << "not whole: " << head << " ... " << line.substr(line.size() > 80 ? line.size() - 80 : 0);
    EXPECT_EQ(number, next[writer]++) << head;
  }
  std::printf("%d writers killed, %d lines cut\n", deaths, cut);
}

// ---- A file renamed away while processes write -----------------------------------------

// Writes lines "Writer/<arguments[1]>, line: <number>" into arguments[0], one every
// millisecond, for arguments[2] milliseconds.
int steadyWriterScenario(const qztest::ChildArguments& arguments) {
  qzutil::ILogger* writer = loggerWritingTo("Writer", arguments.at(0));
  const auto end =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(std::stoi(arguments.at(2)));
  for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
    writer->warn(kMessageFormat, 4, "Writer", arguments.at(1).c_str(), "line",
                 std::to_string(i).c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return 0;
}
const bool steadyWriterRegistered =
    qztest::registerChildScenario("steady-writer", steadyWriterScenario);

// Milliseconds since 1970 of a line's time stamp.
long long millisecondsOf(const LogLine& line) {
  return qztest::secondsSinceEpoch(line) * 1000 + line.millisecond;
}

TEST(LoggerProcesses, AFileRenamedAwayIsFollowedByItsNameWithinASecond) {
  const struct {
    const char* name;
    bool createsNewFile;  // logrotate's "create"; mv leaves the name free
  } cases[] = {{"mv", false}, {"logrotate create", true}};
  constexpr int kRenameWriters = 2;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qztest::TempDir scratch;
    const std::string path = scratch.file("app.log");
    const std::string moved = scratch.file("app.log.old");
    long long renamedAt = 0;
    {
      std::vector<std::unique_ptr<qztest::Child>> writers;
      for (int i = 0; i < kRenameWriters; ++i) {
        writers.emplace_back(new qztest::Child("steady-writer", {path, std::to_string(i), "2500"}));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
      renamedAt = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
      fs::rename(path, moved);
      if (c.createsNewFile) qztest::writeFile(path, "");
      for (auto& writer : writers) ASSERT_EQ(writer->wait(), 0);
    }
    // Each writer's lines once, whole and in order: the first ones in the renamed file,
    // none of them written more than a second after the rename, the rest under the name.
    int next[kRenameWriters] = {};
    int inNewFile[kRenameWriters] = {};
    for (const std::string& name : {moved, path}) {
      for (const std::string& line : readLines(name)) {
        LogLine parsed;
        ASSERT_TRUE(qztest::parseLogLine(line, parsed)) << line;
        int writer = -1, number = -1;
        ASSERT_EQ(std::sscanf(parsed.text.c_str(), "Writer/%d, line: %d", &writer, &number), 2)
            << line;
        ASSERT_TRUE(writer >= 0 && writer < kRenameWriters) << line;
        EXPECT_EQ(number, next[writer]++) << line;
        if (name == moved) {
          EXPECT_LE(millisecondsOf(parsed), renamedAt + 1000) << line;
        }
        if (name == path) ++inNewFile[writer];
      }
    }
    for (int lines : inNewFile) EXPECT_GT(lines, 0);
  }
}

// ---- Rotation ------------------------------------------------------------------------

// The lines of FILE's rotated files, oldest (lowest number) first, then of FILE; each
// line is listed with the size of its file. A last line without a line feed starts with
// "<unfinished>".
struct RotatedLines {
  std::vector<std::string> lines;
  std::vector<std::uintmax_t> fileSizes;  // the rotated files in that order, then FILE
  std::vector<long long> numbers;         // of the rotated files, ascending
};

RotatedLines readRotated(const std::string& path) {
  RotatedLines result;
  result.numbers = qztest::rotatedNumbers(path);
  std::vector<std::string> names;
  for (long long n : result.numbers) names.push_back(path + "." + std::to_string(n));
  names.push_back(path);
  for (const std::string& name : names) {
    if (!qztest::fileExists(name)) continue;  // renamed by a writer that died before reopening
    std::vector<std::string> lines = readLines(name);
    result.lines.insert(result.lines.end(), lines.begin(), lines.end());
    result.fileSizes.push_back(fs::file_size(name));
  }
  return result;
}

qzutil::RotationPolicy sizeRotation(std::uint64_t maxSize, int keep) {
  qzutil::RotationPolicy policy;
  policy.maxSize = maxSize;
  policy.keep = keep;
  return policy;
}

TEST_F(LoggerTest, RotationKeepsTheNewestFilesAndNoneGrowsPastTheLimit) {
  constexpr int kLines = 100;
  constexpr std::uint64_t kMaxSize = 1024;
  for (int keep : {0, 1, 3}) {
    SCOPED_TRACE("logKeep " + std::to_string(keep));
    const std::string path = file(("keep" + std::to_string(keep) + ".log").c_str());
    qzutil::Logger rotating;
    rotating.setLogFileName(path.c_str());
    rotating.setLevel(5);
    rotating.setRotation(sizeRotation(kMaxSize, keep));
    for (int i = 0; i < kLines; ++i) {
      rotating.warn(kMessageFormat, 4, "App", "Main", "run", std::to_string(i).c_str());
    }
    RotatedLines found = readRotated(path);
    EXPECT_EQ(found.numbers.size(), static_cast<std::size_t>(keep));
    // Numbered as they were made, without gaps: the newest has the highest number.
    for (std::size_t k = 1; k < found.numbers.size(); ++k) {
      EXPECT_EQ(found.numbers[k], found.numbers[k - 1] + 1);
    }
    for (std::uintmax_t size : found.fileSizes) EXPECT_LE(size, kMaxSize);
    // The newest lines, the last one last, and no gap among them.
    ASSERT_FALSE(found.lines.empty());
    const int first = kLines - static_cast<int>(found.lines.size());
    for (std::size_t k = 0; k < found.lines.size(); ++k) {
      LogLine parsed;
      ASSERT_TRUE(qztest::parseLogLine(found.lines[k], parsed)) << found.lines[k];
      EXPECT_EQ(parsed.text, "App/Main, run: " + std::to_string(first + static_cast<int>(k)));
    }
    // Each rotated file was full: the next line would not have fitted.
    for (std::size_t k = 0; k + 1 < found.fileSizes.size(); ++k) {
      EXPECT_GT(found.fileSizes[k] + 60, kMaxSize);
    }
  }
}

// Numbers go on from the highest in the directory, whoever made it; what a larger
// logKeep left, and names that only look like rotated files, are dealt with as they must.
TEST_F(LoggerTest, RotationNumbersGoOnFromTheDirectoryAndRemoveWhatIsNoLongerKept) {
  const std::string path = file("numbered.log");
  for (const char* left : {".3", ".7", ".08", ".7x", "x.9"}) qztest::writeFile(path + left, "old\n");
  qzutil::Logger rotating;
  rotating.setLogFileName(path.c_str());
  rotating.setLevel(5);
  rotating.setRotation(sizeRotation(200, 2));
  for (int i = 0; i < 12; ++i) {
    rotating.warn(kMessageFormat, 4, "App", "Main", "run", std::string(100, 'a' + i).c_str());
  }
  const std::vector<long long> numbers = qztest::rotatedNumbers(path);
  // Every line has a file of its own: 11 rotations, numbered from 8 on; two kept.
  EXPECT_EQ(numbers, (std::vector<long long>{17, 18}));
  EXPECT_NE(qztest::readFile(path + ".18").find(std::string(100, 'k')), std::string::npos);
  for (const char* foreign : {".08", ".7x", "x.9"}) EXPECT_TRUE(qztest::fileExists(path + foreign));
  // A smaller number kept from now on: the next rotation leaves only that many.
  rotating.setRotation(sizeRotation(200, 1));
  rotating.warn(kMessageFormat, 4, "App", "Main", "run", "last");
  EXPECT_EQ(qztest::rotatedNumbers(path), (std::vector<long long>{19}));
}

TEST_F(LoggerTest, DailyRotationStartsANewFileOnTheFirstLineOfAnotherDay) {
  const std::string path = file("daily.log");
  const std::string yesterday = "WARN 01.01.2024 00:00:00,000: App/Main, run: yesterday\n";
  qztest::writeFile(path, yesterday);
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(25));
  qzutil::RotationPolicy daily;
  daily.daily = true;
  logger.setLogFileName(path.c_str());
  logger.setErrorFileName(path.c_str());
  logger.setLevel(5);
  logger.setRotation(daily);
  logger.warn(kMessageFormat, 4, "App", "Main", "run", "WARN");
  logger.error(kMessageFormat, 4, "App", "Main", "run", "ERROR");
  EXPECT_EQ(qztest::readFile(path + ".1"), yesterday);
  EXPECT_EQ(tagsIn(path), (std::vector<std::string>{"WARN", "ERROR"}));
  EXPECT_FALSE(qztest::fileExists(path + ".2"));
}

// Two threads write lines "Writer/<arguments[1]>t<k>, line: <number> <padding>" into
// arguments[0], which rotates at arguments[3] bytes keeping arguments[4] files, until the
// process kills itself arguments[2] microseconds after it started to.
int rotatingWriterScenario(const qztest::ChildArguments& arguments) {
  if (arguments.size() != 5) return 2;
  qzutil::Logger* writer = qzutil::getLogger("Writer");
  writer->setLogFileName(arguments[0].c_str());
  writer->setRotation(sizeRotation(std::stoull(arguments[3]), std::stoi(arguments[4])));
  writer->setLevel(5);
  std::thread([delay = std::stoi(arguments[2])] {
    std::this_thread::sleep_for(std::chrono::microseconds(delay));
    qztest::dieAbruptly();
  }).detach();
  auto write = [&](int thread) {
    const std::string module = arguments[1] + "t" + std::to_string(thread);
    for (int i = 0;; ++i) {
      const std::string text = std::to_string(i) + " " + std::string(i % 50, 'x');
      writer->warn(kMessageFormat, 4, "Writer", module.c_str(), "line", text.c_str());
      // Some hundred rotations in all, not thousands.
      if (i % 8 == 7) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  std::thread second(write, 1);
  write(0);
  second.join();  // not reached: the process dies first
  return 0;
}
const bool rotatingWriterRegistered =
    qztest::registerChildScenario("rotating-writer", rotatingWriterScenario);

TEST(LoggerProcesses, RotationByManyProcessesKilledAtRandomPutsEveryLineOnceIntoOneFile) {
#ifdef _WIN32
  // Process starts and sleeps are slow under Wine: fewer writers and lines, smaller files.
  const int deaths = 8;
  constexpr std::uint64_t kMaxSize = 4 * 1024;
#else
  const int deaths = 40;
  constexpr std::uint64_t kMaxSize = 32 * 1024;
#endif
  constexpr int kRunning = 4;
  constexpr int kKeep = 1000;
  qztest::TempDir scratch;
  const std::string path = scratch.file("shared.log");
  std::mt19937 random(20261213);
  int started = 0;
  auto start = [&] {
    std::string lifetime = std::to_string(100000 + random() % 400000);
    return std::make_unique<qztest::Child>(
        "rotating-writer", qztest::ChildArguments{path, "w" + std::to_string(started++), lifetime,
                                                  std::to_string(kMaxSize), std::to_string(kKeep)});
  };
  keepWritersRunning(kRunning, deaths, start);
  RotatedLines found = readRotated(path);
  ASSERT_GT(found.numbers.size(), 2u);
  ASSERT_LT(found.numbers.size(), static_cast<std::size_t>(kKeep));
  for (std::uintmax_t size : found.fileSizes) EXPECT_LE(size, kMaxSize);
  // Every whole line of each writer's thread once, in order, from its first on; only the
  // line a writer was writing when it died may be cut. Time stamps, taken under the
  // mutex, never go back from one file to the next: no process wrote on into a file
  // that another had rotated.
  const std::string mark = kCutLineEnd.substr(0, kCutLineEnd.size() - 1);
  std::map<std::string, int> next;
  int cut = 0;
  long long latestStamp = 0;
  for (const std::string& line : found.lines) {
    const bool endsInMark =
        line.size() >= mark.size() && line.compare(line.size() - mark.size(), mark.size(), mark) == 0;
    if (line.rfind("<unfinished>", 0) == 0 || endsInMark) {
      ++cut;
      continue;
    }
    LogLine parsed;
    ASSERT_TRUE(qztest::parseLogLine(line, parsed)) << line;
    EXPECT_GE(millisecondsOf(parsed), latestStamp) << line;
    latestStamp = std::max(latestStamp, millisecondsOf(parsed));
    char module[32] = {};
    int number = -1;
    ASSERT_EQ(std::sscanf(parsed.text.c_str(), "Writer/%31[^,], line: %d", module, &number), 2)
        << line;
    EXPECT_EQ(parsed.text, std::string("Writer/") + module + ", line: " + std::to_string(number) +
                               " " + std::string(number % 50, 'x'));
    EXPECT_EQ(number, next[module]++) << line;
  }
  EXPECT_LE(cut, deaths);
  // A thread killed at its start may have written nothing; most have.
  EXPECT_GE(next.size(), static_cast<std::size_t>(deaths));
  std::printf("%d writers killed, %zu rotated files, %d lines cut\n", deaths,
              found.numbers.size(), cut);
}

// ---- The named mutex: made whole by whoever comes next, or said to be missing -----------

// Takes and gives back the named mutex arguments[0] once; 0 when that worked within a
// second, 1 when the mutex could not be opened, 2 when it took longer.
int takeLockScenario(const qztest::ChildArguments& arguments) {
  auto begin = std::chrono::steady_clock::now();
  qzutil::platform::NamedMutex lock(arguments.at(0).c_str());
  if (!lock.isOpen()) return 1;
  lock.wait();
  lock.release();
  return std::chrono::steady_clock::now() - begin < std::chrono::seconds(1) ? 0 : 2;
}
const bool takeLockRegistered = qztest::registerChildScenario("take-lock", takeLockScenario);

// The system object of a named mutex of this test's own, never one the library uses.
struct OwnLockObject {
  OwnLockObject() : name(qztest::uniqueName("qzutil-test-lock")) {
    qzutil::platform::NamedMutex::systemName(name.c_str(), systemName, sizeof systemName);
  }
  ~OwnLockObject() { qztest::removeLockObject(systemName); }
  std::string name;
  char systemName[256] = {};
};

TEST(NamedMutexObject, OneThatADyingCreatorLeftHalfMadeWorksForTheNextProcess) {
  const struct {
    const char* state;
    std::size_t size;
  } cases[] = {{"never sized", 0}, {"sized, never made ready", 4096}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    OwnLockObject object;
    if (!qztest::createLockObject(object.systemName, c.size, false)) {
      GTEST_SKIP() << "named mutexes are kernel objects here";
    }
    EXPECT_EQ(qztest::runChild("take-lock", {object.name}), 0);
    EXPECT_EQ(qztest::runChild("take-lock", {object.name}), 0);
  }
}

// Takes the named mutex arguments[0] and closes its handle while it still owns it; the
// process then ends owning it.
int closeWhileOwnedScenario(const qztest::ChildArguments& arguments) {
  qzutil::platform::NamedMutex lock(arguments.at(0).c_str());
  if (!lock.isOpen()) return 1;
  lock.wait();
  lock.close();
  return 0;
}
const bool closeWhileOwnedRegistered =
    qztest::registerChildScenario("close-while-owned", closeWhileOwnedScenario);

TEST(NamedMutexObject, OneClosedByItsOwnerGoesToTheNextWaiterWhenTheOwnerEnds) {
  OwnLockObject object;
  ASSERT_EQ(qztest::runChild("close-while-owned", {object.name}), 0);
  qztest::Child next("take-lock", {object.name});
  EXPECT_EQ(next.waitAtMost(20000), 0);
}

// Opens the named mutex arguments[0] twice, with standard error going to arguments[1].
int unusableLockScenario(const qztest::ChildArguments& arguments) {
  if (!std::freopen(arguments.at(1).c_str(), "w", stderr)) return 2;
  qzutil::platform::NamedMutex first(arguments.at(0).c_str());
  qzutil::platform::NamedMutex second(arguments.at(0).c_str());
  first.wait();  // does nothing: there is no mutex
  first.release();
  return first.isOpen() || second.isOpen() ? 1 : 0;
}
const bool unusableLockRegistered =
    qztest::registerChildScenario("unusable-lock", unusableLockScenario);

TEST(NamedMutexObject, OneThatCannotBeUsedIsReportedOnceAndNotWaitedFor) {
  OwnLockObject object;
  // Open to the group: not trusted.
  if (!qztest::createLockObject(object.systemName, 4096, true)) {
    GTEST_SKIP() << "named mutexes are kernel objects here";
  }
  qztest::TempDir scratch;
  qztest::Child child("unusable-lock", {object.name, scratch.file("stderr.txt")});
  ASSERT_EQ(child.waitAtMost(20000), 0);
  std::vector<std::string> report = readLines(scratch.file("stderr.txt"));
  ASSERT_EQ(report.size(), 1u);
  EXPECT_NE(report[0].find(object.name), std::string::npos) << report[0];
}

// ---- Targets that would block a writer -----------------------------------------------

// Writes 200 lines of 2 KB into arguments[0].
int blockedTargetScenario(const qztest::ChildArguments& arguments) {
  qzutil::Logger writer;
  writer.setLogFileName(arguments.at(0).c_str());
  writer.setLevel(5);
  const std::string text(2000, 'x');
  for (int i = 0; i < 200; ++i) writer.warn(kMessageFormat, 4, "App", "Main", "run", text.c_str());
  return 0;
}
const bool blockedTargetRegistered =
    qztest::registerChildScenario("blocked-target", blockedTargetScenario);

TEST(LoggerTargets, AFifoWithoutReaderOrWithAFullBufferDropsLinesRatherThanWait) {
  qztest::TempDir scratch;
  const std::string fifo = scratch.file("pipe.log");
  if (!qztest::makeFifo(fifo)) GTEST_SKIP() << "no FIFOs in this file system";
  EXPECT_EQ(qztest::Child("blocked-target", {fifo}).waitAtMost(20000), 0) << "without reader";
  qztest::IdleFifoReader reader(fifo);
  ASSERT_TRUE(reader.isOpen());
  EXPECT_EQ(qztest::Child("blocked-target", {fifo}).waitAtMost(20000), 0) << "never read";
}

}  // namespace
