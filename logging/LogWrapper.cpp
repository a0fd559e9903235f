// LogWrapper: the logging facade and its configuration from Log.qzi.
#include "qzutil/LogWrapper.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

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

constexpr std::size_t kFileNameCapacity = LogWrapper::kFileNameCapacity;  // and the password
constexpr const char kConfigurationFile[] = "Log.qzi";
constexpr const char kConfigurationVariable[] = "QZUTIL_LOG_CONFIG";
constexpr const char kDataDirectory[] = "datauser";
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

// The text of a configuration file, and whether there is one (an empty file is one).
struct ConfigurationSource {
  std::string_view text;
  bool present;
};

// Log.qzi as refreshConfiguration last read it.
ConfigurationSource currentConfiguration() {
  return {configuration.text, LogWrapper::configfilename != nullptr};
}

// Reads `key` from the section `component` of `source` into `value`: empty when there is
// no such key.
void readSetting(ConfigurationSource source, const char* component, const char* key,
                 char* value, std::size_t capacity) {
  IniFile::instance().getValueIn(source.text, component, key, "", value, capacity);
}

// ---- Choosing the file -----------------------------------------------------------------

// The file that setConfigFile named, as a full path; empty when it named none. Kept
// under setupMutex, and never destroyed, so that objects made while the process ends
// still find it.
std::string& fileSetFromCode() {
  static std::string* const name = new std::string;
  return *name;
}

// `name` as a full path (relative names count from the working directory) in `path`;
// false when it does not fit.
bool fullPath(const char* name, char* path, std::size_t capacity) {
  std::error_code error;
  std::string full = std::filesystem::absolute(name, error).string();
  if (error) full = name;
  if (full.size() >= capacity) return false;
  copyFitted(path, capacity, full.c_str());
  return true;
}

bool isReadableConfiguration(const char* path) {
  platform::FileStamp stamp;
  return platform::fileStamp(path, stamp) && platform::isReadableFile(path);
}

// Which place of the search `found` (the path it gave for Log.qzi) is.
LogWrapper::ConfigSource searchPlaceOf(const char* found) {
  const std::string directory = QZUtilImpl::instance().libraryDirectory();
  const std::string separator = platform::kPathSeparator;
  if (directory.empty()) return LogWrapper::kConfigPath;
  if (directory + separator + kConfigurationFile == found) return LogWrapper::kConfigBesideLibrary;
  if (directory + separator + kDataDirectory + separator + kConfigurationFile == found) {
    return LogWrapper::kConfigDatauser;
  }
  return LogWrapper::kConfigPath;
}

// locateConfigFile for a caller that runs the set-up.
LogWrapper::ConfigSource locate(char* path, std::size_t capacity, bool& readable) {
  readable = false;
  if (capacity == 0) return LogWrapper::kConfigNone;
  path[0] = '\0';
  const char* variable = std::getenv(kConfigurationVariable);
  const std::string& fromCodeName = fileSetFromCode();
  if (!fromCodeName.empty() || (variable && *variable)) {
    const bool fromCode = !fromCodeName.empty();
    readable = fullPath(fromCode ? fromCodeName.c_str() : variable, path, capacity) &&
               isReadableConfiguration(path);
    return fromCode ? LogWrapper::kConfigSetFromCode : LogWrapper::kConfigEnvironment;
  }
  char found[QZUtilImpl::kResultCapacity];
  if (!QZUtilImpl::instance().findPathOfFile(kConfigurationFile, nullptr, found)) {
    return LogWrapper::kConfigNone;
  }
  copyFitted(path, capacity, found);
  readable = std::strlen(found) < capacity;
  return searchPlaceOf(found);
}

// The blocks that configfilename has pointed to, one per path. A thread may still read
// one that setConfigFile replaced, so none is freed, and a path chosen again takes its
// old block: switching between files costs no memory.
std::vector<std::unique_ptr<char[]>>& configurationNameBlocks() {
  static auto* const blocks = new std::vector<std::unique_ptr<char[]>>;
  return *blocks;
}

// The block holding `path`.
char* configurationNameBlock(const char* path) {
  auto& blocks = configurationNameBlocks();
  for (const auto& block : blocks) {
    if (std::strcmp(block.get(), path) == 0) return block.get();
  }
  blocks.reserve(blocks.size() + 1);
  blocks.emplace_back(new char[kFileNameCapacity]);
  copyFitted(blocks.back().get(), kFileNameCapacity, path);
  return blocks.back().get();
}

// Sets configfilename from the place that locate chooses; null when the file chosen
// cannot be read.
void chooseConfigurationFile() {
  char path[kFileNameCapacity];
  bool readable = false;
  locate(path, sizeof path, readable);
  LogWrapper::configfilename = readable ? configurationNameBlock(path) : nullptr;
  configuration.current = false;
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
int32_t modeSetting(ConfigurationSource source, const char* component) {
  char word[24];
  readSetting(source, component, "logMode", word, sizeof word);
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
platform::RotationPolicy rotationSetting(ConfigurationSource source, const char* component) {
  platform::RotationPolicy policy;
  char text[32];
  readSetting(source, component, "logMaxSize", text, sizeof text);
  policy.maxSize = byteCountOf(text);
  readSetting(source, component, "logRotate", text, sizeof text);
  policy.daily = IniFile::toLower(IniFile::trim(text)) == "daily";
  readSetting(source, component, "logKeep", text, sizeof text);
  std::string_view keep = IniFile::trim(text);
  if (!keep.empty() && keep.size() <= 4 &&
      keep.find_first_not_of("0123456789") == std::string_view::npos) {
    policy.keep = std::atoi(std::string(keep).c_str());
  }
  return policy;
}

bool isApplication(const char* component) { return std::strcmp(component, kApplication) == 0; }

// The file names a section falls back on for those it leaves out; null: none.
using Fallback = const LogWrapper::Settings*;

// Reads the file name `key` of `component` into `name`; one that the section leaves out
// is `fallbackName`.
void readFileName(ConfigurationSource source, const char* component, const char* key,
                  const char* fallbackName, char (&name)[kFileNameCapacity]) {
  readSetting(source, component, key, name, sizeof name);
  if (!name[0]) copyFitted(name, sizeof name, fallbackName);
}

// The settings that the section of `component` in `source` gives; file names it leaves
// out are those of `fallback`.
void readSectionSettings(ConfigurationSource source, const char* component, Fallback fallback,
                         LogWrapper::Settings& settings) {
  readFileName(source, component, "logFileName", fallback ? fallback->logFile : "",
               settings.logFile);
  readFileName(source, component, "logErrorFileName", fallback ? fallback->errorFile : "",
               settings.errorFile);
  if (!settings.errorFile[0]) copyFitted(settings.errorFile, kFileNameCapacity, settings.logFile);
  readFileName(source, component, "logFileNameExport", fallback ? fallback->exportFile : "",
               settings.exportFile);
  char password[kFileNameCapacity];
  readSetting(source, component, "logExportPassword", password, sizeof password);
  settings.exportScrambled =
      !settings.exportFile[0] ||
      std::strncmp(password, kExportAccessCode, sizeof kExportAccessCode - 1) != 0;

  // Without a configuration file only "Application" logs, at level 3.
  char levelText[16];
  settings.mode = BaseLogger::kFileMode;
  if (source.present) {
    readSetting(source, component, "logLevel", levelText, sizeof levelText);
    settings.mode = modeSetting(source, component);
  } else {
    copyFitted(levelText, sizeof levelText, isApplication(component) ? "3" : "");
  }
  settings.level = levelOf(levelText);
}

// The file names of `logger` as a fallback.
void takeFileNames(Logger& logger, LogWrapper::Settings& names) {
  copyFitted(names.logFile, kFileNameCapacity, logger.getLogFileName());
  copyFitted(names.errorFile, kFileNameCapacity, logger.getErrorFileName());
  copyFitted(names.exportFile, kFileNameCapacity, logger.getExportFileName());
}

// Sets up `logger` from its section: file names first and the level last, since a
// thread that sees the level sees what was set before it.
void configureFromSection(Logger& logger, const char* component, Fallback fallback) {
  LogWrapper::Settings settings;
  readSectionSettings(currentConfiguration(), component, fallback, settings);
  logger.setLogFileName(settings.logFile);
  logger.setErrorFileName(settings.errorFile);
  logger.setExportFileName(settings.exportFile);
  logger.setExportScrambled(settings.exportScrambled);
  logger.setMode(settings.mode);
  logger.setRotation(rotationSetting(currentConfiguration(), component));
  logger.pendingConfiguration.store(configurationReadable() ? kNothingPending : kWholeSection);
  logger.setLevel(settings.level);
}

// The components configured so far, in the order of their configuration, so that
// setConfigFile can configure them again. Kept under setupMutex, and never destroyed,
// like the loggers.
struct ConfiguredComponent {
  Logger* logger;
  std::string name;
  bool fromSection;  // by a three-argument object; else by one with a file base
};
std::vector<ConfiguredComponent>& configuredComponents() {
  static auto* const components = new std::vector<ConfiguredComponent>;
  return *components;
}

// Configures `logger` unless an object did so before. File names that the section leaves
// out are those of the logger "Application" as it stands now, so the order in which
// components first log matters.
void configureIfNew(Logger& logger, const char* component) {
  if (logger.getLogFileName()[0] != '\0' || logger.getLevel() != -1) return;
  configuredComponents().push_back({&logger, component, true});
  refreshConfiguration();
  LogWrapper::Settings application;
  takeFileNames(*getLogger(kApplication), application);
  configureFromSection(logger, component, &application);
}

// The level that a four-argument object gives a component it finds unconfigured.
int32_t levelFromBase(const char* component) {
  char levelText[24];
  readSetting(currentConfiguration(), component, "logLevel", levelText, sizeof levelText);
  // The application's log starts with "Logfile created", whatever its level.
  if (isApplication(component) && !levelText[0]) copyFitted(levelText, sizeof levelText, "3");
  return levelOf(levelText);
}

// The level and rotation that a four-argument object sets for a component.
void configureLevelFromBase(Logger& logger, const char* component) {
  logger.setRotation(rotationSetting(currentConfiguration(), component));
  logger.pendingConfiguration.store(configurationReadable() ? kNothingPending : kLevelOnly);
  logger.setLevel(levelFromBase(component));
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
  if (unconfigured) {
    configuredComponents().push_back({&logger, component, false});
    if (isApplication(component)) logger.announce("Logfile created\n");
  }
  if (LogWrapper::configfilename) logger.setMode(modeSetting(currentConfiguration(), component));
  if (unconfigured) configureLevelFromBase(logger, component);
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
  // A Log.qzi that could not be found or read may have been put in place.
  if (!LogWrapper::configfilename) chooseConfigurationFile();
  refreshConfiguration();
  if (!configurationReadable()) return;
  switch (logger.pendingConfiguration.load(std::memory_order_relaxed)) {
    case kWholeSection: {
      LogWrapper::Settings application;
      takeFileNames(*getLogger(kApplication), application);
      configureFromSection(logger, component, &application);
      break;
    }
    case kLevelOnly:
      logger.setMode(modeSetting(currentConfiguration(), component));
      configureLevelFromBase(logger, component);
      break;
  }
}

// Configures every component configured so far again from the configuration file now
// chosen, as first objects would in the same order: a section that leaves out file names
// takes those of "Application" once it has been configured again, and none before.
// Components with a file base keep their file names and take the level and the mode.
void reconfigureAll() {
  refreshConfiguration();
  Fallback fallback = nullptr;
  LogWrapper::Settings application;
  for (const ConfiguredComponent& component : configuredComponents()) {
    const char* name = component.name.c_str();
    if (component.fromSection) {
      configureFromSection(*component.logger, name, fallback);
    } else {
      component.logger->setMode(modeSetting(currentConfiguration(), name));
      configureLevelFromBase(*component.logger, name);
    }
    if (isApplication(name)) {
      takeFileNames(*component.logger, application);
      fallback = &application;
    }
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
using qzutil::chooseConfigurationFile;
using qzutil::configureFromBase;
using qzutil::configureIfNew;
using qzutil::configureIfPending;
using qzutil::copyFitted;
using qzutil::formatFitted;
using qzutil::formatFittedV;
using qzutil::getLogger;
using qzutil::ILogger;
using qzutil::initDone;
using qzutil::insideSetup;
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
    // The search runs in a LogWrapper scope of its own, whose init returns at once.
    chooseConfigurationFile();
    initialized = true;
    initDone.store(true, std::memory_order_release);
    // The file search's own component, set up like every other once Log.qzi is known.
    configureIfNew(*getLogger(kUtil), kUtil);
  } catch (...) {
    // Left uninitialised (or "Util" unconfigured): the next constructor tries again.
  }
  initializing = false;
}

void LogWrapper::setConfigFile(const char* path) {
  // Made full before the lock: another thread may change the working directory, but the
  // caller meant the one it has now.
  char full[kFileNameCapacity];
  const bool named = path && *path;
  const bool fits = named && qzutil::fullPath(path, full, sizeof full);
  SetupScope setup;
  // A name too long to keep still names a file, one that cannot be read.
  qzutil::fileSetFromCode() = !named ? std::string() : fits ? std::string(full) : std::string(path);
  if (!initDone.load(std::memory_order_relaxed)) return;  // init takes it
  chooseConfigurationFile();
  qzutil::reconfigureAll();
}

LogWrapper::ConfigSource LogWrapper::locateConfigFile(char* path, std::size_t capacity,
                                                      bool* readable) {
  bool canRead = false;
  ConfigSource source;
  if (insideSetup) {
    source = qzutil::locate(path, capacity, canRead);
  } else {
    SetupScope setup;
    source = qzutil::locate(path, capacity, canRead);
  }
  if (readable) *readable = canRead;
  return source;
}

bool LogWrapper::readSettings(const char* configPath, const char* component,
                              Settings& settings) {
  std::string text;
  const bool present =
      configPath && qzutil::platform::readRegularFile(configPath, qzutil::IniFile::kMaxFileSize,
                                                      text, nullptr);
  const qzutil::ConfigurationSource source{text, present};
  Settings application;
  qzutil::readSectionSettings(source, qzutil::kApplication, nullptr, application);
  qzutil::readSectionSettings(source, orEmpty(component), &application, settings);
  return present;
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

// The levels above which each printf-style method writes, as the logger's operations
// filter, so that a message that would not be written is not formatted either.
#define QZUTIL_FORMATTED_LEVEL_METHOD(name, operation, threshold) \
  void LogWrapper::name(const char* format, ...) {                \
    std::va_list arguments;                                       \
    va_start(arguments, format);                                  \
    writeFormatted(&ILogger::operation, threshold, format, arguments); \
    va_end(arguments);                                            \
  }
QZUTIL_FORMATTED_LEVEL_METHOD(errorf, error, 0)
QZUTIL_FORMATTED_LEVEL_METHOD(warnf, warn, 1)
QZUTIL_FORMATTED_LEVEL_METHOD(infof, info, 2)
QZUTIL_FORMATTED_LEVEL_METHOD(debugf, debug, 3)
QZUTIL_FORMATTED_LEVEL_METHOD(debugallf, debugall, 4)
#undef QZUTIL_FORMATTED_LEVEL_METHOD

void LogWrapper::vlogf(int level, const char* format, std::va_list arguments) {
  static void (ILogger::*const kOperations[])(const char*, int, ...) = {
      &ILogger::error, &ILogger::warn, &ILogger::info, &ILogger::debug, &ILogger::debugall};
  if (level < 1 || level > 5) return;
  writeFormatted(kOperations[level - 1], level - 1, format, arguments);
}

void LogWrapper::writeFormatted(void (ILogger::*operation)(const char*, int, ...),
                                int threshold, const char* format, std::va_list arguments) {
  if (!logger) return;
  // Before the level decides: a component waiting for Log.qzi is at level 0 meanwhile.
  configureIfPending(*static_cast<Logger*>(logger), component);
  if (logger->getLevel() <= threshold) return;
  char message[BaseLogger::kTextCapacity];
  formatFittedV(message, sizeof message, false, orEmpty(format), arguments);
  writeMessage(operation, message);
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
