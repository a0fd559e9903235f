// LogWrapper: the logging facade and its configuration from Log.qzi.
#include "qzutil/LogWrapper.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "BuildConfig.h"
#include "logging/FittedText.h"
#include "logging/Logger.h"
#include "util/IniFile.h"
#include "util/QZUtilImpl.h"

bool LogWrapper::initialized = false;
bool LogWrapper::initializing = false;
char* LogWrapper::configfilename = nullptr;

namespace qzutil {
namespace {

constexpr std::size_t kFileNameCapacity = 2048;  // file names and the password
constexpr const char kConfigurationFile[] = "Log.qzi";
constexpr const char kApplication[] = "Application";  // the component others fall back on
constexpr const char kUtil[] = "Util";                // the file search's trace
constexpr const char* kMessageFormat = BaseLogger::kMessageFormat;
constexpr int32_t kMostLevel = 5;

// A password value that begins with the access code (set when the library is built)
// unlocks plain-text export records.
constexpr const char kExportAccessCode[] = QZUTIL_EXPORT_ACCESS_CODE;
static_assert(sizeof kExportAccessCode == 6, "the export access code has five digits");

const char* orEmpty(const char* text) { return text ? text : ""; }

// What a logger configured without a readable Log.qzi still has to take from it
// (Logger::pendingConfiguration): the whole section, as the three-argument constructor
// configures, or the level, as the four-argument one does.
constexpr int32_t kNothingPending = 0;
constexpr int32_t kWholeSection = 1;
constexpr int32_t kLevelOnly = 2;

// How often such a logger looks for Log.qzi, while it is used: it takes its settings
// within a second of the file becoming readable.
constexpr std::uint32_t kConfigurationLookInterval = 500;  // milliseconds

// ---- The set-up: init and the configuration of loggers -------------------------------

// One thread at a time runs the set-up (init's search for Log.qzi, the configuration of
// a logger), under this lock. What it leaves is published through `initDone` and through
// each logger's level, which a configuration sets last: objects of a component already
// set up take no lock.
std::mutex setupMutex;
std::atomic<bool> initDone{false};

// The set-up lock is taken before any logger's: a fork waits for it first, then for the
// loggers (whose handlers, installed before these, run after them).
[[maybe_unused]] const bool setupForkHandlersInstalled =
    installForkHandlers() && platform::atFork([] { setupMutex.lock(); },
                                              [] { setupMutex.unlock(); },
                                              [] { setupMutex.unlock(); });

// Whether this thread runs the set-up. The set-up searches files, and each search makes a
// LogWrapper for "Util": such an object neither waits for the set-up nor starts one.
thread_local bool insideSetup = false;

class SetupScope {
 public:
  SetupScope() : lock(setupMutex) { insideSetup = true; }
  ~SetupScope() { insideSetup = false; }
  SetupScope(const SetupScope&) = delete;
  SetupScope& operator=(const SetupScope&) = delete;

 private:
  std::lock_guard<std::mutex> lock;
};

// Log.qzi as last read, kept under setupMutex. It is read again only when the stamp of
// `configfilename` differs from the one it had then: a component set up later sees a
// changed file, and objects of the four-argument constructor read no file when nothing
// changed.
struct ConfigurationText {
  bool current = false;
  platform::FileStamp stamp;
  std::string text;
} configuration;

// Brings `configuration` up to date with the file; empty when there is none, when it has
// gone, or when it is not a regular file.
void refreshConfiguration() {
  platform::FileStamp now;
  if (!LogWrapper::configfilename || !platform::fileStamp(LogWrapper::configfilename, now)) {
    configuration.current = false;
    configuration.text.clear();
    return;
  }
  if (configuration.current && now == configuration.stamp) return;
  configuration.current = false;
  configuration.text.clear();
  // Found again, as when it was found first: the search tries an absolute name as it is.
  char path[QZUtilImpl::kResultCapacity];
  platform::FileStamp read;
  if (QZUtilImpl::instance().findPathOfFile(LogWrapper::configfilename, nullptr, path) &&
      platform::readRegularFile(path, IniFile::kMaxFileSize, configuration.text, &read)) {
    // A file that changed while it was read is read again next time.
    configuration.stamp = now;
    configuration.current = read == now;
  }
}

// Whether refreshConfiguration found a Log.qzi with something in it and read it whole. A
// logger configured without one is configured again once there is one: the file may
// have been briefly missing, or caught while it was being rewritten.
bool configurationReadable() { return configuration.current && !configuration.text.empty(); }

// Reads `key` from the section `component` of Log.qzi as refreshConfiguration last read
// it into `value`: empty when there is no file or no such key.
void readSetting(const char* component, const char* key, char* value, std::size_t capacity) {
  IniFile::instance().getValueIn(configuration.text, component, key, "", value, capacity);
}

// The level that the text of logLevel gives: the number it begins with, as atoi reads it,
// taken as 0 below 0 and as 5 above 5, however many digits it has; 0 when it begins with
// no number. -1 is no level, since it would mean "never configured".
int32_t levelOf(const char* text) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  int32_t level = 0;
  for (; *text >= '0' && *text <= '9' && level <= kMostLevel; ++text) {
    level = level * 10 + (*text - '0');
  }
  if (negative) return 0;
  return level > kMostLevel ? kMostLevel : level;
}

// The output mode that the key logMode of `component` selects; the words compare
// case-sensitively.
int32_t modeSetting(const char* component) {
  char word[24];
  readSetting(component, "logMode", word, sizeof word);
  if (std::strcmp(word, "console") == 0) return BaseLogger::kConsoleMode;
  if (std::strcmp(word, "visualstudio") == 0) return BaseLogger::kDebuggerMode;
  return BaseLogger::kFileMode;
}

// A byte count: digits, then optionally K, M or G (of 1024), blanks around; 0 for any
// other text or a count beyond 64 bits.
std::uint64_t byteCountOf(std::string_view text) {
  text = IniFile::trim(text);
  std::uint64_t count = 0;
  std::size_t digits = 0;
  for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
    if (count > (UINT64_MAX - 9) / 10) return 0;
    count = count * 10 + static_cast<unsigned>(text[digits] - '0');
  }
  if (digits == 0) return 0;
  std::string_view unit = IniFile::trim(text.substr(digits));
  int shift = 0;
  if (unit.size() == 1) {
    switch (unit[0]) {
      case 'K': case 'k': shift = 10; break;
      case 'M': case 'm': shift = 20; break;
      case 'G': case 'g': shift = 30; break;
      default: return 0;
    }
  } else if (!unit.empty()) {
    return 0;
  }
  return count > (UINT64_MAX >> shift) ? 0 : count << shift;
}

// The rotation that logMaxSize, logRotate and logKeep of `component` ask for: off unless
// one of the first two is set.
platform::RotationPolicy rotationSetting(const char* component) {
  platform::RotationPolicy policy;
  char text[32];
  readSetting(component, "logMaxSize", text, sizeof text);
  policy.maxSize = byteCountOf(text);
  readSetting(component, "logRotate", text, sizeof text);
  policy.daily = IniFile::toLower(IniFile::trim(text)) == "daily";
  readSetting(component, "logKeep", text, sizeof text);
  std::string_view keep = IniFile::trim(text);
  if (!keep.empty() && keep.size() <= 4 &&
      keep.find_first_not_of("0123456789") == std::string_view::npos) {
    policy.keep = std::atoi(std::string(keep).c_str());
  }
  return policy;
}

bool isApplication(const char* component) { return std::strcmp(component, kApplication) == 0; }

// Reads the file name `key` of `component` into `name`. One that the section leaves out
// is the name that `applicationName` gives of the logger "Application" as it stands now.
void readFileName(const char* component, const char* key,
                  const char* (Logger::*applicationName)(), char (&name)[kFileNameCapacity]) {
  readSetting(component, key, name, sizeof name);
  if (!name[0]) copyFitted(name, sizeof name, (getLogger(kApplication)->*applicationName)());
}

// Sets up a logger that no object has configured yet from its section of Log.qzi. File
// names that the section leaves out are those of the logger "Application" as it stands
// now, so the order in which components first log matters.
void configureFromSection(Logger& logger, const char* component) {
  refreshConfiguration();
  char logName[kFileNameCapacity];
  readFileName(component, "logFileName", &Logger::getLogFileName, logName);
  logger.setLogFileName(logName);

  char errorName[kFileNameCapacity];
  readFileName(component, "logErrorFileName", &Logger::getErrorFileName, errorName);
  logger.setErrorFileName(errorName[0] ? errorName : logName);

  char exportName[kFileNameCapacity];
  char password[kFileNameCapacity];
  readFileName(component, "logFileNameExport", &Logger::getExportFileName, exportName);
  readSetting(component, "logExportPassword", password, sizeof password);
  if (exportName[0]) {
    logger.setExportFileName(exportName);
    if (std::strncmp(password, kExportAccessCode, sizeof kExportAccessCode - 1) == 0) {
      logger.setExportScrambled(false);
    }
  }

  logger.setRotation(rotationSetting(component));

  // Without a configuration file only "Application" logs, at level 3.
  char levelText[16];
  if (LogWrapper::configfilename) {
    readSetting(component, "logLevel", levelText, sizeof levelText);
    logger.setMode(modeSetting(component));
  } else {
    copyFitted(levelText, sizeof levelText, isApplication(component) ? "3" : "");
  }
  logger.pendingConfiguration.store(configurationReadable() ? kNothingPending : kWholeSection);
  logger.setLevel(levelOf(levelText));
}

// Configures `logger` unless an object did so before.
void configureIfNew(Logger& logger, const char* component) {
  if (logger.getLogFileName()[0] == '\0' && logger.getLevel() == -1) {
    configureFromSection(logger, component);
  }
}

// The level and rotation that a four-argument object sets: logLevel, which is 3 for
// "Application" when the key is missing.
void configureLevelFromBase(Logger& logger, const char* component) {
  char levelText[24];
  readSetting(component, "logLevel", levelText, sizeof levelText);
  if (!levelText[0] && isApplication(component)) copyFitted(levelText, sizeof levelText, "3");
  logger.setRotation(rotationSetting(component));
  logger.pendingConfiguration.store(configurationReadable() ? kNothingPending : kLevelOnly);
  logger.setLevel(levelOf(levelText));
}

// What the four-argument constructor sets: file names from `fileBase` when the logger
// has none (none at all for a null fileBase), the level when it has none, and the mode
// from Log.qzi every time.
void configureFromBase(Logger& logger, const char* component, const char* fileBase) {
  if (!fileBase) {
    logger.setLogFileName(nullptr);
    logger.setErrorFileName(nullptr);
  } else if (logger.getLogFileName()[0] == '\0') {
    char name[kFileNameCapacity];
    formatFitted(name, sizeof name, false, "%s.log", fileBase);
    logger.setLogFileName(name);
    formatFitted(name, sizeof name, false, "%s.err", fileBase);
    logger.setErrorFileName(name);
  }
  refreshConfiguration();
  const bool unconfigured = logger.getLevel() == -1;
  if (unconfigured && isApplication(component)) {
    // The application's log always starts with this line, whatever its level.
    logger.announce("Logfile created\n");
  }
  if (LogWrapper::configfilename) logger.setMode(modeSetting(component));
  if (unconfigured) configureLevelFromBase(logger, component);
}

// Looks for Log.qzi: its full path in a block of kFileNameCapacity bytes that is never
// freed, or null. The search runs in a LogWrapper scope of its own, whose init returns
// at once.
char* searchConfigurationFile() {
  char found[QZUtilImpl::kResultCapacity];
  if (!QZUtilImpl::instance().findPathOfFile(kConfigurationFile, nullptr, found)) return nullptr;
  char* path = new char[kFileNameCapacity];
  copyFitted(path, kFileNameCapacity, found);
  return path;
}

// Configures `logger` again if it was configured without a readable Log.qzi and the file
// can be read now. Looks at most every kConfigurationLookInterval per logger; costs one
// load while nothing is pending.
void configureIfPending(Logger& logger, const char* component) {
  if (logger.pendingConfiguration.load(std::memory_order_relaxed) == kNothingPending ||
      insideSetup) {
    return;
  }
  const std::uint32_t now = platform::tickCount();
  std::uint32_t due = logger.nextConfigurationLook.load(std::memory_order_relaxed);
  const std::uint32_t next = now + kConfigurationLookInterval;
  if (static_cast<int32_t>(now - due) < 0 ||
      !logger.nextConfigurationLook.compare_exchange_strong(due, next)) {
    return;  // not yet, or another thread looks
  }
  SetupScope setup;
  // A Log.qzi that was not found when the process started may have been put in place.
  if (!LogWrapper::configfilename) LogWrapper::configfilename = searchConfigurationFile();
  refreshConfiguration();
  if (!configurationReadable()) return;
  switch (logger.pendingConfiguration.load(std::memory_order_relaxed)) {
    case kWholeSection:
      configureFromSection(logger, component);
      break;
    case kLevelOnly:
      configureLevelFromBase(logger, component);
      break;
  }
}

// Every file search runs inside a LogWrapper of the component "Util", so that its enter
// and leave lines trace it and the first search of a process also starts the set-up.
// The set-up's own searches make objects that neither wait for it nor start it again.
char* traceSearch(const QZUtilImpl::Search& search) {
  LogWrapper trace(kUtil, "", "QZUtilImpl::findPathOfFile");
  return search.run();
}

}  // namespace
}  // namespace qzutil

// Installs the trace when the library is loaded, before any search can run. A program
// linked with the static library names this object for its link (logging/CMakeLists.txt):
// the trace then comes with the file search even where nothing else refers to the logging.
extern "C" const bool qzutil_searchTraceInstalled =
    (qzutil::QZUtilImpl::setSearchTrace(&qzutil::traceSearch), true);

// ---- The facade ---------------------------------------------------------------------

// The logger core and the set-up above, as the members of LogWrapper use them.
using qzutil::BaseLogger;
using qzutil::configureFromBase;
using qzutil::configureIfNew;
using qzutil::configureIfPending;
using qzutil::copyFitted;
using qzutil::formatFitted;
using qzutil::getLogger;
using qzutil::ILogger;
using qzutil::initDone;
using qzutil::insideSetup;
using qzutil::kConfigurationFile;
using qzutil::kFileNameCapacity;
using qzutil::kMessageFormat;
using qzutil::kUtil;
using qzutil::Logger;
using qzutil::orEmpty;
using qzutil::QZUtilImpl;
using qzutil::SetupScope;

void LogWrapper::init() {
  if (initDone.load(std::memory_order_acquire) || insideSetup) return;
  SetupScope setup;
  if (initDone.load(std::memory_order_relaxed)) return;
  initializing = true;
  try {
    configfilename = qzutil::searchConfigurationFile();
    initialized = true;
    initDone.store(true, std::memory_order_release);
    // The file search's own component, set up like every other once Log.qzi is known.
    configureIfNew(*getLogger(kUtil), kUtil);
  } catch (...) {
    // Left uninitialised (or "Util" unconfigured): the next constructor tries again.
  }
  initializing = false;
}

void LogWrapper::attach(const char* componentName, const char* moduleName,
                        const char* functionName) {
  init();
  copyFitted(component, sizeof component, componentName);
  copyFitted(module, sizeof module, moduleName);
  copyFitted(function, sizeof function, functionName);
  logger = getLogger(component);
}

LogWrapper::LogWrapper(const char* componentName, const char* moduleName,
                       const char* functionName)
    : logger(nullptr) {
  attach(componentName, moduleName, functionName);
  if (!logger) return;
  if (logger->getLevel() == -1 && !insideSetup) {
    SetupScope setup;
    configureIfNew(*static_cast<Logger*>(logger), component);
  } else {
    configureIfPending(*static_cast<Logger*>(logger), component);
  }
  logger->debugall("%s/%s, %s: enter\n", 3, component, module, function);
}

LogWrapper::LogWrapper(const char* componentName, const char* moduleName,
                       const char* functionName, const char* fileBase)
    : logger(nullptr) {
  attach(componentName, moduleName, functionName);
  if (!logger) return;
  if (!insideSetup) {
    {
      SetupScope setup;
      configureFromBase(*static_cast<Logger*>(logger), component, fileBase);
    }
    configureIfPending(*static_cast<Logger*>(logger), component);
  }
  logger->debugall("%s/%s, %s: enter\n", 3, component, module, function);
}

LogWrapper::LogWrapper(const LogWrapper& other) : logger(other.logger) {
  std::memcpy(component, other.component, sizeof component);
  std::memcpy(module, other.module, sizeof module);
  std::memcpy(function, other.function, sizeof function);
}

LogWrapper& LogWrapper::operator=(const LogWrapper& other) {
  if (this != &other) {
    logger = other.logger;
    std::memcpy(component, other.component, sizeof component);
    std::memcpy(module, other.module, sizeof module);
    std::memcpy(function, other.function, sizeof function);
  }
  return *this;
}

LogWrapper::~LogWrapper() {
  if (logger) logger->debugall("%s/%s, %s: leave\n", 3, component, module, function);
}

void LogWrapper::error(const char* message) { writeMessage(&ILogger::error, message); }

void LogWrapper::warn(const char* message) { writeMessage(&ILogger::warn, message); }

void LogWrapper::info(const char* message) { writeMessage(&ILogger::info, message); }

void LogWrapper::debug(const char* message) { writeMessage(&ILogger::debug, message); }

// The stored logger is the one getLogger(component) names: the registry never replaces
// an entry, so there is no need to look it up again.
void LogWrapper::debugall(const char* message) { writeMessage(&ILogger::debugall, message); }

void LogWrapper::writeMessage(void (ILogger::*operation)(const char*, int, ...),
                              const char* message) {
  if (logger) {
    configureIfPending(*static_cast<Logger*>(logger), component);
    (logger->*operation)(kMessageFormat, 4, component, module, function, orEmpty(message));
  }
}

void LogWrapper::dataexport(const char* message, const double* values, int count) {
  exportRecord(message, values, count);
}

void LogWrapper::dataexport(const char* message, const int* values, int count) {
  exportRecord(message, values, count);
}

void LogWrapper::dataexport(const char* message, const float* values, int count) {
  exportRecord(message, values, count);
}

template <typename Value>
void LogWrapper::exportRecord(const char* message, const Value* values, int count) {
  if (!logger) return;
  configureIfPending(*static_cast<Logger*>(logger), component);
  char header[BaseLogger::kTextCapacity];
  formatFitted(header, sizeof header, true, kMessageFormat, component, module, function,
               orEmpty(message));
  logger->dataexport(header, values, count);
}
