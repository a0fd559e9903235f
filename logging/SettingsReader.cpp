// Reading a component's settings out of the text of Log.qzi.
#include "logging/SettingsReader.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "BuildConfig.h"
#include "logging/FittedText.h"
#include "logging/Logger.h"
#include "util/IniFile.h"

namespace qzutil {
namespace {

constexpr std::size_t kFileNameCapacity = LogWrapper::kFileNameCapacity;  // and the password
constexpr int32_t kMostLevel = 5;

// A password value that begins with the access code (set when the library is built)
// unlocks plain-text export records.
constexpr const char kExportAccessCode[] = QZUTIL_EXPORT_ACCESS_CODE;
static_assert(sizeof kExportAccessCode == 6, "the export access code has five digits");

// Reads `key` from the section `component` of `source` into `value`: empty when there is
// no such key.
void readSetting(ConfigurationSource source, const char* component, const char* key,
                 char* value, std::size_t capacity) {
  IniFile::instance().getValueIn(source.text, component, key, "", value, capacity);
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

// Reads the file name `key` of `component` into `name`; one that the section leaves out
// is `fallbackName`.
void readFileName(ConfigurationSource source, const char* component, const char* key,
                  const char* fallbackName, char (&name)[kFileNameCapacity]) {
  readSetting(source, component, key, name, sizeof name);
  if (!name[0]) copyFitted(name, sizeof name, fallbackName);
}

}  // namespace

// The words compare case-sensitively.
int32_t modeSetting(ConfigurationSource source, const char* component) {
  char word[24];
  readSetting(source, component, "logMode", word, sizeof word);
  if (std::strcmp(word, "console") == 0) return BaseLogger::kConsoleMode;
  if (std::strcmp(word, "visualstudio") == 0) return BaseLogger::kDebuggerMode;
  return BaseLogger::kFileMode;
}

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


int32_t levelFromBase(ConfigurationSource source, const char* component) {
  char levelText[24];
  readSetting(source, component, "logLevel", levelText, sizeof levelText);
  // The application's log starts with "Logfile created", whatever its level.
  if (isApplication(component) && !levelText[0]) copyFitted(levelText, sizeof levelText, "3");
  return levelOf(levelText);
}

bool isApplication(const char* component) { return std::strcmp(component, kApplication) == 0; }

}  // namespace qzutil
