// The settings reader: what the text of Log.qzi gives one component (level, files, mode,
// rotation), with notes on what it refused or read only in part. The library configures
// its loggers with it and `qzutil log-config` reports with it, so both read alike.
// Thread safety: the functions keep no state.
#ifndef QZUTIL_LOGGING_SETTINGSREADER_H_
#define QZUTIL_LOGGING_SETTINGSREADER_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "logging/RotatingLogFile.h"
#include "qzutil/LogWrapper.h"

namespace qzutil {

// The component that others fall back on for the file names their sections leave out.
constexpr const char kApplication[] = "Application";

bool isApplication(std::string_view component);

// The text of a configuration file, and whether there is one (an empty file is one).
struct ConfigurationSource {
  std::string_view text;
  bool present;
};

// The file names a section falls back on for those it leaves out; null: none.
using Fallback = const LogWrapper::Settings*;

// A note of the reader: the line it concerns (0: the text as a whole) and what it found.
struct SettingsNote {
  std::size_t line;
  std::string text;
};
using SettingsNotes = std::vector<SettingsNote>;

// The settings that the section of `component` in `source` gives; file names it leaves
// out are those of `fallback`. Without a configuration file only "Application" logs, at
// level 3. Adds a note to `notes` (when not null) for each thing it refused, ignored or
// read only in part. True when the section sets logLevel.
bool readComponentSettings(ConfigurationSource source, std::string_view component,
                           Fallback fallback, LogWrapper::Settings& settings,
                           SettingsNotes* notes);

// The level that a four-argument object gives a component it finds unconfigured in
// `settings` (read by readComponentSettings, `levelGiven` its result): the application's
// log starts with "Logfile created", so it logs at 3 unless its section says otherwise.
int levelFromBase(std::string_view component, const LogWrapper::Settings& settings,
                  bool levelGiven);

// The rotation that `settings` ask for.
RotationPolicy rotationOf(const LogWrapper::Settings& settings);

}  // namespace qzutil

#endif  // QZUTIL_LOGGING_SETTINGSREADER_H_
