// The settings reader.
#include "logging/SettingsReader.h"

#include <cstdint>
#include <cstring>

#include "BuildConfig.h"
#include "logging/FittedText.h"
#include "logging/Logger.h"
#include "util/IniFile.h"

namespace qzutil {
namespace {

// A password value that begins with the access code (set when the library is built)
// unlocks plain-text export records.
constexpr const char kExportAccessCode[] = QZUTIL_EXPORT_ACCESS_CODE;
static_assert(sizeof kExportAccessCode == 6, "the export access code has five digits");

constexpr int kMostLevel = 5;
constexpr int kApplicationLevel = 3;  // without a configuration file
constexpr int kDefaultKeep = RotationPolicy().keep;

// The keys of a section, in the order a report shows them.
enum Key : std::size_t {
  kLogFileName,
  kLogErrorFileName,
  kLogFileNameExport,
  kLogExportPassword,
  kLogLevel,
  kLogMode,
  kLogMaxSize,
  kLogRotate,
  kLogKeep,
  kKeyCount
};
constexpr std::string_view kKeyNames[kKeyCount] = {
    "logFileName", "logErrorFileName", "logFileNameExport", "logExportPassword", "logLevel",
    "logMode",     "logMaxSize",       "logRotate",         "logKeep"};

// The values of a section's known keys, each with its line (0: the section leaves it out).
struct SectionValues {
  std::string_view value[kKeyCount];
  std::size_t line[kKeyCount] = {};
};

// Takes notes for a caller that wants them; composes none otherwise.
class Notes {
 public:
  explicit Notes(SettingsNotes* notes) : notes(notes) {}

  bool wanted() const { return notes != nullptr; }

  void add(std::size_t line, std::string text) {
    if (notes) notes->push_back({line, std::move(text)});
  }

  // A note on the value `value` of `key`, `verdict` saying what the reader made of it. A
  // value with a blank inside may carry a remark meant as a comment, which then belongs
  // to the value.
  void onValue(std::size_t line, std::string_view key, std::string_view value,
               const std::string& verdict) {
    if (!notes) return;
    std::string text = std::string(key) + " '" + std::string(value) + "' " + verdict;
    const std::size_t blank = value.find_first_of(" \t");
    if (blank != std::string_view::npos && blank > 0) {
      text += " (the ini syntax has no comments: the text after '" +
              std::string(value.substr(0, blank)) + "' belongs to the value)";
    }
    add(line, std::move(text));
  }

 private:
  SettingsNotes* notes;
};

// The known keys of the section `component`, with notes on the other lines.
SectionValues sectionValues(std::string_view text, std::string_view component, Notes& notes) {
  SectionValues values;
  const std::size_t header = IniFile::forEachLineOfSection(
      text, component, [&](std::size_t number, std::string_view line) {
        if (line.empty()) return true;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
          notes.add(number, "the line holds no '=' and is ignored");
          return true;
        }
        const std::string_view name = IniFile::trim(line.substr(0, equals));
        for (std::size_t key = 0; key < kKeyCount; ++key) {
          if (!IniFile::equalsIgnoringCase(name, kKeyNames[key])) continue;
          if (values.line[key] == 0) {
            values.value[key] = IniFile::valueOfLine(line, name);
            values.line[key] = number;
          } else if (notes.wanted()) {
            notes.add(number, "key '" + std::string(name) + "' again: the first, at line " +
                                  std::to_string(values.line[key]) + ", counts");
          }
          return true;
        }
        if (notes.wanted()) notes.add(number, "unknown key '" + std::string(name) + "' is ignored");
        return true;
      });
  if (!notes.wanted()) return values;
  if (header == 0) {
    notes.add(0, "no section [" + std::string(component) + "]: level 0, nothing is written");
    return values;
  }
  IniFile::forEachSectionHeader(text, [&](std::size_t number, std::string_view name) {
    if (number > header && IniFile::equalsIgnoringCase(name, component)) {
      notes.add(number, "section [" + std::string(name) + "] again: only the first, at line " +
                            std::to_string(header) + ", is read");
    }
  });
  return values;
}

// The level that the text of logLevel gives: the number it begins with, as atoi reads it,
// taken as 0 below 0 and as 5 above 5, however many digits it has; 0 when it begins with
// no number. -1 is no level, since it would mean "never configured".
int levelOf(std::string_view value, std::size_t line, Notes& notes) {
  std::string_view text = value;
  while (!text.empty() && (text.front() == ' ' || (text.front() >= '\t' && text.front() <= '\r'))) {
    text.remove_prefix(1);
  }
  const bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  int level = 0;
  std::size_t digits = 0;
  for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
    if (level <= kMostLevel) level = level * 10 + (text[digits] - '0');
  }
  const int read = negative ? 0 : level > kMostLevel ? kMostLevel : level;
  if (!notes.wanted()) return read;
  const std::string levelText = std::to_string(read);
  if (digits == 0) {
    notes.onValue(line, "logLevel", value, "is no number: level 0");
  } else if (digits < text.size()) {
    notes.onValue(line, "logLevel", value,
                  "holds more than a number: only the number is read, level " + levelText);
  } else if (negative || level > kMostLevel) {
    notes.onValue(line, "logLevel", value, "is not one of 0 to 5: read as " + levelText);
  }
  return read;
}

// The output mode that logMode selects; the words compare case-sensitively.
int modeOf(std::string_view value, std::size_t line, Notes& notes) {
  if (value == "console") return BaseLogger::kConsoleMode;
  if (value == "visualstudio") return BaseLogger::kDebuggerMode;
  if (value != "file") {
    notes.onValue(line, "logMode", value,
                  "is none of console, visualstudio, file (case counts): files");
  }
  return BaseLogger::kFileMode;
}

// logMaxSize: digits, then optionally K, M or G (of 1024, any case), blanks between;
// 0 (no size limit) for anything else or a size beyond 64 bits, with a note.
std::uint64_t maxSizeOf(std::string_view value, std::size_t line, Notes& notes) {
  std::uint64_t count = 0;
  std::size_t digits = 0;
  bool overflow = false;
  for (; digits < value.size() && value[digits] >= '0' && value[digits] <= '9'; ++digits) {
    const unsigned digit = static_cast<unsigned>(value[digits] - '0');
    overflow = overflow || count > (UINT64_MAX - digit) / 10;
    if (!overflow) count = count * 10 + digit;
  }
  const std::string_view unit = IniFile::trim(value.substr(digits));
  int shift = -1;
  if (unit.empty()) {
    shift = 0;
  } else if (unit.size() == 1) {
    const char* const position = std::strchr("kKmMgG", unit[0]);
    if (position) shift = 10 * (1 + static_cast<int>(position - "kKmMgG") / 2);
  }
  if (digits == 0 || shift < 0) {
    notes.onValue(line, "logMaxSize", value,
                  "is no size (bytes, or a number with K, M or G): no size limit");
    return 0;
  }
  if (overflow || count > (UINT64_MAX >> shift)) {
    notes.onValue(line, "logMaxSize", value,
                  "is more than 2^64 - 1 bytes: refused, no size limit");
    return 0;
  }
  return count << shift;
}

// logRotate: "daily" in any case.
bool dailyOf(std::string_view value, std::size_t line, Notes& notes) {
  if (IniFile::equalsIgnoringCase(value, "daily")) return true;
  notes.onValue(line, "logRotate", value, "is not 'daily' (in any case): no daily rotation");
  return false;
}

// logKeep: a count of rotated files from 0 to kMostKept; anything else is refused.
int keepOf(std::string_view value, std::size_t line, Notes& notes) {
  const std::string kept = std::to_string(kDefaultKeep);
  if (value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos) {
    notes.onValue(line, "logKeep", value, "is no count: " + kept + " are kept");
    return kDefaultKeep;
  }
  long long count = 0;
  for (char digit : value) {
    count = count * 10 + (digit - '0');
    if (count > LogWrapper::kMostKept) {
      notes.onValue(line, "logKeep", value,
                    "is more than " + std::to_string(LogWrapper::kMostKept) +
                        ": refused, " + kept + " are kept");
      return kDefaultKeep;
    }
  }
  return static_cast<int>(count);
}

// Sets the file name `name` from the section's value of `key` or from `fallbackName`,
// with the line that named it.
void takeFileName(const SectionValues& values, Key key, const char* fallbackName,
                  int fallbackLine, char (&name)[LogWrapper::kFileNameCapacity], int& line,
                  Notes& notes) {
  if (values.line[key] == 0) {
    copyFitted(name, sizeof name, fallbackName);
    line = fallbackLine;
    return;
  }
  // A key without a value reads as one space, and that names the file.
  if (values.value[key] == " ") {
    notes.add(values.line[key], std::string(kKeyNames[key]) +
                                    " has no value: the file name is a single space");
  }
  copyFitted(name, sizeof name, std::string(values.value[key]).c_str());
  line = static_cast<int>(values.line[key]);
}

}  // namespace

bool isApplication(std::string_view component) { return component == kApplication; }

bool readComponentSettings(ConfigurationSource source, std::string_view component,
                           Fallback fallback, LogWrapper::Settings& settings,
                           SettingsNotes* notesTaken) {
  Notes notes(notesTaken);
  SectionValues values;
  if (source.present) values = sectionValues(source.text, component, notes);

  takeFileName(values, kLogFileName, fallback ? fallback->logFile : "",
               fallback ? fallback->logFileLine : 0, settings.logFile, settings.logFileLine,
               notes);
  takeFileName(values, kLogErrorFileName, fallback ? fallback->errorFile : "",
               fallback ? fallback->errorFileLine : 0, settings.errorFile,
               settings.errorFileLine, notes);
  if (!settings.errorFile[0]) {
    copyFitted(settings.errorFile, sizeof settings.errorFile, settings.logFile);
    settings.errorFileLine = settings.logFileLine;
  }
  takeFileName(values, kLogFileNameExport, fallback ? fallback->exportFile : "",
               fallback ? fallback->exportFileLine : 0, settings.exportFile,
               settings.exportFileLine, notes);
  settings.exportScrambled =
      !settings.exportFile[0] ||
      values.value[kLogExportPassword].substr(0, sizeof kExportAccessCode - 1) != kExportAccessCode;

  const bool levelGiven = values.line[kLogLevel] != 0;
  if (levelGiven) {
    settings.level = levelOf(values.value[kLogLevel], values.line[kLogLevel], notes);
  } else {
    settings.level = !source.present && isApplication(component) ? kApplicationLevel : 0;
  }
  settings.mode = values.line[kLogMode] ? modeOf(values.value[kLogMode], values.line[kLogMode], notes)
                                        : BaseLogger::kFileMode;
  settings.maxSize =
      values.line[kLogMaxSize] ? maxSizeOf(values.value[kLogMaxSize], values.line[kLogMaxSize], notes)
                               : 0;
  settings.rotateDaily =
      values.line[kLogRotate] && dailyOf(values.value[kLogRotate], values.line[kLogRotate], notes);
  settings.keep = values.line[kLogKeep] ? keepOf(values.value[kLogKeep], values.line[kLogKeep], notes)
                                        : kDefaultKeep;
  return levelGiven;
}

int levelFromBase(std::string_view component, const LogWrapper::Settings& settings,
                  bool levelGiven) {
  return levelGiven || !isApplication(component) ? settings.level : kApplicationLevel;
}

RotationPolicy rotationOf(const LogWrapper::Settings& settings) {
  RotationPolicy policy;
  policy.maxSize = settings.maxSize;
  policy.daily = settings.rotateDaily;
  policy.keep = settings.keep;
  return policy;
}

}  // namespace qzutil
