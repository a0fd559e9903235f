// LogWrapper: the logging facade. Its set-up from Log.qzi is in ComponentSetup.cpp.
#include "qzutil/LogWrapper.h"

#include <cstring>
#include <string>

#include "logging/ComponentSetup.h"
#include "logging/ConfigurationFile.h"
#include "logging/FileProblems.h"
#include "logging/FittedText.h"
#include "logging/Logger.h"
#include "logging/SettingsReader.h"
#include "util/IniFile.h"

bool LogWrapper::initialized = false;
bool LogWrapper::initializing = false;
// Points into a block that ConfigurationFile.cpp keeps for the life of the process. It is null
// while no readable file is chosen, and also while a text from code is in force.
char* LogWrapper::configfilename = nullptr;

// The logger core and its set-up, as the members of LogWrapper use them.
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
using qzutil::kUtil;
using qzutil::Logger;
using qzutil::orEmpty;
using qzutil::SetupScope;

void LogWrapper::init() {
  // The acquire load pairs with the release store below: a thread that sees true also sees the
  // chosen configuration, so it skips the lock. insideSetup is true while this thread already
  // holds the non-recursive set-up lock, for example in the search's own "Util" object, so it must
  // not take the lock again.
  if (initDone.load(std::memory_order_acquire) || insideSetup) return;
  SetupScope setup;
  // Checked again under the lock, because another thread may have finished init while this one
  // waited for it.
  if (initDone.load(std::memory_order_relaxed)) return;
  initializing = true;
  try {
    // The search runs in a LogWrapper scope of its own, whose init returns at once.
    chooseConfigurationFile();
    initialized = true;
    // Published before "Util" is configured, so the LogWrapper that configureIfNew's search makes
    // sees init as done.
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
  char full[LogWrapper::kFileNameCapacity];
  const bool named = path && *path;
  // When the full path does not fit, `full` stays unused and the name is kept as given.
  const bool fits = named && qzutil::fullPath(path, full, sizeof full);
  SetupScope setup;
  // A name too long to keep still names a file, one that cannot be read.
  qzutil::fileSetFromCode() = !named ? std::string() : fits ? std::string(full) : std::string(path);
  // Before init only the name is recorded; init's chooseConfigurationFile finds it through locate.
  if (!initDone.load(std::memory_order_relaxed)) return;  // init takes it
  chooseConfigurationFile();
  // Run inside the same scope as the choice, so no object is configured between the new choice and
  // the pass over every configured component.
  qzutil::reconfigureAll();
}

void LogWrapper::setConfigText(const char* text, std::size_t length) {
  SetupScope setup;
  // A null text hands the choice back to the files at the next chooseConfigurationFile.
  qzutil::setTextFromCode(text, length);
  if (!initDone.load(std::memory_order_relaxed)) return;  // init takes it
  chooseConfigurationFile();
  qzutil::reconfigureAll();
}

bool LogWrapper::setComponentSettings(const char* component, const Settings& settings) {
  // Each file name array must hold a terminator within its own size, so it can be read as a C
  // string without going past the array.
  auto terminated = [](const char (&name)[kFileNameCapacity]) {
    return std::memchr(name, '\0', sizeof name) != nullptr;
  };
  // Rejects a null or empty component and any level, mode or keep count outside the ranges the
  // logger accepts. Nothing is stored in that case.
  if (!component || !*component || settings.level < 0 ||
      settings.level > qzutil::kDebugallLevel || settings.mode < BaseLogger::kFileMode ||
      settings.mode > BaseLogger::kDebuggerMode || settings.keep < 0 ||
      settings.keep > kMostKept || !terminated(settings.logFile) ||
      !terminated(settings.errorFile) || !terminated(settings.exportFile)) {
    return false;
  }
  // init takes the set-up lock itself, so it runs before the SetupScope below and not inside it.
  init();
  SetupScope setup;
  qzutil::setFromCode(component, settings);
  return true;
}

LogWrapper::ConfigSource LogWrapper::locateConfigFile(char* path, std::size_t capacity,
                                                      bool* readable) {
  bool canRead = false;
  ConfigSource source;
  // insideSetup means this thread already holds the set-up lock during the file search, and taking
  // it again would block on the same std::mutex.
  if (insideSetup) {
    source = qzutil::locate(path, capacity, canRead);
  } else {
    SetupScope setup;
    source = qzutil::locate(path, capacity, canRead);
  }
  if (readable) *readable = canRead;
  return source;
}

static_assert(LogWrapper::kMaxConfigFileSize == qzutil::IniFile::kMaxFileSize,
              "the configuration is read as the ini reader reads any file");

bool LogWrapper::readSettings(const char* configPath, const char* component,
                              Settings& settings) {
  std::string text;
  // A null path, or a file that does not read, counts as no configuration at all.
  const bool present = configPath && qzutil::platform::readRegularFile(
                                         configPath, qzutil::IniFile::kMaxFileSize, text, nullptr) ==
                                         qzutil::platform::FileRead::kRead;
  readSettingsFromText(present ? text.data() : nullptr, text.size(), component, settings,
                       nullptr, nullptr);
  return present;
}

LogWrapper::ConfigFileState LogWrapper::readConfigFile(
    const char* path, void (*take)(void* context, const char* text, std::size_t length),
    void* context) {
  using qzutil::platform::FileRead;
  std::string text;
  switch (qzutil::platform::readRegularFile(orEmpty(path), qzutil::IniFile::kMaxFileSize, text, nullptr)) {
    case FileRead::kRead:
      if (take) take(context, text.data(), text.size());
      return kConfigFileRead;
    case FileRead::kMissing:
      return kConfigFileMissing;
    case FileRead::kNotRegular:
      return kConfigFileNotRegular;
    case FileRead::kTooLarge:
      return kConfigFileTooLarge;
    case FileRead::kPermissionDenied:
      return kConfigFilePermissionDenied;
    case FileRead::kFailed:
      break;
  }
  return kConfigFileUnreadable;
}

void LogWrapper::readSettingsFromText(const char* text, std::size_t length,
                                      const char* component, Settings& settings,
                                      SettingsNote note, void* context) {
  // The flag tells the reader whether a configuration exists. A null text gives an empty text with
  // the flag false, not an empty configuration.
  const qzutil::ConfigurationSource source{text ? std::string_view(text, length) : "",
                                           text != nullptr};
  Settings application;
  // "Application" is read first and passed as the fallback, so the component's section takes from
  // it what it leaves out, as the set-up does.
  qzutil::readComponentSettings(source, qzutil::kApplication, nullptr, application, nullptr);
  qzutil::SettingsNotes notes;
  // Notes are collected only when a callback was given; each one is then handed over with its line
  // number as an int.
  qzutil::readComponentSettings(source, orEmpty(component), &application, settings,
                                note ? &notes : nullptr);
  for (const qzutil::SettingsNote& each : notes) {
    note(context, static_cast<int>(each.line), each.text.c_str());
  }
}

void LogWrapper::listSections(const char* text, std::size_t length,
                              void (*section)(void* context, int line, const char* name),
                              void* context) {
  // Without a text or a callback, no section is reported.
  if (!text || !section) return;
  qzutil::IniFile::forEachSectionHeader(
      std::string_view(text, length), [&](std::size_t line, std::string_view name) {
        // The name is copied so the callback gets a terminated string; that pointer is valid only
        // during the call.
        section(context, static_cast<int>(line), std::string(name).c_str());
      });
}

void LogWrapper::setFileProblemHandler(FileProblemHandler handler, void* context) {
  qzutil::setFileProblemHandler(handler, context);
}

void LogWrapper::attach(const char* componentName, const char* moduleName,
                        const char* functionName) {
  // init first, so the configuration is chosen before the logger is looked up. The three names are
  // cut to their arrays by copyFitted.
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
  // A level of -1 means no object has configured this logger yet. Inside the set-up, the "Util"
  // object takes no lock and starts no configuration; configureIfPending returns at once there
  // too.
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

// A copy shares the logger and the names and configures nothing; it writes no enter line, yet its
// destructor writes a leave line.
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
    // Lets a component that is waiting for a readable Log.qzi take its settings before this line
    // is judged by its level.
    configureIfPending(*static_cast<Logger*>(logger), component);
    (logger->*operation)(BaseLogger::kMessageFormat, 4, component, module, function, orEmpty(message));
  }
}

#define QZUTIL_FORMATTED_LEVEL_METHOD(name, level) \
  void LogWrapper::name(const char* format, ...) {  \
    std::va_list arguments;                         \
    va_start(arguments, format);                    \
    vlogf(level, format, arguments);                \
    va_end(arguments);                              \
  }
QZUTIL_FORMATTED_LEVEL_METHOD(errorf, qzutil::kErrorLevel)
QZUTIL_FORMATTED_LEVEL_METHOD(warnf, qzutil::kWarnLevel)
QZUTIL_FORMATTED_LEVEL_METHOD(infof, qzutil::kInfoLevel)
QZUTIL_FORMATTED_LEVEL_METHOD(debugf, qzutil::kDebugLevel)
QZUTIL_FORMATTED_LEVEL_METHOD(debugallf, qzutil::kDebugallLevel)
#undef QZUTIL_FORMATTED_LEVEL_METHOD

void LogWrapper::vlogf(int level, const char* format, std::va_list arguments) {
  // Indexed by level - kErrorLevel, so the levels from kErrorLevel to kDebugallLevel must be
  // consecutive and listed in this order.
  static void (ILogger::*const kOperations[])(const char*, int, ...) = {
      &ILogger::error, &ILogger::warn, &ILogger::info, &ILogger::debug, &ILogger::debugall};
  // A level outside that range is dropped without any line being written.
  if (level < qzutil::kErrorLevel || level > qzutil::kDebugallLevel) return;
  // The logger's threshold, so that a message that would not be written is not
  // formatted either.
  writeFormatted(kOperations[level - qzutil::kErrorLevel],
                 qzutil::thresholdOf(static_cast<qzutil::MessageLevel>(level)), format, arguments);
}

void LogWrapper::writeFormatted(void (ILogger::*operation)(const char*, int, ...),
                                int threshold, const char* format, std::va_list arguments) {
  if (!logger) return;
  // Before the level decides: a component waiting for Log.qzi is at level 0 meanwhile.
  configureIfPending(*static_cast<Logger*>(logger), component);
  // Returning here skips the formatting: a message is formatted only when the logger's level
  // exceeds the threshold of the message's level.
  if (logger->getLevel() <= threshold) return;
  char message[BaseLogger::kTextCapacity];
  // No line feed is forced on a cut message. The result is passed to writeMessage as a %s
  // argument, so any percent sign it contains is not read as a format again.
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
  // true keeps a final line feed when a header that ends a line has to be cut; the logger decides
  // whether the record is written.
  formatFitted(header, sizeof header, true, BaseLogger::kMessageFormat, component, module, function,
               orEmpty(message));
  logger->dataexport(header, values, count);
}
