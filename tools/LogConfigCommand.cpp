// log-config: which Log.qzi the library takes and what each of its sections makes of a
// component, with what would keep a component from logging.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "qzutil/LogWrapper.h"
#include "qzutil/QZUtil.h"
#include "tools/Cli.h"

namespace qzutil {
namespace cli {
namespace {

constexpr const char* kApplication = "Application";
constexpr const char* kEnvironmentVariable = "QZUTIL_LOG_CONFIG";

// The keys of a section that the logging reads, in the order the report shows them.
const char* const kKnownKeys[] = {"logFileName",       "logErrorFileName", "logFileNameExport",
                                  "logExportPassword", "logLevel",         "logMode",
                                  "logMaxSize",        "logRotate",        "logKeep"};

std::string lower(std::string text) {
  for (char& character : text) {
    character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
  }
  return text;
}

std::string trim(const std::string& text) {
  const char* blanks = " \t\r\n";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// A section of the file as the ini reader sees its lines: its name, where it starts, and
// the keys of its key lines with the line of each.
struct Section {
  std::string name;
  int line;
  std::vector<std::pair<std::string, int>> keys;
  std::vector<int> otherLines;  // neither empty nor a key line
};

// The sections of the file's text in order; lines before the first header belong to none.
std::vector<Section> sectionsOf(const std::string& text) {
  std::vector<Section> sections;
  size_t start = 0;
  for (int number = 1; start <= text.size(); ++number) {
    size_t end = text.find('\n', start);
    std::string line = trim(text.substr(start, end == std::string::npos ? end : end - start));
    start = end == std::string::npos ? text.size() + 1 : end + 1;
    if (line.size() > 1 && line.front() == '[' && line.back() == ']') {
      sections.push_back({line.substr(1, line.size() - 2), number, {}, {}});
    } else if (!sections.empty() && !line.empty()) {
      size_t equals = line.find('=');
      if (equals == std::string::npos) {
        sections.back().otherLines.push_back(number);
      } else {
        sections.back().keys.emplace_back(trim(line.substr(0, equals)), number);
      }
    }
  }
  return sections;
}

// The value of `key` in `section` as the library reads it; false when it is missing.
bool readValue(const std::string& path, const std::string& section, const char* key,
               std::string& value) {
  static const char kMissing[] = "\n";  // no value holds a line break
  std::vector<char> buffer(LogWrapper::kFileNameCapacity);
  QZUtil_getIniFileValue(section.c_str(), key, kMissing, buffer.data(),
                         static_cast<int>(buffer.size()), path.c_str());
  value = buffer.data();
  return value != kMissing;
}

// Why the logging could not append to the file `name`; empty when it can.
std::string writeProblem(const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path path(name);
  if (fs::is_directory(path, error)) return "it is a directory";
  if (fs::exists(path, error)) {
    std::ofstream probe(path, std::ios::app | std::ios::binary);
    return probe ? "" : "it cannot be opened for appending";
  }
  fs::path directory = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  if (!fs::is_directory(directory, error)) {
    return "its directory " + directory.string() + " does not exist (the library creates none)";
  }
  // Whether a file may be created there: one of our own, removed at once.
  fs::path probeName = directory / (path.filename().string() + ".qzutil-probe");
  bool created = static_cast<bool>(std::ofstream(probeName, std::ios::binary));
  fs::remove(probeName, error);
  return created ? "" : "no file can be created in " + directory.string();
}

std::string levelText(int level) {
  static const char* const kWritten[] = {"nothing", "errors", "warnings", "information",
                                         "debug lines", "enter and leave lines, data export"};
  std::string text = std::to_string(level) + " (";
  if (level == 0) return text + kWritten[0] + ")";
  for (int i = 1; i <= level; ++i) text += std::string(i > 1 ? ", " : "") + kWritten[i];
  return text + ")";
}

std::string modeText(int mode) {
  if (mode == 1) return "console (standard output; the files stay empty)";
#if defined(_WIN32)
  if (mode == 2) return "visualstudio (the debugger channel; the files stay empty)";
#else
  if (mode == 2) return "visualstudio (standard error; the files stay empty)";
#endif
  return "files";
}

// logMaxSize: bytes, with a suffix K, M or G of 1024; false when it is none of these.
bool parseSize(const std::string& text, unsigned long long& bytes) {
  size_t digits = 0;
  while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
  if (digits == 0 || digits > 15) return false;
  bytes = std::stoull(text.substr(0, digits));
  std::string suffix = lower(trim(text.substr(digits)));
  const std::map<std::string, int> shifts = {{"", 0}, {"k", 10}, {"m", 20}, {"g", 30}};
  auto shift = shifts.find(suffix);
  if (shift == shifts.end()) return false;
  bytes <<= shift->second;
  return bytes > 0;
}

bool isCount(const std::string& text) {
  if (text.empty() || text.size() > 9) return false;
  for (char character : text) {
    if (!std::isdigit(static_cast<unsigned char>(character))) return false;
  }
  return true;
}

class Report {
 public:
  Report(const std::string& path, bool present, Console& console)
      : path_(path), present_(present), out_(console.out) {
    if (present) {
      std::ifstream in(path, std::ios::binary);
      text_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      sections_ = sectionsOf(text_);
    }
  }

  // The components to show: those named, or every section of the file.
  std::vector<std::string> components(const std::vector<std::string>& named) const {
    if (!named.empty() || !present_) return named;
    std::vector<std::string> all;
    std::set<std::string> seen;
    for (const Section& section : sections_) {
      if (seen.insert(lower(section.name)).second) all.push_back(section.name);
    }
    return all;
  }

  void show(const std::string& component) {
    warnings_.clear();
    const Section* section = findSection(component);
    out_ << "\n[" << component << "]\n";
    if (present_ && !section) {
      warn("no section [" + component + "]: level 0, nothing is written");
    }
    LogWrapper::Settings settings;
    LogWrapper::readSettings(present_ ? path_.c_str() : nullptr, component.c_str(), settings);
    settingsLevel_ = settings.level;
    showSettings(component, section, settings);
    if (section) checkSection(component, *section);
    for (const char* file : {settings.logFile, settings.errorFile, settings.exportFile}) {
      if (settings.level > 0 && settings.mode == 0) checkWritable(file);
    }
    for (const std::string& warning : warnings_) out_ << "  warning: " << warning << "\n";
  }

 private:
  const Section* findSection(const std::string& component) const {
    for (const Section& section : sections_) {
      if (lower(section.name) == lower(component)) return &section;
    }
    return nullptr;
  }

  bool value(const std::string& component, const char* key, std::string& text) const {
    return present_ && readValue(path_, component, key, text);
  }

  // A file name, and where it comes from when the section leaves it out: the same file
  // of "Application" (`fallback`) when that has one, else, for the error file, the log file.
  void showFile(const char* label, const std::string& component, const char* key,
                const char* name, const char* fallback) {
    std::string own;
    out_ << "  " << label << (*name ? name : "(none)");
    if (*name && !value(component, key, own) && lower(component) != lower(kApplication)) {
      out_ << (*fallback ? "  (from [Application], when that component was configured first)"
                         : "  (the log file)");
    }
    out_ << "\n";
  }

  void showSettings(const std::string& component, const Section* section,
                    const LogWrapper::Settings& settings) {
    out_ << "  level       " << levelText(settings.level) << "\n";
    LogWrapper::Settings application;
    LogWrapper::readSettings(present_ ? path_.c_str() : nullptr, kApplication, application);
    showFile("log file    ", component, "logFileName", settings.logFile, application.logFile);
    showFile("error file  ", component, "logErrorFileName", settings.errorFile,
             application.errorFile);
    showFile("export file ", component, "logFileNameExport", settings.exportFile,
             application.exportFile);
    if (*settings.exportFile) {
      out_ << "  export      " << (settings.exportScrambled ? "scrambled" : "plain text") << "\n";
    }
    out_ << "  mode        " << modeText(settings.mode) << "\n";
    out_ << "  rotation    " << rotationText(component) << "\n";
    if (!section && !present_ && lower(component) == lower(kApplication)) {
      out_ << "  (without Log.qzi only objects with a file base give it files)\n";
    }
  }

  std::string rotationText(const std::string& component) {
    std::vector<std::string> parts;
    std::string text;
    if (value(component, "logMaxSize", text)) {
      unsigned long long bytes = 0;
      if (parseSize(trim(text), bytes)) {
        parts.push_back("at " + trim(text) + " (" + std::to_string(bytes) + " bytes)");
      } else {
        warn("logMaxSize '" + trim(text) + "' is no size (bytes, or with K, M or G)");
      }
    }
    if (value(component, "logRotate", text)) {
      if (trim(text) == "daily") {
        parts.push_back("daily at 00:00 UTC");
      } else {
        warn("logRotate '" + trim(text) + "' is not 'daily'");
      }
    }
    if (parts.empty()) return "off";
    std::string keep = "logKeep absent";
    if (value(component, "logKeep", text)) {
      if (isCount(trim(text))) {
        keep = "keeping " + trim(text) + " rotated files";
      } else {
        warn("logKeep '" + trim(text) + "' is no count");
      }
    }
    std::string result;
    for (const std::string& part : parts) result += (result.empty() ? "" : ", ") + part;
    return result + "; " + keep;
  }

  void checkSection(const std::string& component, const Section& section) {
    for (const Section& other : sections_) {
      if (&other != &section && lower(other.name) == lower(section.name) &&
          other.line > section.line) {
        warn("section [" + other.name + "] again at line " + std::to_string(other.line) +
             ": only the first, at line " + std::to_string(section.line) + ", is read");
      }
    }
    std::set<std::string> seen;
    for (const auto& key : section.keys) {
      const std::string name = lower(key.first);
      bool known = false;
      for (const char* knownKey : kKnownKeys) known = known || name == lower(knownKey);
      const std::string where = " (line " + std::to_string(key.second) + ")";
      if (!known) warn("unknown key '" + key.first + "'" + where + " is ignored");
      if (!seen.insert(name).second) {
        warn("key '" + key.first + "' again" + where + ": the first one counts");
      }
    }
    for (int line : section.otherLines) {
      warn("line " + std::to_string(line) + " holds no '=' and is ignored");
    }
    std::string text;
    if (value(component, "logLevel", text)) checkLevel(trim(text));
    if (value(component, "logMode", text)) {
      std::string mode = trim(text);
      if (mode != "console" && mode != "visualstudio" && mode != "file") {
        warn("logMode '" + mode + "' is none of console, visualstudio (case counts): files");
      }
    }
  }

  // The library takes the number a logLevel begins with, limited to 0 to 5.
  void checkLevel(const std::string& level) {
    size_t digits = !level.empty() && (level[0] == '+' || level[0] == '-') ? 1 : 0;
    if (level.find_first_not_of("0123456789", digits) == digits) {
      warn("logLevel '" + level + "' is no number: level 0");
    } else if (level.size() != 1 || level[0] > '5') {
      warn("logLevel '" + level + "' is not one of 0 to 5: read as " +
           std::to_string(settingsLevel_));
    }
  }

  void checkWritable(const char* name) {
    if (!*name || !checked_.insert(name).second) return;
    std::string problem = writeProblem(name);
    if (!problem.empty()) warn("cannot write '" + std::string(name) + "': " + problem);
    if (!std::filesystem::path(name).is_absolute()) {
      warn("'" + std::string(name) + "' is relative: it lands in the working directory of "
           "the program that logs");
    }
  }

  void warn(const std::string& text) { warnings_.push_back(text); }

  std::string path_;
  bool present_;
  std::ostream& out_;
  std::string text_;
  std::vector<Section> sections_;
  std::vector<std::string> warnings_;
  std::set<std::string> checked_;  // files checked for another component already
  int settingsLevel_ = 0;           // of the component shown
};

std::string sourceText(LogWrapper::ConfigSource source) {
  switch (source) {
    case LogWrapper::kConfigEnvironment:
      return std::string("named by the environment variable ") + kEnvironmentVariable;
    case LogWrapper::kConfigBesideLibrary:
      return "beside the library";
    case LogWrapper::kConfigDatauser:
      return "in the library's \"datauser\" folder";
    case LogWrapper::kConfigPath:
      return "in a directory of the PATH";
    case LogWrapper::kConfigSetFromCode:
      return "set from code";
    case LogWrapper::kConfigNone:
      break;
  }
  return "not found";
}

int runLogConfig(const Arguments& arguments, Console& console) {
  char path[LogWrapper::kFileNameCapacity];
  bool readable = false;
  LogWrapper::ConfigSource source = LogWrapper::locateConfigFile(path, sizeof path, &readable);
  std::ostream& out = console.out;
  const char* variable = std::getenv(kEnvironmentVariable);
  out << "Log.qzi is sought: " << kEnvironmentVariable << " ("
      << (variable && *variable ? std::string("'") + variable + "'" : std::string("not set"))
      << "), beside the library, in its \"datauser\" folder, on the PATH.\n"
         "(A program may name a file with LogWrapper::setConfigFile first; not this tool.)\n";
  if (source == LogWrapper::kConfigNone) {
    out << "configuration: none found: only the component Application logs, at level 3,\n"
           "and only where an object with a file base names its files.\n";
  } else if (!readable) {
    out << "configuration: " << path << ", " << sourceText(source)
        << ", CANNOT BE READ: logging runs as without Log.qzi; the search is not tried.\n";
  } else {
    out << "configuration: " << path << ", " << sourceText(source) << "\n";
  }
  const bool present = source != LogWrapper::kConfigNone && readable;
  Report report(path, present, console);
  for (const std::string& component : report.components(arguments.operands)) {
    report.show(component);
  }
  return present ? kExitSuccess : kExitFailure;
}

}  // namespace

const Command kLogConfigCommand{
    "log-config",
    "[COMPONENT...]",
    "tell which Log.qzi the library uses and what it sets",
    "Tells which Log.qzi the library would take and why: the file named by the\n"
    "environment variable QZUTIL_LOG_CONFIG, else Log.qzi beside the library, in its\n"
    "'datauser' folder or on the PATH. A named file that cannot be read counts as\n"
    "missing. Then, for each COMPONENT (default: every section of the file), the\n"
    "level, files, mode and rotation that the component gets when it first logs,\n"
    "with warnings for unknown keys, values that cannot be read and files that\n"
    "cannot be written. Exit 1 when no configuration file is used.\n",
    {},
    0,
    SIZE_MAX,
    runLogConfig,
};

}  // namespace cli
}  // namespace qzutil
