// Reading a component's settings out of the text of Log.qzi: the keys of its section and
// what each value means.
// Thread safety: the functions keep no state.
#ifndef QZUTIL_LOGGING_SETTINGSREADER_H_
#define QZUTIL_LOGGING_SETTINGSREADER_H_

#include <cstdint>
#include <string_view>

#include "platform/platform.h"
#include "qzutil/LogWrapper.h"

namespace qzutil {

// The component that others fall back on for the file names their sections leave out.
constexpr const char kApplication[] = "Application";

bool isApplication(const char* component);

// The text of a configuration file, and whether there is one (an empty file is one).
struct ConfigurationSource {
  std::string_view text;
  bool present;
};

// The file names a section falls back on for those it leaves out; null: none.
using Fallback = const LogWrapper::Settings*;

// The settings that the section of `component` in `source` gives; file names it leaves
// out are those of `fallback`.
void readSectionSettings(ConfigurationSource source, const char* component, Fallback fallback,
                         LogWrapper::Settings& settings);

// The output mode that the key logMode of `component` selects.
int32_t modeSetting(ConfigurationSource source, const char* component);

// The rotation that logMaxSize, logRotate and logKeep of `component` ask for: off unless
// one of the first two is set.
platform::RotationPolicy rotationSetting(ConfigurationSource source, const char* component);

// The level that a four-argument object gives a component it finds unconfigured.
int32_t levelFromBase(ConfigurationSource source, const char* component);

}  // namespace qzutil

#endif  // QZUTIL_LOGGING_SETTINGSREADER_H_
