// LogWrapper: the logging facade and its configuration from Log.qzi.
#include "qzutil/LogWrapper.h"

#include <cstdlib>
#include <cstring>

#include "logging/FittedText.h"
#include "logging/IniFile.h"
#include "logging/Logger.h"
#include "util/QZUtilImpl.h"

bool LogWrapper::initialized = false;
bool LogWrapper::initializing = false;
char* LogWrapper::configfilename = nullptr;

namespace {

using qzutil::copyFitted;

constexpr std::size_t kFileNameCapacity = 2048;  // file names and the password
constexpr const char kConfigurationFile[] = "Log.qzi";
constexpr const char kApplication[] = "Application";  // the component others fall back on
constexpr const char kMessageFormat[] = "%s/%s, %s: %s\n";

// A password value that begins with the access code (set when the library is built)
// unlocks plain-text export records.
constexpr const char kExportAccessCode[] = QZUTIL_EXPORT_ACCESS_CODE;
static_assert(sizeof kExportAccessCode == 6, "the export access code has five digits");

const char* orEmpty(const char* text) { return text ? text : ""; }

// Reads `key` from the section `component` of Log.qzi into `value`: empty when no
// configuration file was found, when it has gone since, or when the key is absent.
void readSetting(const char* component, const char* key, char* value, std::size_t capacity) {
  value[0] = '\0';
  if (!LogWrapper::configfilename) return;
  const char* path = QZUtilImpl::instance().findPathOfFile(LogWrapper::configfilename, nullptr);
  if (path) IniFile::instance().getValue(path, component, key, "", value, capacity);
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

bool isApplication(const char* component) { return std::strcmp(component, kApplication) == 0; }

// Sets up a logger that no object has configured yet from its section of Log.qzi. File
// names that the section leaves out are those of the logger "Application" as it stands
// now, so the order in which components first log matters.
void configureFromSection(ILogger& logger, const char* component) {
  char logName[kFileNameCapacity];
  readSetting(component, "logFileName", logName, sizeof logName);
  if (!logName[0]) copyFitted(logName, sizeof logName, getLogger(kApplication)->getLogFileName());
  logger.setLogFileName(logName);

  char errorName[kFileNameCapacity];
  readSetting(component, "logErrorFileName", errorName, sizeof errorName);
  if (!errorName[0]) {
    copyFitted(errorName, sizeof errorName, getLogger(kApplication)->getErrorFileName());
  }
  logger.setErrorFileName(errorName[0] ? errorName : logName);

  char exportName[kFileNameCapacity];
  char password[kFileNameCapacity];
  readSetting(component, "logFileNameExport", exportName, sizeof exportName);
  readSetting(component, "logExportPassword", password, sizeof password);
  if (!exportName[0]) {
    copyFitted(exportName, sizeof exportName, getLogger(kApplication)->getExportFileName());
  }
  if (exportName[0]) {
    logger.setExportFileName(exportName);
    if (std::strncmp(password, kExportAccessCode, sizeof kExportAccessCode - 1) == 0) {
      logger.setExportScrambled(false);
    }
  }

  // Without a configuration file only "Application" logs, at level 3.
  char levelText[16];
  if (LogWrapper::configfilename) {
    readSetting(component, "logLevel", levelText, sizeof levelText);
  } else {
    copyFitted(levelText, sizeof levelText, isApplication(component) ? "3" : "");
  }
  logger.setLevel(std::atoi(levelText));

  if (LogWrapper::configfilename) logger.setMode(modeSetting(component));
}

}  // namespace

void LogWrapper::init() {
  if (initialized || initializing) return;
  initializing = true;
  try {
    // The search runs in a LogWrapper scope of its own, whose init returns at once.
    const char* found = QZUtilImpl::instance().findPathOfFile(kConfigurationFile, nullptr);
    char* path = nullptr;
    if (found) {
      path = new char[kFileNameCapacity];
      copyFitted(path, kFileNameCapacity, found);
    }
    configfilename = path;
    initialized = true;
  } catch (...) {
    // Left uninitialised: the next constructor tries again.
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
  if (logger->getLogFileName()[0] == '\0' && logger->getLevel() == -1) {
    configureFromSection(*logger, component);
  }
  logger->debugall("%s/%s, %s: enter\n", 3, component, module, function);
}

LogWrapper::LogWrapper(const char* componentName, const char* moduleName,
                       const char* functionName, const char* fileBase)
    : logger(nullptr) {
  attach(componentName, moduleName, functionName);
  if (!logger) return;
  if (!fileBase) {
    logger->setLogFileName(nullptr);
    logger->setErrorFileName(nullptr);
  } else if (logger->getLogFileName()[0] == '\0') {
    char name[kFileNameCapacity];
    qzutil::formatFitted(name, sizeof name, false, "%s.log", fileBase);
    logger->setLogFileName(name);
    qzutil::formatFitted(name, sizeof name, false, "%s.err", fileBase);
    logger->setErrorFileName(name);
  }
  if (logger->getLevel() == -1) {
    char levelText[24];
    readSetting(component, "logLevel", levelText, sizeof levelText);
    if (isApplication(component)) {
      // The application's log always starts with this line, whatever its level.
      if (!levelText[0]) copyFitted(levelText, sizeof levelText, "3");
      logger->setLevel(3);
      logger->info("%s%s\n", 2, "Logfile created", "");
      logger->setLevel(0);
    }
    logger->setLevel(std::atoi(levelText));
  }
  if (configfilename) logger->setMode(modeSetting(component));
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
  char header[BaseLogger::kTextCapacity];
  qzutil::formatFitted(header, sizeof header, true, kMessageFormat, component, module, function,
                       orEmpty(message));
  logger->dataexport(header, values, count);
}
