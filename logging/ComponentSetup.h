// The set-up of components: configuring a component's logger from Log.qzi when it is
// first used, again when it waited for a readable file, and all of them again when
// setConfigFile names another file.
// Thread safety: one thread at a time runs the set-up, under the lock that SetupScope
// holds; what it leaves is published through `initDone` and each logger's level, which a
// configuration sets last, so objects of a component already set up take no lock.
#ifndef QZUTIL_LOGGING_COMPONENTSETUP_H_
#define QZUTIL_LOGGING_COMPONENTSETUP_H_

#include <atomic>
#include <mutex>

#include "logging/Logger.h"
#include "qzutil/LogWrapper.h"

namespace qzutil {

// The file search's own component.
constexpr const char kUtil[] = "Util";

// Set once init has chosen the configuration file.
extern std::atomic<bool> initDone;

// Whether this thread runs the set-up. The set-up searches files, and each search makes a
// LogWrapper for "Util": such an object neither waits for the set-up nor starts one.
extern __thread bool insideSetup;  // C's thread-local storage: no wrapper call per read

// Holds the set-up lock for its scope.
class SetupScope {
 public:
  SetupScope();
  ~SetupScope();
  SetupScope(const SetupScope&) = delete;
  SetupScope& operator=(const SetupScope&) = delete;

 private:
  std::lock_guard<std::mutex> lock;
};

// Configures `logger` from the section `component` unless an object did so before. File
// names that the section leaves out are those of the logger "Application" as it stands
// now, so the order in which components first log matters.
void configureIfNew(Logger& logger, const char* component);

// What the four-argument constructor sets: file names from `fileBase` when the logger
// has none (none at all for a null fileBase), the level when it has none, and the mode
// from Log.qzi every time.
void configureFromBase(Logger& logger, const char* component, const char* fileBase);

// Configures `logger` again if it was configured without a readable Log.qzi and the file
// can be read now. Looks at most every half second per logger; costs one load while
// nothing is pending. Takes the set-up lock itself.
void configureIfPending(Logger& logger, const char* component);

// Gives `component` `settings` (already checked) ahead of any configuration, now and
// whenever the components are configured again.
void setFromCode(const char* component, const LogWrapper::Settings& settings);

// Configures every component configured so far again from the configuration file now
// chosen, as first objects would in the same order.
void reconfigureAll();

}  // namespace qzutil

#endif  // QZUTIL_LOGGING_COMPONENTSETUP_H_
