// Choosing the configuration and keeping its text: the text that setConfigText handed
// over, else the file that setConfigFile named, QZUTIL_LOG_CONFIG, then the file
// search; a file is read again only when it changed.
// Thread safety: every function here is called under the set-up lock (ComponentSetup.h).
#ifndef QZUTIL_LOGGING_CONFIGURATIONFILE_H_
#define QZUTIL_LOGGING_CONFIGURATIONFILE_H_

#include <cstddef>
#include <string>

#include "logging/SettingsReader.h"
#include "qzutil/LogWrapper.h"

namespace qzutil {

// The file that setConfigFile named, as a full path; empty when it named none. Never
// destroyed, so that objects made while the process ends still find it.
std::string& fileSetFromCode();

// Makes `text` the configuration ahead of every file; null hands the choice back to the
// files. Takes effect at the next chooseConfigurationFile.
void setTextFromCode(const char* text, std::size_t length);

// Whether there is a configuration to read: a text from code or a file that could be
// read when it was chosen.
bool configurationChosen();

// `name` as a full path (relative names count from the working directory) in `path`;
// false when it does not fit.
bool fullPath(const char* name, char* path, std::size_t capacity);

// Which configuration file the set-up would take now, its full path in `path` (empty
// for kConfigNone), and whether it can be read.
LogWrapper::ConfigSource locate(char* path, std::size_t capacity, bool& readable);

// Takes the text from code when there is one (LogWrapper::configfilename is then null),
// else sets configfilename from the place that locate chooses; null when the file
// chosen cannot be read. The configuration in force stays only if it is the same.
void chooseConfigurationFile();

// Brings the configuration in force up to date with the file that configfilename names:
// a version of it that reads whole and holds something replaces it; a file missing,
// empty or unreadable leaves it as it is.
void refreshConfiguration();

// Whether a configuration is in force. A logger configured without one is configured
// again once there is one: the file may have been missing, or caught while it was
// being rewritten, when it was first wanted.
bool configurationReadable();

// The configuration in force; empty text when there is none.
ConfigurationSource currentConfiguration();

}  // namespace qzutil

#endif  // QZUTIL_LOGGING_CONFIGURATIONFILE_H_
