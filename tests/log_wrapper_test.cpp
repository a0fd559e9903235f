// LogWrapper as clients use it, through the shared library: configuration from Log.qzi,
// the "Application" fallbacks, levels, modes, export passwords, enter and leave lines.
// The configuration is read once per process, so every scenario runs in a child whose
// PATH holds only its own directory, where the parent put the Log.qzi it needs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "BuildConfig.h"
#include "child_process.h"
#include "logging_test_support.h"
#include "qzutil/LogWrapper.h"
#include "qzutil/QZUtil.h"

namespace {

using Lines = std::vector<std::string>;

// ---- The child's side ----------------------------------------------------------------

std::string scenarioDirectory;
qztest::ChildArguments scenarioArguments;  // all of them, the directory first

std::string inScenario(const std::string& name) {
  return (std::filesystem::path(scenarioDirectory) / name).string();
}

// Every scenario gets its directory as its only argument.
void enterScenario(const qztest::ChildArguments& arguments) {
  scenarioDirectory = arguments.at(0);
  scenarioArguments = arguments;
  qztest::setEnvironment("PATH", scenarioDirectory.c_str());
  std::filesystem::current_path(scenarioDirectory);  // where relative names would land
}

#define LOGGING_SCENARIO(name)                                                         \
  int name();                                                                          \
  const bool name##Registered = qztest::registerChildScenario(                         \
      #name, [](const qztest::ChildArguments& arguments) {                             \
        enterScenario(arguments);                                                      \
        return name();                                                                 \
      });                                                                              \
  int name()

// ---- The parent's side ---------------------------------------------------------------

// A scratch directory for one scenario.
class Scenario : public qztest::TempDir {
 public:
  // Writes Log.qzi; "@" in `text` stands for this directory and a separator.
  void configure(const std::string& text) const { configureFile("Log.qzi", text); }

  // Writes the configuration file `name` in the same way.
  void configureFile(const std::string& name, const std::string& text) const {
    std::string prefix = (path() / "").string();
    std::string content;
    for (char character : text) content += character == '@' ? prefix : std::string(1, character);
    qztest::writeFile(file(name), content);
  }

  int run(const char* name, const std::vector<std::string>& more = {}) const {
    std::vector<std::string> arguments{path().string()};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return qztest::runChild(name, arguments);
  }

  // The lines of the log file `name`, each as "TAG text"; a line without the layout of
  // a log line fails the test.
  Lines entries(const char* name) const {
    Lines result;
    for (const std::string& line : qztest::readLines(file(name))) {
      qztest::LogLine parsed;
      EXPECT_TRUE(qztest::parseLogLine(line, parsed)) << line;
      result.push_back(parsed.tag + " " + parsed.text);
    }
    return result;
  }

  bool exists(const char* name) const { return qztest::fileExists(file(name)); }

  // The names of the files in the directory, in order.
  std::set<std::string> files() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path())) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
};

// ---- Levels ----------------------------------------------------------------------------

const int kLevels[] = {-1, 0, 1, 2, 3, 4, 5};

LOGGING_SCENARIO(levels) {
  for (int level : kLevels) {
    LogWrapper wrapper(("Level" + std::to_string(level)).c_str(), "Main", "run");
    wrapper.error("e");
    wrapper.warn("w");
    wrapper.info("i");
    wrapper.debug("d");
    wrapper.debugall("a");
  }
  return 0;
}

TEST(LogWrapperLevels, LogLevelSelectsTheLinesWritten) {
  Scenario scenario;
  std::string configuration;
  for (int level : kLevels) {
    std::string name = "Level" + std::to_string(level);
    configuration += "[" + name + "]\nlogFileName = @" + name + ".log\nlogErrorFileName = @" +
                     name + ".err\nlogLevel = " + std::to_string(level) + "\n";
  }
  scenario.configure(configuration);
  ASSERT_EQ(scenario.run("levels"), 0);

  struct {
    int level;
    Lines log;  // "TAG word"
    Lines errors;
  } cases[] = {
      {-1, {}, {}},
      {0, {}, {}},
      {1, {}, {"ERROR e"}},
      {2, {"WARN w"}, {"ERROR e"}},
      {3, {"WARN w", "INFO i"}, {"ERROR e"}},
      {4, {"WARN w", "INFO i", "DEBUG d"}, {"ERROR e"}},
      {5,
       {"DEBUGALL enter", "WARN w", "INFO i", "DEBUG d", "DEBUGALL a", "DEBUGALL leave"},
       {"ERROR e"}},
  };
  for (const auto& c : cases) {
    std::string name = "Level" + std::to_string(c.level);
    SCOPED_TRACE(name);
    // "TAG word" becomes "TAG LevelN/Main, run: word".
    auto named = [&](const Lines& entries) {
      Lines result;
      for (const std::string& entry : entries) {
        std::size_t blank = entry.find(' ');
        result.push_back(entry.substr(0, blank) + " " + name + "/Main, run: " + entry.substr(blank + 1));
      }
      return result;
    };
    EXPECT_EQ(scenario.entries((name + ".log").c_str()), named(c.log));
    EXPECT_EQ(scenario.entries((name + ".err").c_str()), named(c.errors));
    // Streams open at their first line: a logger that writes nothing creates no file.
    EXPECT_EQ(scenario.exists((name + ".log").c_str()), !c.log.empty());
  }
}

// logLevel values that are not a level from 0 to 5: a number above 5 counts as 5 and
// one below 0 as 0, however many digits it has; text that starts with no number is 0.
const struct {
  const char* text;
  int level;
} kLevelTexts[] = {{"7", 5},
                   {"99999999999", 5},
                   {"4294967298", 5},
                   {"-1", 0},
                   {"-5", 0},
                   {"-99999999999", 0},
                   {"abc", 0},
                   {"3abc", 3},
                   {"+2", 2},
                   {" 4 ", 4},
                   {"9999999999999999999999", 5}};

LOGGING_SCENARIO(levelTexts) {
  for (std::size_t i = 0; i < sizeof kLevelTexts / sizeof kLevelTexts[0]; ++i) {
    LogWrapper wrapper(("L" + std::to_string(i)).c_str(), "Main", "run");
    wrapper.error("e");
    wrapper.warn("w");
    wrapper.info("i");
    wrapper.debug("d");
    wrapper.debugall("a");
  }
  return 0;
}

TEST(LogWrapperLevels, LevelsOutsideZeroToFiveAreClampedAndTextIsZero) {
  Scenario scenario;
  std::string configuration;
  for (std::size_t i = 0; i < sizeof kLevelTexts / sizeof kLevelTexts[0]; ++i) {
    std::string name = "L" + std::to_string(i);
    configuration +=
        "[" + name + "]\nlogFileName = @" + name + ".log\nlogLevel = " + kLevelTexts[i].text + "\n";
  }
  scenario.configure(configuration);
  ASSERT_EQ(scenario.run("levelTexts"), 0);
  const char* tags[] = {"ERROR", "WARN", "INFO", "DEBUG", "DEBUGALL"};
  for (std::size_t i = 0; i < sizeof kLevelTexts / sizeof kLevelTexts[0]; ++i) {
    SCOPED_TRACE(kLevelTexts[i].text);
    std::set<std::string> written;
    for (const std::string& entry : scenario.entries(("L" + std::to_string(i) + ".log").c_str())) {
      written.insert(entry.substr(0, entry.find(' ')));
    }
    EXPECT_EQ(written, std::set<std::string>(tags, tags + kLevelTexts[i].level));
  }
}

// ---- The "Application" fallbacks and the order of first use ----------------------------

const char kFallbackConfiguration[] =
    "[Application]\nlogFileName = @app.log\nlogLevel = 5\n"
    "[Second]\nlogLevel = 2\n"
    "[Blank]\nlogFileName =\nlogLevel = 5\n";

LOGGING_SCENARIO(applicationFirst) {
  { LogWrapper("Application", "Main", "run").info("ready"); }
  {
    LogWrapper second("Second", "Main", "run");
    second.error("e");
    second.warn("w");
    second.info("i");
  }
  LogWrapper("Third", "Main", "run").error("no section: level 0");
  LogWrapper("Blank", "Main", "run").warn("a blank name is a name");
  return 0;
}

LOGGING_SCENARIO(secondFirst) {
  LogWrapper("Second", "Main", "run").error("lost");
  LogWrapper("Application", "Main", "run").info("ready");
  LogWrapper("Second", "Main", "run").error("lost too");
  return 0;
}

TEST(LogWrapperConfiguration, ComponentsFallBackOnApplicationAsConfiguredSoFar) {
  Scenario scenario;
  scenario.configure(kFallbackConfiguration);
  ASSERT_EQ(scenario.run("applicationFirst"), 0);
  EXPECT_EQ(scenario.entries("app.log"),
            (Lines{"DEBUGALL Application/Main, run: enter", "INFO Application/Main, run: ready",
                   "DEBUGALL Application/Main, run: leave", "ERROR Second/Main, run: e",
                   "WARN Second/Main, run: w"}));
}

TEST(LogWrapperConfiguration, AComponentConfiguredBeforeApplicationHasNoFile) {
  Scenario scenario;
  scenario.configure(kFallbackConfiguration);
  ASSERT_EQ(scenario.run("secondFirst"), 0);
  EXPECT_EQ(scenario.entries("app.log"),
            (Lines{"DEBUGALL Application/Main, run: enter", "INFO Application/Main, run: ready",
                   "DEBUGALL Application/Main, run: leave"}));
}

// ---- The library's own component "Util" -----------------------------------------------

const char kUtilConfiguration[] =
    "[Util]\nlogFileName = @util.log\nlogLevel = 5\n"
    "[App]\nlogLevel = 5\nlogMode = file\n";

// The enter and leave lines of one file search, as its "Util" trace writes them.
const Lines kSearchTrace = {"DEBUGALL Util/, QZUtilImpl::findPathOfFile: enter",
                            "DEBUGALL Util/, QZUtilImpl::findPathOfFile: leave"};

LOGGING_SCENARIO(utilSection) {
  QZUtil_findPathOfFile("no-such-file.txt", nullptr);
  LogWrapper("Util", "Main", "run").error("written");
  return 0;
}

TEST(LogWrapperUtil, AUtilSectionConfiguresTheFileSearchTrace) {
  Scenario scenario;
  scenario.configure(kUtilConfiguration);
  ASSERT_EQ(scenario.run("utilSection"), 0);
  Lines expected = kSearchTrace;
  expected.insert(expected.end(),
                  {"DEBUGALL Util/Main, run: enter", "ERROR Util/Main, run: written",
                   "DEBUGALL Util/Main, run: leave"});
  EXPECT_EQ(scenario.entries("util.log"), expected);
}

// Four-argument objects for "App", then Log.qzi changes, then two more: only the first
// object after the change looks for the file again, which its "Util" trace shows.
LOGGING_SCENARIO(fourArgumentsReadLogQziWhenItChanged) {
  for (int i = 0; i < 5; ++i) LogWrapper("App", "Main", "before", inScenario("base").c_str());
  LogWrapper("Util", "Main", "mark").error("changing Log.qzi");
  std::string configuration = qztest::readFile(inScenario("Log.qzi"));
  qztest::writeFile(inScenario("Log.qzi"), configuration + "[Other]\nlogLevel = 1\n");
  for (int i = 0; i < 2; ++i) LogWrapper("App", "Main", "after", inScenario("base").c_str());
  return 0;
}

TEST(LogWrapperUtil, FourArgumentObjectsReadLogQziAgainOnlyWhenItChanged) {
  Scenario scenario;
  scenario.configure(kUtilConfiguration);
  ASSERT_EQ(scenario.run("fourArgumentsReadLogQziWhenItChanged"), 0);
  Lines expected = {"DEBUGALL Util/Main, mark: enter", "ERROR Util/Main, mark: changing Log.qzi",
                    "DEBUGALL Util/Main, mark: leave"};
  expected.insert(expected.end(), kSearchTrace.begin(), kSearchTrace.end());
  EXPECT_EQ(scenario.entries("util.log"), expected);
  EXPECT_EQ(scenario.entries("base.log").size(), 14u);  // enter and leave of each object
}

// ---- Enter and leave lines, messages ---------------------------------------------------

LOGGING_SCENARIO(copies) {
  LogWrapper original("App", "Main", "run");
  original.warn("100% done, %s %d %n");
  {
    LogWrapper copy(original);
    LogWrapper assigned("App", "Other", "go");
    assigned = original;
    assigned.info("assigned");
  }
  return 0;
}

TEST(LogWrapperLines, EnterOnlyFromConstructorsLeaveFromEveryObject) {
  Scenario scenario;
  scenario.configure("[App]\nlogFileName = @app.log\nlogLevel = 5\n");
  ASSERT_EQ(scenario.run("copies"), 0);
  EXPECT_EQ(scenario.entries("app.log"),
            (Lines{"DEBUGALL App/Main, run: enter", "WARN App/Main, run: 100% done, %s %d %n",
                   "DEBUGALL App/Other, go: enter", "INFO App/Main, run: assigned",
                   "DEBUGALL App/Main, run: leave", "DEBUGALL App/Main, run: leave",
                   "DEBUGALL App/Main, run: leave"}));
}

LOGGING_SCENARIO(longTexts) {
  const std::string longModule(1500, 'm');
  const std::string longMessage(3000, 'x');
  const int values[] = {1, 2};
  LogWrapper wrapper("App", longModule.c_str(), "run");
  wrapper.warn(longMessage.c_str());
  wrapper.dataexport(longMessage.c_str(), values, 2);
  return 0;
}

TEST(LogWrapperLines, OverlongNamesAndMessagesAreCutAndLinesStillEnd) {
  Scenario scenario;
  scenario.configure(
      "[App]\nlogFileName = @app.log\nlogFileNameExport = @app.exp\nlogLevel = 5\n"
      "logExportPassword = " QZUTIL_EXPORT_ACCESS_CODE "\n");
  ASSERT_EQ(scenario.run("longTexts"), 0);
  // A name keeps 1023 characters; a line fills its 2048-byte buffer and ends in "\n".
  const std::string names = "App/" + std::string(1023, 'm') + ", run: ";
  Lines log = qztest::readLines(scenario.file("app.log"));
  ASSERT_EQ(log.size(), 3u);
  const char* tags[] = {"DEBUGALL", "WARN", "DEBUGALL"};
  for (std::size_t i = 0; i < log.size(); ++i) {
    qztest::LogLine parsed;
    ASSERT_TRUE(qztest::parseLogLine(log[i], parsed)) << log[i].substr(0, 80);
    EXPECT_EQ(parsed.tag, tags[i]);
    EXPECT_EQ(parsed.text.substr(0, names.size()), names);
  }
  EXPECT_EQ(log[1].size(), 2046u);
  EXPECT_EQ(log[1].substr(log[1].size() - 10), std::string(10, 'x'));
  Lines record = qztest::readLines(scenario.file("app.exp"));
  ASSERT_EQ(record.size(), 4u);
  EXPECT_EQ(record[0].size(), 2046u);
  EXPECT_EQ(Lines(record.begin() + 1, record.end()), (Lines{"1", "2", ""}));
}

// ---- Output modes ----------------------------------------------------------------------

LOGGING_SCENARIO(modes) {
  if (!std::freopen(inScenario("stdout.txt").c_str(), "w", stdout)) return 2;
  if (!std::freopen(inScenario("stderr.txt").c_str(), "w", stderr)) return 2;
  for (const char* component : {"Console", "Capital", "Debugger"}) {
    LogWrapper(component, "Main", "run").warn("shown");
  }
  std::fflush(stdout);
  std::fflush(stderr);
  return 0;
}

TEST(LogWrapperModes, LogModeWordsSelectConsoleAndDebuggerCaseSensitively) {
  Scenario scenario;
  scenario.configure(
      "[Console]\nlogFileName = @console.log\nlogLevel = 2\n  logMode  =  console  \n"
      "[Capital]\nlogFileName = @capital.log\nlogLevel = 2\nlogMode = Console\n"
      "[Debugger]\nlogFileName = @debugger.log\nlogLevel = 2\nlogMode = visualstudio\n");
  ASSERT_EQ(scenario.run("modes"), 0);
  Lines console = qztest::readLines(scenario.file("stdout.txt"));
  ASSERT_EQ(console.size(), 2u);
  qztest::LogLine parsed;
  ASSERT_TRUE(qztest::parseLogLine(console[0], parsed)) << console[0];
  EXPECT_EQ(parsed.tag + " " + parsed.text, "WARN Console/Main, run: shown");
  EXPECT_EQ(console[1], "");
  EXPECT_EQ(scenario.entries("capital.log"), Lines{"WARN Capital/Main, run: shown"});
  for (const char* name : {"console.log", "debugger.log"}) {
    EXPECT_TRUE(scenario.exists(name)) << name;
    EXPECT_EQ(qztest::readFile(scenario.file(name)), "") << name;
  }
  Lines debugger = scenario.entries("stderr.txt");
  EXPECT_EQ(debugger, qztest::debuggerChannelIsStandardError()
                          ? Lines{"WARN Debugger/Main, run: shown"}
                          : Lines{});
}

// ---- Levels without a value, without a key, without a configuration file --------------

LOGGING_SCENARIO(emptyLevelThreeArguments) {
  LogWrapper("Application", "Main", "run").error("not written");
  return 0;
}

LOGGING_SCENARIO(emptyLevelFourArguments) {
  LogWrapper("Application", "Main", "run", inScenario("base").c_str()).error("not written");
  return 0;
}

TEST(LogWrapperLevels, AnEmptyLogLevelMeansNothingForBothConstructors) {
  Scenario scenario;
  scenario.configure("[Application]\nlogFileName = @app.log\nlogLevel =\n");
  ASSERT_EQ(scenario.run("emptyLevelThreeArguments"), 0);
  EXPECT_FALSE(scenario.exists("app.log"));
  ASSERT_EQ(scenario.run("emptyLevelFourArguments"), 0);
  // The four-argument constructor announces the application's log file in any case.
  EXPECT_EQ(scenario.entries("base.log"), Lines{"INFO Logfile created"});
  EXPECT_FALSE(scenario.exists("base.err"));
}

LOGGING_SCENARIO(fileBases) {
  LogWrapper application("Application", "Main", "run", inScenario("base").c_str());
  application.info("i");
  application.debug("d");
  application.error("e");
  LogWrapper other("Other", "Main", "run", inScenario("other").c_str());
  other.error("level 0");
  LogWrapper unnamed("Unnamed", "Main", "run", nullptr);
  unnamed.error("no file");
  return LogWrapper::initialized && !LogWrapper::initializing ? 0 : 3;
}

TEST(LogWrapperLevels, FourArgumentApplicationDefaultsToLevelThree) {
  Scenario scenario;
  scenario.configure("[Application]\nlogMode = file\n[Unnamed]\nlogLevel = 5\n");
  ASSERT_EQ(scenario.run("fileBases"), 0);
  EXPECT_EQ(scenario.entries("base.log"),
            (Lines{"INFO Logfile created", "INFO Application/Main, run: i"}));
  EXPECT_EQ(scenario.entries("base.err"), Lines{"ERROR Application/Main, run: e"});
  // "Other" at level 0 and "Unnamed" without file names wrote nothing anywhere.
  EXPECT_EQ(scenario.files(), (std::set<std::string>{"Log.qzi", "base.log", "base.err"}));
}

LOGGING_SCENARIO(noConfiguration) {
  LogWrapper application("Application", "Main", "run", inScenario("base").c_str());
  application.warn("w");
  LogWrapper("Other", "Main", "run").error("level 0");
  return LogWrapper::initialized && LogWrapper::configfilename == nullptr ? 0 : 3;
}

TEST(LogWrapperLevels, WithoutConfigurationOnlyApplicationLogs) {
  Scenario scenario;
  ASSERT_EQ(scenario.run("noConfiguration"), 0);
  // "Other" shares the application's files, at level 0.
  EXPECT_EQ(scenario.entries("base.log"),
            (Lines{"INFO Logfile created", "WARN Application/Main, run: w"}));
  EXPECT_EQ(scenario.files(), std::set<std::string>{"base.log"});
}

// ---- Export records and the password ---------------------------------------------------

LOGGING_SCENARIO(exports) {
  const double doubles[] = {1.5, -2};
  const int integers[] = {7};
  const float floats[] = {0.25f};
  LogWrapper plain("Plain", "Main", "run");
  plain.dataexport("doubles", doubles, 2);
  plain.dataexport("integers", integers, 1);
  plain.dataexport("floats", floats, 1);
  LogWrapper("Short", "Main", "run").dataexport("doubles", doubles, 2);
  return 0;
}

TEST(LogWrapperExport, TheAccessCodeUnlocksPlainRecordsOnItsFirstFiveCharacters) {
  const std::string code = QZUTIL_EXPORT_ACCESS_CODE;
  Scenario scenario;
  scenario.configure("[Plain]\nlogFileNameExport = @plain.exp\nlogLevel = 5\nlogExportPassword = " +
                     code + "-and-more\n[Short]\nlogFileNameExport = @short.exp\nlogLevel = 5\n" +
                     "logExportPassword = " + code.substr(0, 4) + "\n");
  ASSERT_EQ(scenario.run("exports"), 0);
  Lines plain = qztest::readLines(scenario.file("plain.exp"));
  ASSERT_EQ(plain.size(), 10u);
  const struct {
    std::size_t first;
    const char* message;
    Lines values;
  } records[] = {{0, "doubles", {"1.500000e+00", "-2.000000e+00"}},
                 {4, "integers", {"7"}},
                 {7, "floats", {"2.500000e-01"}}};
  for (const auto& record : records) {
    qztest::LogLine header;
    ASSERT_TRUE(qztest::parseLogLine(plain[record.first], header)) << plain[record.first];
    EXPECT_EQ(header.tag + " " + header.text, std::string("EXPORT Plain/Main, run: ") + record.message);
    Lines rest(plain.begin() + record.first + 1,
               plain.begin() + record.first + 2 + record.values.size());
    Lines expected = record.values;
    expected.push_back("");
    EXPECT_EQ(rest, expected);
  }
  Lines scrambled = qztest::readLines(scenario.file("short.exp"));
  ASSERT_EQ(scrambled.size(), 4u);
  EXPECT_EQ(scrambled[0].substr(0, 6), "Olnw+7");
  EXPECT_NE(scrambled[1], "1.500000e+00");
  EXPECT_EQ(scrambled[3], "");
}

// ---- The registry seen through the facade ----------------------------------------------

constexpr int kComponents = 150;

// Component Ci logs at level 1 + i % 4 into a file of its own (its error lines too): a
// line of each level below 5.
LOGGING_SCENARIO(manyComponents) {
  for (int i = 1; i <= kComponents; ++i) {
    LogWrapper component(("C" + std::to_string(i)).c_str(), "Main", "run");
    component.error("e");
    component.warn("w");
    component.info("i");
    component.debug("d");
  }
  return 0;
}

TEST(LogWrapperRegistry, EveryComponentKeepsItsOwnSettingsHoweverManyThereAre) {
  Scenario scenario;
  std::string configuration;
  for (int i = 1; i <= kComponents; ++i) {
    std::string name = "C" + std::to_string(i);
    configuration += "[" + name + "]\nlogFileName = @" + name + ".log\nlogLevel = " +
                     std::to_string(1 + i % 4) + "\n";
  }
  scenario.configure(configuration);
  ASSERT_EQ(scenario.run("manyComponents"), 0);
  const char* levels[][2] = {{"ERROR", "e"}, {"WARN", "w"}, {"INFO", "i"}, {"DEBUG", "d"}};
  for (int i = 1; i <= kComponents; ++i) {
    std::string name = "C" + std::to_string(i);
    Lines expected;
    for (int level = 0; level < 1 + i % 4; ++level) {
      expected.push_back(std::string(levels[level][0]) + " " + name + "/Main, run: " + levels[level][1]);
    }
    EXPECT_EQ(scenario.entries((name + ".log").c_str()), expected) << name;
  }
}

// ---- The file search starts the configuration ------------------------------------------

LOGGING_SCENARIO(searchStartsConfiguration) {
  if (LogWrapper::initialized || LogWrapper::configfilename) return 2;
  if (QZUtil_findPathOfFile("no-such-file.txt", nullptr) != nullptr) return 3;
  if (!LogWrapper::initialized || LogWrapper::initializing || !LogWrapper::configfilename) return 4;
  return std::filesystem::equivalent(LogWrapper::configfilename, inScenario("Log.qzi")) ? 0 : 5;
}

TEST(LogWrapperConfiguration, TheFirstFileSearchFindsLogQzi) {
  Scenario scenario;
  scenario.configure("[Application]\nlogLevel = 5\n");
  EXPECT_EQ(scenario.run("searchStartsConfiguration"), 0);
}

// ---- A Log.qzi that is no regular file ------------------------------------------------

LOGGING_SCENARIO(logOnce) {
  LogWrapper("App", "Main", "run").error("e");
  return 0;
}

TEST(LogWrapperConfiguration, ALogQziThatWouldBlockOrNeverEndCountsAsEmpty) {
  Scenario scenario;
  if (!qztest::makeFifo(scenario.file("Log.qzi"))) GTEST_SKIP() << "no FIFOs in this file system";
  EXPECT_EQ(qztest::Child("logOnce", {scenario.path().string()}).waitAtMost(20000), 0) << "a FIFO";
  std::filesystem::remove(scenario.file("Log.qzi"));
  std::filesystem::create_symlink("/dev/zero", scenario.file("Log.qzi"));
  EXPECT_EQ(qztest::Child("logOnce", {scenario.path().string()}).waitAtMost(20000), 0)
      << "an endless device";
}

// ---- Rotation keys --------------------------------------------------------------------

// Each case is a component R<i> with the keys given, writing kRotationLines lines of
// about 100 bytes into R<i>.log.
const struct {
  const char* keys;
  std::uintmax_t maxSize;  // 0: never rotated by size
  int rotatedAtMost;       // files R<i>.log.<n> expected at most (at least one if rotated)
} kRotationCases[] = {
    {"logMaxSize = 2K\n", 2048, 5},
    {"logMaxSize = 2k\n", 2048, 5},
    {"logMaxSize =  3 K \n", 3072, 5},
    {"logMaxSize = 1500\nlogKeep = 2\n", 1500, 2},
    {"logMaxSize = 2K\nlogKeep = 0\n", 2048, 0},
    {"logMaxSize = 1M\n", 0, 0},
    {"logMaxSize = 1G\n", 0, 0},
    {"logMaxSize = 2KB\n", 0, 0},
    {"logMaxSize = junk\n", 0, 0},
    {"logKeep = 3\n", 0, 0},
};
constexpr int kRotationLines = 80;

LOGGING_SCENARIO(rotationKeys) {
  for (std::size_t i = 0; i < sizeof kRotationCases / sizeof kRotationCases[0]; ++i) {
    LogWrapper log(("R" + std::to_string(i)).c_str(), "Main", "run");
    for (int n = 0; n < kRotationLines; ++n) {
      log.warn((std::to_string(n) + " " + std::string(50, 'x')).c_str());
    }
  }
  LogWrapper("Daily", "Main", "run").warn("today");
  return 0;
}

TEST(LogWrapperRotation, LogQziKeysSetTheSizeTheDayAndTheFilesKept) {
  Scenario scenario;
  std::string configuration;
  for (std::size_t i = 0; i < sizeof kRotationCases / sizeof kRotationCases[0]; ++i) {
    const std::string name = "R" + std::to_string(i);
    configuration += "[" + name + "]\nlogFileName = @" + name + ".log\nlogLevel = 2\n" +
                     kRotationCases[i].keys;
  }
  configuration += "[Daily]\nlogFileName = @daily.log\nlogLevel = 2\nlogRotate =  Daily \n";
  scenario.configure(configuration);
  // Written yesterday: the first line of today goes into a new file.
  const std::string yesterday = "WARN 01.01.2024 00:00:00,000: Daily/Main, run: yesterday\n";
  qztest::writeFile(scenario.file("daily.log"), yesterday);
  const auto dayBefore = std::filesystem::file_time_type::clock::now() - std::chrono::hours(25);
  std::filesystem::last_write_time(scenario.file("daily.log"), dayBefore);
  ASSERT_EQ(scenario.run("rotationKeys"), 0);

  for (std::size_t i = 0; i < sizeof kRotationCases / sizeof kRotationCases[0]; ++i) {
    const auto& c = kRotationCases[i];
    SCOPED_TRACE(c.keys);
    const std::string log = "R" + std::to_string(i) + ".log";
    const std::vector<long long> numbers = qztest::rotatedNumbers(scenario.file(log));
    const int rotated = static_cast<int>(numbers.size());
    EXPECT_LE(rotated, c.rotatedAtMost);
    if (c.maxSize == 0) {
      EXPECT_EQ(scenario.entries(log.c_str()).size(), static_cast<std::size_t>(kRotationLines));
      continue;
    }
    if (c.rotatedAtMost > 0) {
      EXPECT_GE(rotated, 1);
    }
    std::vector<std::string> names{log};
    for (long long n : numbers) names.push_back(log + "." + std::to_string(n));
    for (const std::string& name : names) {
      EXPECT_LE(std::filesystem::file_size(scenario.file(name)), c.maxSize) << name;
    }
    // The newest lines are in the file itself.
    Lines last = scenario.entries(log.c_str());
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last.back(), "WARN R" + std::to_string(i) + "/Main, run: " +
                               std::to_string(kRotationLines - 1) + " " + std::string(50, 'x'));
  }
  EXPECT_EQ(qztest::readFile(scenario.file("daily.log.1")), yesterday);
  EXPECT_EQ(scenario.entries("daily.log"), Lines{"WARN Daily/Main, run: today"});
}

// ---- A Log.qzi that cannot be read when a component is first used -------------------

// What keeps Log.qzi from being read when the component "Late" is first used, and with
// which constructor. A configuration read before the file was deleted or emptied stays
// in force.
const struct {
  const char* name;
  const char* obstacle;  // "absent" at the start, "deleted" after init, "emptied" after init
  bool withFileBase;     // the four-argument constructor, whose files are "<dir>/late.log"
  bool formatted;        // warnf of one object kept throughout, rather than warn
} kUnreadableCases[] = {
    {"absent when the process starts", "absent", false, false},
    {"deleted for a moment", "deleted", false, false},
    {"emptied, as a rewrite in place begins", "emptied", false, false},
    {"absent when the process starts, four arguments", "absent", true, false},
    {"deleted for a moment, formatted messages", "deleted", false, true},
};

const char kLateConfiguration[] = "[Late]\nlogFileName = @late.log\nlogLevel = 2\n";

// Arguments: the directory, the case's index. Logs "before <n>" lines while Log.qzi
// cannot be read, then puts the file "Log.qzi.ready" in place as Log.qzi and logs
// "after <n>" lines for 1.5 seconds; writes the number of the first line logged a second
// or more after that into "deadline.txt".
int unreadableLogQziScenario(const qztest::ChildArguments& arguments) {
  enterScenario(arguments);
  const auto& c = kUnreadableCases[std::stoi(arguments.at(1))];
  const std::string configuration = qztest::readFile(inScenario("Log.qzi.ready"));
  LogWrapper::init();
  if (std::string(c.obstacle) == "deleted") std::filesystem::remove(inScenario("Log.qzi"));
  if (std::string(c.obstacle) == "emptied") qztest::writeFile(inScenario("Log.qzi"), "");
  const std::string base = inScenario("late");
  std::unique_ptr<LogWrapper> kept;  // made at the first line, while Log.qzi cannot be read
  auto log = [&](const std::string& message) {
    if (c.formatted && !kept) kept.reset(new LogWrapper("Late", "Main", "run"));
    if (c.withFileBase) {
      LogWrapper("Late", "Main", "run", base.c_str()).warn(message.c_str());
    } else if (c.formatted) {
      kept->warnf("%s", message.c_str());
    } else {
      LogWrapper("Late", "Main", "run").warn(message.c_str());
    }
  };
  for (int n = 0; n < 20; ++n) log("before " + std::to_string(n));
  qztest::writeFile(inScenario("Log.qzi"), configuration);
  const auto put = std::chrono::steady_clock::now();
  int deadline = -1;
  for (int n = 0; std::chrono::steady_clock::now() - put < std::chrono::milliseconds(1500); ++n) {
    if (deadline < 0 && std::chrono::steady_clock::now() - put >= std::chrono::seconds(1)) {
      deadline = n;
    }
    log("after " + std::to_string(n));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  qztest::writeFile(inScenario("deadline.txt"), std::to_string(deadline));
  return 0;
}
const bool unreadableLogQziRegistered =
    qztest::registerChildScenario("unreadableLogQzi", unreadableLogQziScenario);

TEST(LogWrapperConfiguration, AComponentFirstUsedWhileLogQziCannotBeReadTakesItWithinASecondOrKeepsTheOneRead) {
  for (std::size_t i = 0; i < sizeof kUnreadableCases / sizeof kUnreadableCases[0]; ++i) {
    const auto& c = kUnreadableCases[i];
    SCOPED_TRACE(c.name);
    Scenario scenario;
    scenario.configure(kLateConfiguration);
    std::filesystem::rename(scenario.file("Log.qzi"), scenario.file("Log.qzi.ready"));
    if (std::string(c.obstacle) != "absent") scenario.configure(kLateConfiguration);
    ASSERT_EQ(qztest::runChild("unreadableLogQzi", {scenario.path().string(), std::to_string(i)}),
              0);
    const int deadline = std::stoi(qztest::readFile(scenario.file("deadline.txt")));
    ASSERT_GT(deadline, 0);
    Lines written;
    for (const std::string& entry : scenario.entries("late.log")) {
      if (entry != "INFO Logfile created") written.push_back(entry);
    }
    ASSERT_FALSE(written.empty());
    if (std::string(c.obstacle) != "absent") {
      // Read whole before it went: it stays in force, and every line is written.
      ASSERT_GE(written.size(), 20u);
      for (std::size_t k = 0; k < written.size(); ++k) {
        EXPECT_EQ(written[k], "WARN Late/Main, run: " + (k < 20 ? "before " + std::to_string(k)
                                                               : "after " + std::to_string(k - 20)));
      }
      continue;
    }
    // Nothing while the file could not be read, then every line from some line on, at
    // the latest from the first line a second after the file was back.
    int first = -1;
    ASSERT_EQ(std::sscanf(written[0].c_str(), "WARN Late/Main, run: after %d", &first), 1)
        << written[0];
    EXPECT_LE(first, deadline);
    for (std::size_t k = 0; k < written.size(); ++k) {
      EXPECT_EQ(written[k], "WARN Late/Main, run: after " + std::to_string(first + k));
    }
  }
}


// ---- A Log.qzi edited while components are first used --------------------------------

constexpr int kEditedComponents = 50;
constexpr int kEditingThreads = 4;
constexpr int kLinesPerComponent = 5;

// One section per component, each sending it to edit.log at level 2.
std::string editedConfiguration() {
  std::string text;
  for (int k = 0; k < kEditedComponents; ++k) {
    text += "[Edit" + std::to_string(k) + "]\nlogFileName = @edit.log\nlogLevel = 2\n";
  }
  return text;
}

// Reads Log.qzi through the component Early, then rewrites it in place in two parts,
// meeting the component Late for the first time while only the first part (without
// Late's section) is written and the file is still open for writing.
LOGGING_SCENARIO(halfWrittenLogQzi) {
  const std::string file = inScenario("Log.qzi");
  const std::string text = qztest::readFile(file);
  const std::size_t lateSection = text.find("[Late]");
  LogWrapper("Early", "Main", "run").warn("before");
  std::ofstream writer(file, std::ios::binary | std::ios::trunc);
  writer << text.substr(0, lateSection) << std::flush;
  LogWrapper("Late", "Main", "run").warn("while written");
  writer << text.substr(lateSection);
  writer.close();
  LogWrapper("Late", "Main", "run").warn("after");
  return 0;
}

TEST(LogWrapperConfiguration, AFileStillOpenForWritingLeavesTheConfigurationInForce) {
#ifndef _WIN32
  GTEST_SKIP() << "only Windows tells whether a program has a file open for writing";
#endif
  Scenario scenario;
  scenario.configure("[Early]\nlogFileName = @early.log\nlogLevel = 2\n" +
                     std::string(kLateConfiguration));
  ASSERT_EQ(scenario.run("halfWrittenLogQzi", {}), 0);
  Lines written;
  for (const std::string& entry : scenario.entries("late.log")) {
    if (entry != "INFO Logfile created") written.push_back(entry);
  }
  EXPECT_EQ(written, (Lines{"WARN Late/Main, run: while written", "WARN Late/Main, run: after"}));
}

// Arguments: the directory, "in place" or "delete and create". Once the configuration
// has been read, one thread rewrites Log.qzi over and over, in place (truncated, then
// written) or by deleting and creating it again, while four threads meet the components
// for the first time, each in an order of its own, and log through them.
LOGGING_SCENARIO(editWhileLogging) {
  const bool inPlace = scenarioArguments.at(1) == "in place";
  const std::string file = inScenario("Log.qzi");
  const std::string text = qztest::readFile(file);
  LogWrapper::init();
  std::atomic<bool> done{false};
  std::thread editor([&] {
    while (!done.load()) {
      // On Windows a file deleted while the library reads it stays until it is closed,
      // and can be neither removed nor created meanwhile: the editor tries again.
      std::error_code ignored;
      if (!inPlace) std::filesystem::remove(file, ignored);
      std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::vector<std::thread> loggers;
  for (int t = 0; t < kEditingThreads; ++t) {
    loggers.emplace_back([t] {
      for (int i = 0; i < kEditedComponents; ++i) {
        const int k = (i + t * kEditedComponents / kEditingThreads) % kEditedComponents;
        LogWrapper log(("Edit" + std::to_string(k)).c_str(), ("T" + std::to_string(t)).c_str(),
                       "run");
        for (int n = 0; n < kLinesPerComponent; ++n) log.warnf("line %d", n);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
      }
    });
  }
  for (std::thread& logger : loggers) logger.join();
  done.store(true);
  editor.join();
  return 0;
}

TEST(LogWrapperConfiguration, AConfigurationReadStaysInForceWhileItsFileIsRewrittenOrReplaced) {
  for (const char* edit : {"in place", "delete and create"}) {
    SCOPED_TRACE(edit);
    Scenario scenario;
    std::string configuration = editedConfiguration();
    scenario.configure(configuration);
    ASSERT_EQ(scenario.run("editWhileLogging", {edit}), 0);
    std::set<std::string> expected;
    for (int t = 0; t < kEditingThreads; ++t) {
      for (int k = 0; k < kEditedComponents; ++k) {
        for (int n = 0; n < kLinesPerComponent; ++n) {
          expected.insert("WARN Edit" + std::to_string(k) + "/T" + std::to_string(t) +
                          ", run: line " + std::to_string(n));
        }
      }
    }
    const Lines written = scenario.entries("edit.log");
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_EQ(std::set<std::string>(written.begin(), written.end()), expected);
  }
}

// ---- Files that cannot be opened ------------------------------------------------------

// Two components whose log and error files lie in a directory that does not exist, one
// of them sharing a file with the other, and one whose log file is a directory.
const char kUnopenableConfiguration[] =
    "[Gone]\nlogFileName = @missing/gone.log\nlogErrorFileName = @missing/gone.err\n"
    "logLevel = 2\n[Shared]\nlogFileName = @missing/gone.log\nlogLevel = 2\n"
    "[Folder]\nlogFileName = @folder\nlogLevel = 2\n";

void recordFileProblem(const char* file, const char* reason, void* context) {
  std::fprintf(static_cast<std::FILE*>(context), "%s: %s\n", file, reason);
}

// Arguments: the directory, "stderr" or "handler". Sends standard error to stderr.txt,
// and with "handler" installs one that writes to handled.txt; then logs warnings and
// errors through each component from two threads.
LOGGING_SCENARIO(unopenableFiles) {
  if (!std::freopen(inScenario("stderr.txt").c_str(), "w", stderr)) return 3;
  std::FILE* handled = nullptr;
  if (scenarioArguments.at(1) == "handler") {
    handled = std::fopen(inScenario("handled.txt").c_str(), "w");
    if (!handled) return 4;
    LogWrapper::setFileProblemHandler(&recordFileProblem, handled);
  }
  auto logAll = [] {
    for (const char* component : {"Gone", "Shared", "Folder"}) {
      LogWrapper log(component, "Main", "run");
      for (int n = 0; n < 3; ++n) {
        log.warn("w");
        log.error("e");
      }
    }
  };
  std::thread other(logAll);
  logAll();
  other.join();
  if (handled) std::fclose(handled);
  return 0;
}

TEST(LogWrapperFileProblems, AFileThatCannotBeOpenedIsReportedOncePerProcess) {
  for (const char* report : {"stderr", "handler"}) {
    SCOPED_TRACE(report);
    Scenario scenario;
    scenario.configure(kUnopenableConfiguration);
    std::filesystem::create_directory(scenario.file("folder"));
    ASSERT_EQ(scenario.run("unopenableFiles", {report}), 0);
    // The names as Log.qzi gives them ("@" is the directory and a separator).
    const std::string directory = (scenario.path() / "").string();
    std::set<std::string> expected{
        directory + "missing/gone.log: its directory does not exist (the library creates none)",
        directory + "missing/gone.err: its directory does not exist (the library creates none)",
        directory + "folder: it is a directory"};
    Lines reported = qztest::readLines(scenario.file(
        std::string(report) == "handler" ? "handled.txt" : "stderr.txt"));
    if (std::string(report) == "stderr") {
      for (std::string& line : reported) {
        const std::string prefix = "qzutil: cannot open the log file '";
        const std::string suffix = "; its lines are lost";
        ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
        ASSERT_GE(line.size(), prefix.size() + suffix.size()) << line;
        ASSERT_EQ(line.substr(line.size() - suffix.size()), suffix) << line;
        line = line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
        const std::size_t quote = line.find("': ");
        ASSERT_NE(quote, std::string::npos) << line;
        line.replace(quote, 3, ": ");
      }
    } else {
      EXPECT_EQ(qztest::readFile(scenario.file("stderr.txt")), "");
    }
    EXPECT_EQ(reported.size(), expected.size());
    EXPECT_EQ(std::set<std::string>(reported.begin(), reported.end()), expected);
    EXPECT_FALSE(std::filesystem::exists(scenario.file("missing")));
  }
}

// ---- Configuration from code ----------------------------------------------------------

// Settings given from code, and a configuration text held in memory, against Log.qzi on
// the PATH and a file named with setConfigFile. Writes "refused.txt": how many of the
// settings out of range were refused.
LOGGING_SCENARIO(configurationFromCode) {
  LogWrapper net("Net", "Main", "run");
  net.info("from Log.qzi at level 1: not written");
  LogWrapper::Settings settings{};
  settings.level = 3;
  const std::string codeLog = inScenario("code.log");
  std::snprintf(settings.logFile, sizeof settings.logFile, "%s", codeLog.c_str());
  settings.maxSize = 1500;
  settings.keep = 1;
  if (!LogWrapper::setComponentSettings("Net", settings)) return 3;
  net.info("from code");
  LogWrapper::setConfigFile(inScenario("other.qzi").c_str());
  net.info("from code, whatever file is named");
  const std::string text = "[Mem]\nlogFileName = " + inScenario("mem.log") + "\nlogLevel = 2\n";
  LogWrapper::setConfigText(text.data(), text.size());
  LogWrapper mem("Mem", "Main", "run");
  mem.warn("from memory");
  LogWrapper::setConfigText(nullptr, 0);
  mem.warn("from other.qzi at level 1: not written");
  mem.error("from other.qzi");
  const std::string longLine(60, 'x');
  for (int n = 0; n < 40; ++n) net.info(longLine.c_str());

  int refused = 0;
  auto refuse = [&](const char* component, const LogWrapper::Settings& wrong) {
    refused += LogWrapper::setComponentSettings(component, wrong) ? 0 : 1;
  };
  LogWrapper::Settings wrong = settings;
  wrong.level = 6;
  refuse("Net", wrong);
  wrong = settings;
  wrong.mode = 3;
  refuse("Net", wrong);
  wrong = settings;
  wrong.keep = LogWrapper::kMostKept + 1;
  refuse("Net", wrong);
  wrong = settings;
  std::memset(wrong.errorFile, 'e', sizeof wrong.errorFile);
  refuse("Net", wrong);
  refuse(nullptr, settings);
  refuse("", settings);
  net.info("after the refusals");
  qztest::writeFile(inScenario("refused.txt"), std::to_string(refused));
  return 0;
}

TEST(LogWrapperFromCode, SettingsFromCodeRankAboveTextFromCodeAboveEveryFile) {
  Scenario scenario;
  scenario.configure("[Net]\nlogFileName = @file.log\nlogLevel = 1\n"
                     "[Mem]\nlogFileName = @file.log\nlogLevel = 1\n");
  scenario.configureFile("other.qzi", "[Net]\nlogFileName = @other.log\nlogLevel = 5\n"
                                      "[Mem]\nlogFileName = @other.log\nlogLevel = 1\n");
  ASSERT_EQ(scenario.run("configurationFromCode"), 0);
  EXPECT_EQ(qztest::readFile(scenario.file("refused.txt")), "6");
  EXPECT_FALSE(scenario.exists("file.log"));
  EXPECT_EQ(scenario.entries("mem.log"), Lines{"WARN Mem/Main, run: from memory"});
  EXPECT_EQ(scenario.entries("other.log"), Lines{"ERROR Mem/Main, run: from other.qzi"});
  // Rotated at 1,500 bytes, one rotated file kept: the first lines went with the older
  // files, the last one is in the file itself.
  const std::vector<long long> rotated = qztest::rotatedNumbers(scenario.file("code.log"));
  ASSERT_EQ(rotated.size(), 1u);
  const Lines code = scenario.entries("code.log");
  ASSERT_FALSE(code.empty());
  EXPECT_EQ(code.back(), "INFO Net/Main, run: after the refusals");
  Lines all = scenario.entries(("code.log." + std::to_string(rotated[0])).c_str());
  all.insert(all.end(), code.begin(), code.end());
  for (const std::string& line : all) {
    EXPECT_EQ(line.rfind("INFO Net/Main, run: ", 0), 0u) << line;
  }
}


// ---- Choosing the configuration file ---------------------------------------------------

// Three configurations, each sending "App" to a file of its own, at level 4; the
// application's own log (from a file base) takes only level 1 from them, so that its
// INFO line shows whether any configuration was read.
const char kSearchedConfiguration[] =
    "[App]\nlogFileName = @searched.log\nlogLevel = 4\n[Application]\nlogLevel = 1\n";
const char kEnvironmentConfiguration[] =
    "[App]\nlogFileName = @environment.log\nlogLevel = 4\n[Application]\nlogLevel = 1\n";
const char kCodeConfiguration[] =
    "[App]\nlogFileName = @code.log\nlogLevel = 4\n[Application]\nlogLevel = 1\n";

// Names a file from code when its second argument is not "-"; then logs through "App"
// and "Application" and writes what locateConfigFile says into located.txt: the source,
// whether the file can be read, and the path.
LOGGING_SCENARIO(chooseConfiguration) {
  if (scenarioArguments.at(1) != "-") LogWrapper::setConfigFile(scenarioArguments[1].c_str());
  LogWrapper("App", "Main", "run").warn("w");
  LogWrapper("Application", "Main", "run", inScenario("base").c_str()).info("i");
  char path[LogWrapper::kFileNameCapacity];
  bool readable = false;
  LogWrapper::ConfigSource source = LogWrapper::locateConfigFile(path, sizeof path, &readable);
  std::ofstream(inScenario("located.txt")) << source << "\n" << readable << "\n" << path << "\n";
  return 0;
}

// Sets QZUTIL_LOG_CONFIG for the children started while it lives.
class ScopedConfigVariable {
 public:
  explicit ScopedConfigVariable(const std::string& value) {
    if (!value.empty()) qztest::setEnvironment("QZUTIL_LOG_CONFIG", value.c_str());
  }
  ~ScopedConfigVariable() { qztest::setEnvironment("QZUTIL_LOG_CONFIG", ""); }
  ScopedConfigVariable(const ScopedConfigVariable&) = delete;
  ScopedConfigVariable& operator=(const ScopedConfigVariable&) = delete;
};

TEST(LogWrapperConfigFile, CodeThenEnvironmentThenSearchAndANamedFileNeverGivesWay) {
  struct {
    const char* variable;  // "@" is the scenario directory; empty: not set
    const char* fromCode;  // "-": none
    const char* logFile;   // that "App" wrote to; null: none
    LogWrapper::ConfigSource source;
    bool readable;
    const char* located;  // the path located, in the scenario directory
  } cases[] = {
      {"", "-", "searched.log", LogWrapper::kConfigPath, true, "Log.qzi"},
      {"@environment.qzi", "-", "environment.log", LogWrapper::kConfigEnvironment, true,
       "environment.qzi"},
      {"environment.qzi", "-", "environment.log", LogWrapper::kConfigEnvironment, true,
       "environment.qzi"},  // relative to the working directory
      {"@environment.qzi", "@code.qzi", "code.log", LogWrapper::kConfigSetFromCode, true,
       "code.qzi"},
      {"", "code.qzi", "code.log", LogWrapper::kConfigSetFromCode, true, "code.qzi"},
      // Named but unreadable: as without Log.qzi, the one on the PATH notwithstanding.
      {"@missing.qzi", "-", nullptr, LogWrapper::kConfigEnvironment, false, "missing.qzi"},
      {"@", "-", nullptr, LogWrapper::kConfigEnvironment, false, ""},  // a directory
      {"@environment.qzi", "@missing.qzi", nullptr, LogWrapper::kConfigSetFromCode, false,
       "missing.qzi"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + " / " + c.fromCode);
    Scenario scenario;
    scenario.configure(kSearchedConfiguration);
    scenario.configureFile("environment.qzi", kEnvironmentConfiguration);
    scenario.configureFile("code.qzi", kCodeConfiguration);
    std::string variable = c.variable;
    if (!variable.empty() && variable[0] == '@') variable = scenario.file(variable.substr(1));
    std::string fromCode = c.fromCode;
    if (fromCode[0] == '@') fromCode = scenario.file(fromCode.substr(1));
    {
      ScopedConfigVariable set(variable);
      ASSERT_EQ(scenario.run("chooseConfiguration", {fromCode}), 0);
    }
    for (const char* log : {"searched.log", "environment.log", "code.log"}) {
      bool chosen = c.logFile && std::string(log) == c.logFile;
      EXPECT_EQ(scenario.entries(log),
                chosen ? Lines{"WARN App/Main, run: w"} : Lines{}) << log;
    }
    // With a configuration the application logs at level 1; without one at 3.
    Lines application{"INFO Logfile created"};
    if (!c.logFile) application.push_back("INFO Application/Main, run: i");
    EXPECT_EQ(scenario.entries("base.log"), application);

    Lines located = qztest::readLines(scenario.file("located.txt"));
    ASSERT_EQ(located.size(), 3u);
    EXPECT_EQ(located[0], std::to_string(c.source));
    EXPECT_EQ(located[1], c.readable ? "1" : "0");
    EXPECT_TRUE(std::filesystem::path(located[2]).is_absolute()) << located[2];
    EXPECT_EQ(std::filesystem::path(located[2]).lexically_normal(),
              (scenario.path() / c.located).lexically_normal());
  }
}

// Configurations A (on the PATH) and B: "App" and "Application" with files of their own,
// "Other" with a level only, so that it writes to the application's file.
const char kConfigurationA[] =
    "[Application]\nlogFileName = @a-application.log\nlogLevel = 2\n"
    "[App]\nlogFileName = @a.log\nlogLevel = 2\n[Other]\nlogLevel = 2\n";
const char kConfigurationB[] =
    "[Application]\nlogFileName = @b-application.log\nlogLevel = 3\n"
    "[App]\nlogFileName = @b.log\nlogLevel = 3\nlogMode = file\n[Other]\nlogLevel = 3\n";

// One object of each component lives through every change of the configuration.
LOGGING_SCENARIO(switchConfiguration) {
  LogWrapper application("Application", "Main", "run");
  LogWrapper app("App", "Main", "run");
  LogWrapper other("Other", "Main", "run");
  const std::string steps[] = {"", inScenario("b.qzi"), "", inScenario("missing.qzi"),
                               inScenario("b.qzi")};
  for (std::size_t step = 0; step < sizeof steps / sizeof steps[0]; ++step) {
    if (step > 0) LogWrapper::setConfigFile(steps[step].c_str());
    std::string number = std::to_string(step);
    app.warnf("warn %s", number.c_str());
    app.infof("info %s", number.c_str());
    other.infof("info %s", number.c_str());
    LogWrapper("App", "Main", "fresh").warnf("fresh %s", number.c_str());
  }
  return 0;
}

TEST(LogWrapperConfigFile, ConfiguredComponentsTakeTheSettingsOfAFileSetLater) {
  Scenario scenario;
  scenario.configure(kConfigurationA);
  scenario.configureFile("b.qzi", kConfigurationB);
  ASSERT_EQ(scenario.run("switchConfiguration"), 0);
  // Steps 0 and 2 run on A (level 2: warnings), 1 and 4 on B (level 3: information too),
  // 3 on a missing file: nothing from these components.
  EXPECT_EQ(scenario.entries("a.log"),
            (Lines{"WARN App/Main, run: warn 0", "WARN App/Main, fresh: fresh 0",
                   "WARN App/Main, run: warn 2", "WARN App/Main, fresh: fresh 2"}));
  EXPECT_EQ(scenario.entries("b.log"),
            (Lines{"WARN App/Main, run: warn 1", "INFO App/Main, run: info 1",
                   "WARN App/Main, fresh: fresh 1", "WARN App/Main, run: warn 4",
                   "INFO App/Main, run: info 4", "WARN App/Main, fresh: fresh 4"}));
  EXPECT_EQ(scenario.entries("b-application.log"),
            (Lines{"INFO Other/Main, run: info 1", "INFO Other/Main, run: info 4"}));
  EXPECT_FALSE(scenario.exists("a-application.log"));
}

// ---- Formatted messages ----------------------------------------------------------------

LOGGING_SCENARIO(formattedMessages) {
  LogWrapper wrapper("App", "Main", "run");
  wrapper.errorf("retry %d of %d", 2, 5);
  wrapper.warnf("%s|%5.2f|%x|%c|%%|%lld", "text", 3.14159, 255u, 'z', -(1LL << 40));
  wrapper.infof("%-4s|%+d|%05.1f|%zu", "ab", 7, 2.5, std::size_t{12});
  wrapper.debugf("%s", "written at level 4");
  wrapper.debugallf("%d", 1);  // level 4 writes no debugall lines
  const std::string longText(3000, 'x');
  wrapper.warnf("%s%d", longText.c_str(), 12345);
  wrapper.warnf("%.3s", "abcdef");  // a precision keeps vsnprintf to three characters
  return 0;
}

TEST(LogWrapperFormatted, MessagesAreFormattedFilteredAndCutToTheLineLimit) {
  Scenario scenario;
  scenario.configure("[App]\nlogFileName = @app.log\nlogErrorFileName = @app.log\nlogLevel = 4\n");
  ASSERT_EQ(scenario.run("formattedMessages"), 0);
  Lines log = scenario.entries("app.log");
  ASSERT_EQ(log.size(), 6u);
  const std::string prefix = "App/Main, run: ";
  Lines expected = {"ERROR " + prefix + "retry 2 of 5",
                    "WARN " + prefix + "text| 3.14|ff|z|%|-1099511627776",
                    "INFO " + prefix + "ab  |+7|002.5|12", "DEBUG " + prefix + "written at level 4"};
  EXPECT_EQ(Lines(log.begin(), log.begin() + 4), expected);
  // Cut to the line limit, whole and ended: the 2048-byte buffer less the line feed.
  Lines raw = qztest::readLines(scenario.file("app.log"));
  EXPECT_EQ(raw[4].size(), 2046u);
  EXPECT_EQ(raw[4].substr(raw[4].size() - 10), std::string(10, 'x'));
  EXPECT_EQ(log[5], "WARN " + prefix + "abc");
}
}  // namespace
