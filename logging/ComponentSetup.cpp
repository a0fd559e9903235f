// The set-up of components from Log.qzi.
#include "logging/ComponentSetup.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "logging/ConfigurationFile.h"
#include "logging/FittedText.h"
#include "logging/SettingsReader.h"

namespace qzutil {

std::atomic<bool> initDone{false};
__thread bool insideSetup = false;

namespace {

// What a logger configured without a readable Log.qzi still has to take from it
// (Logger::pendingConfiguration): the whole section, as the three-argument constructor
// configures, or the level, as the four-argument one does.
constexpr int32_t kNothingPending = 0;
constexpr int32_t kWholeSection = 1;
constexpr int32_t kLevelOnly = 2;

// How often such a logger looks for Log.qzi, while it is used: it takes its settings
// within a second of the file becoming readable.
constexpr std::uint32_t kConfigurationLookInterval = 500;  // milliseconds

constexpr std::size_t kFileNameCapacity = LogWrapper::kFileNameCapacity;

// The set-up lock: init's search for Log.qzi, the configuration of a logger.
std::mutex setupMutex;

// The set-up lock is taken before any logger's: a fork waits for it first, then for the
// loggers (whose handlers, installed before these, run after them).
[[maybe_unused]] const bool setupForkHandlersInstalled =
    installForkHandlers() && platform::atFork([] { setupMutex.lock(); },
                                              [] { setupMutex.unlock(); },
                                              [] { setupMutex.unlock(); });

// The file names of `logger` as a fallback.
void takeFileNames(Logger& logger, LogWrapper::Settings& names) {
  copyFitted(names.logFile, kFileNameCapacity, logger.getLogFileName());
  copyFitted(names.errorFile, kFileNameCapacity, logger.getErrorFileName());
  copyFitted(names.exportFile, kFileNameCapacity, logger.getExportFileName());
  names.logFileLine = names.errorFileLine = names.exportFileLine = 0;
}

// The settings that setComponentSettings gave components, by name. Kept under
// setupMutex, and never destroyed, like the loggers.
std::map<std::string, LogWrapper::Settings>& settingsFromCode() {
  static auto* const settings = new std::map<std::string, LogWrapper::Settings>;
  return *settings;
}

// The settings from code of `component`; null when it has none.
const LogWrapper::Settings* fromCode(const char* component) {
  const auto& all = settingsFromCode();
  const auto found = all.find(component);
  return found == all.end() ? nullptr : &found->second;
}

// Gives `logger` `settings`: file names first and the level last, since a thread that
// sees the level sees what was set before it.
void apply(Logger& logger, const LogWrapper::Settings& settings, int32_t pending) {
  logger.setLogFileName(settings.logFile);
  logger.setErrorFileName(settings.errorFile);
  logger.setExportFileName(settings.exportFile);
  logger.setExportScrambled(settings.exportScrambled);
  logger.setMode(settings.mode);
  logger.setRotation(rotationOf(settings));
  logger.pendingConfiguration.store(pending);
  logger.setLevel(settings.level);
}

// Sets up `logger` from its section, or from code when it has settings from there.
void configureFromSection(Logger& logger, const char* component, Fallback fallback) {
  if (const LogWrapper::Settings* settings = fromCode(component)) {
    apply(logger, *settings, kNothingPending);
    return;
  }
  LogWrapper::Settings settings;
  readComponentSettings(currentConfiguration(), component, fallback, settings, nullptr);
  apply(logger, settings, configurationReadable() ? kNothingPending : kWholeSection);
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

// What an object with a file base takes from the section of `component`: the mode, and
// for a component it finds unconfigured the level and the rotation.
class BaseSettings {
 public:
  explicit BaseSettings(const char* component) : component(component) {
    levelGiven = readComponentSettings(currentConfiguration(), component, nullptr, settings,
                                       nullptr);
  }

  int mode() const { return settings.mode; }

  void configureLevel(Logger& logger) const {
    logger.setRotation(rotationOf(settings));
    logger.pendingConfiguration.store(configurationReadable() ? kNothingPending : kLevelOnly);
    logger.setLevel(levelFromBase(component, settings, levelGiven));
  }

 private:
  const char* component;
  LogWrapper::Settings settings;
  bool levelGiven;
};

}  // namespace

SetupScope::SetupScope() : lock(setupMutex) { insideSetup = true; }

SetupScope::~SetupScope() { insideSetup = false; }

void configureIfNew(Logger& logger, const char* component) {
  if (logger.getLogFileName()[0] != '\0' || logger.getLevel() != -1) return;
  configuredComponents().push_back({&logger, component, true});
  refreshConfiguration();
  LogWrapper::Settings application;
  takeFileNames(*getLogger(kApplication), application);
  configureFromSection(logger, component, &application);
}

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
  if (fromCode(component)) return;
  const BaseSettings settings(component);
  if (configurationChosen()) logger.setMode(settings.mode());
  if (unconfigured) settings.configureLevel(logger);
}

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
  if (!configurationChosen()) chooseConfigurationFile();
  refreshConfiguration();
  if (!configurationReadable()) return;
  switch (logger.pendingConfiguration.load(std::memory_order_relaxed)) {
    case kWholeSection: {
      LogWrapper::Settings application;
      takeFileNames(*getLogger(kApplication), application);
      configureFromSection(logger, component, &application);
      break;
    }
    case kLevelOnly: {
      const BaseSettings settings(component);
      logger.setMode(settings.mode());
      settings.configureLevel(logger);
      break;
    }
  }
}

// A section that leaves out file names
// takes those of "Application" once it has been configured again, and none before.
// Components with a file base keep their file names and take the level and the mode.
void reconfigureAll() {
  refreshConfiguration();
  Fallback fallback = nullptr;
  LogWrapper::Settings application;
  for (const ConfiguredComponent& component : configuredComponents()) {
    const char* name = component.name.c_str();
    if (component.fromSection || fromCode(name)) {
      configureFromSection(*component.logger, name, fallback);
    } else {
      const BaseSettings settings(name);
      component.logger->setMode(settings.mode());
      settings.configureLevel(*component.logger);
    }
    if (isApplication(name)) {
      takeFileNames(*component.logger, application);
      fallback = &application;
    }
  }
}

void setFromCode(const char* component, const LogWrapper::Settings& settings) {
  settingsFromCode()[component] = settings;
  Logger& logger = *getLogger(component);
  if (logger.getLevel() == -1) configuredComponents().push_back({&logger, component, true});
  apply(logger, settings, kNothingPending);
}

}  // namespace qzutil
