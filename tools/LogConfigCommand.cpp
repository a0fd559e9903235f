// log-config: which Log.qzi the library takes and what each of its sections makes of a
// component, with what would keep a component from logging.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "qzutil/LogWrapper.h"
#include "tools/Cli.h"

namespace qzutil {
namespace cli {
namespace {

constexpr const char* kApplication = "Application";
constexpr const char* kEnvironmentVariable = "QZUTIL_LOG_CONFIG";
constexpr int kExitWarnings = 2;

// Lowers byte by byte through the unsigned char cast, since tolower of a negative char is
// undefined. Section names and "Application" are matched case-insensitively through it.
std::string lower(std::string text) {
  for (char& character : text) {
    character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
  }
  return text;
}

// Why the library counts a configuration file as missing.
std::string missingReason(LogWrapper::ConfigFileState state) {
  // Every state but kConfigFileRead is named. A file that was read falls through to the empty
  // text, so `reason` is empty exactly when the file is present.
  switch (state) {
    case LogWrapper::kConfigFileMissing:
      return "no such file";
    case LogWrapper::kConfigFileNotRegular:
      return "not a regular file";
    case LogWrapper::kConfigFileTooLarge:
      // The byte limit shifted right by 20 is whole MiB, rounded down: a limit of 16 << 20 bytes
      // prints "16".
      return "larger than " + std::to_string(LogWrapper::kMaxConfigFileSize >> 20) + " MiB";
    case LogWrapper::kConfigFilePermissionDenied:
      return "permission denied";
    case LogWrapper::kConfigFileUnreadable:
      return "it could not be read";
    case LogWrapper::kConfigFileRead:
      break;
  }
  return "";
}

// The configuration file as the library reads it; `present` false when it counts as
// missing, `reason` then says why.
struct ConfigurationFile {
  std::string text;
  bool present = false;
  std::string reason;
};

// Goes through the library's own reader, so the same size and type limits decide whether the file
// counts. The callback copies the delivered text into `file.text` through the context pointer;
// that text matters only when `present` is true.
ConfigurationFile readConfiguration(const char* path) {
  ConfigurationFile file;
  const LogWrapper::ConfigFileState state = LogWrapper::readConfigFile(
      path,
      [](void* context, const char* text, std::size_t length) {
        static_cast<std::string*>(context)->assign(text, length);
      },
      &file.text);
  file.present = state == LogWrapper::kConfigFileRead;
  file.reason = missingReason(state);
  return file;
}

// Why the logging could not append to the file `name`; empty when it can.
std::string writeProblem(const std::string& name) {
  namespace fs = std::filesystem;
  // With the error_code overloads a failing filesystem query returns false instead of throwing, so
  // an unreachable path falls through to the later checks.
  std::error_code error;
  fs::path path(name);
  if (fs::is_directory(path, error)) return "it is a directory";
  if (fs::exists(path, error)) {
    // Append mode tests writing without truncating the log that is already there.
    std::ofstream probe(path, std::ios::app | std::ios::binary);
    return probe ? "" : "it cannot be opened for appending";
  }
  // A bare name has an empty parent, so "app.log" checks the working directory ".".
  fs::path directory = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  if (!fs::is_directory(directory, error)) {
    return "its directory " + directory.string() + " does not exist (the library creates none)";
  }
  // Whether a file may be created there: one of our own, removed at once.
  fs::path probeName = directory / (path.filename().string() + ".qzutil-probe");
  // The temporary stream is closed at the end of this statement, before the remove below.
  bool created = static_cast<bool>(std::ofstream(probeName, std::ios::binary));
  fs::remove(probeName, error);
  return created ? "" : "no file can be created in " + directory.string();
}

// Lists every kind written at or below `level`, since levels are cumulative: 2 gives "2 (errors,
// warnings)". The table covers levels 0 to 5.
std::string levelText(int level) {
  static const char* const kWritten[] = {"nothing", "errors", "warnings", "information",
                                         "debug lines", "enter and leave lines, data export"};
  std::string text = std::to_string(level) + " (";
  if (level == 0) return text + kWritten[0] + ")";
  for (int i = 1; i <= level; ++i) text += std::string(i > 1 ? ", " : "") + kWritten[i];
  return text + ")";
}

std::string modeText(int mode) {
  // Modes 1 and 2 are named; any other value prints as files.
  if (mode == 1) return "console (standard output; the files stay empty)";
#if defined(_WIN32)
  if (mode == 2) return "visualstudio (the debugger channel; the files stay empty)";
#else
  if (mode == 2) return "visualstudio (standard error; the files stay empty)";
#endif
  return "files";
}

// For example, maxSize 1048576 with daily rotation gives "at 1048576 bytes, daily at 00:00 UTC;
// keeping N rotated files". The keep count appears only when some rotation is on.
std::string rotationText(const LogWrapper::Settings& settings) {
  std::string text;
  if (settings.maxSize > 0) text = "at " + std::to_string(settings.maxSize) + " bytes";
  if (settings.rotateDaily) text += std::string(text.empty() ? "" : ", ") + "daily at 00:00 UTC";
  if (text.empty()) return "off";
  return text + "; keeping " + std::to_string(settings.keep) + " rotated files";
}

// A warning and the line of the configuration it concerns (0: none in particular).
struct Warning {
  int line;
  std::string text;
};

// Prints one component at a time. It holds the configuration by reference, so the file must
// outlive the report. `checked_` and `warned_` carry over from one show call to the next.
class Report {
 public:
  Report(const ConfigurationFile& file, Console& console) : file_(file), out_(console.out) {}

  // The components to show: those named, or every section of the file.
  std::vector<std::string> components(const std::vector<std::string>& named) const {
    // Named components are shown as given, even without a file. With no file and none named, the
    // list is empty and nothing is shown.
    if (!named.empty() || !file_.present) return named;
    struct Listing {
      std::vector<std::string> all;
      std::set<std::string> seen;
    } listing;
    LogWrapper::listSections(
        file_.text.data(), file_.text.size(),
        [](void* context, int, const char* name) {
          auto& listing = *static_cast<Listing*>(context);
          // Sections are deduplicated ignoring case, keeping the first spelling and file order:
          // "[App]" then "[app]" lists "App" once.
          if (listing.seen.insert(lower(name)).second) listing.all.push_back(name);
        },
        &listing);
    return listing.all;
  }

  // Collects the reader's notes first, prints the settings, then adds the write checks. All
  // warnings come last, so the block's layout stays fixed.
  void show(const std::string& component) {
    std::vector<Warning> warnings;
    LogWrapper::Settings settings;
    readSettings(component.c_str(), settings, &warnings);
    out_ << "\n[" << component << "]\n";
    showSettings(component, settings);
    for (const char* file : {settings.logFile, settings.errorFile, settings.exportFile}) {
      // Tells which of the three fields the loop is on by its address, to pair each file with its
      // own line.
      const int line = file == settings.logFile     ? settings.logFileLine
                       : file == settings.errorFile ? settings.errorFileLine
                                                    : settings.exportFileLine;
      checkWritable(file, line, warnings);
    }
    for (const Warning& warning : warnings) {
      out_ << "  warning: ";
      if (warning.line > 0) out_ << "line " << warning.line << ": ";
      out_ << warning.text << "\n";
    }
    // Sticky across components: one warned component makes the run exit with kExitWarnings.
    warned_ = warned_ || !warnings.empty();
  }

  bool warned() const { return warned_; }

 private:
  // The settings of `component` with the reader's notes, as the library reads them.
  void readSettings(const char* component, LogWrapper::Settings& settings,
                    std::vector<Warning>* warnings) const {
    // Without a present file the text is passed as null, so the library applies its no-Log.qzi
    // defaults. A null warnings vector passes no note callback, so the reader's notes are dropped.
    LogWrapper::readSettingsFromText(
        file_.present ? file_.text.data() : nullptr, file_.text.size(), component, settings,
        warnings ? [](void* context, int line, const char* note) {
          static_cast<std::vector<Warning>*>(context)->push_back({line, note});
        } : LogWrapper::SettingsNote(nullptr),
        warnings);
  }

  // A file name and where it comes from: its line, or for a component that leaves it
  // out, the file of "Application" or the log file.
  void showFile(const char* label, const char* name, int line, bool fromApplication,
                bool isLogFile) {
    // An empty name prints "(none)" and gets no origin.
    out_ << "  " << label << (*name ? name : "(none)");
    if (*name) {
      const std::string where = line > 0 ? "line " + std::to_string(line) : "";
      if (fromApplication) {
        out_ << "  (from [Application] at " << where
             << ", when that component was configured first)";
      } else if (isLogFile) {
        out_ << "  (the log file" << (where.empty() ? "" : ", " + where) << ")";
      } else if (!where.empty()) {
        out_ << "  (" << where << ")";
      }
    }
    out_ << "\n";
  }

  // Level, the three files, export format, mode and rotation, in that fixed order.
  void showSettings(const std::string& component, const LogWrapper::Settings& settings) {
    out_ << "  level       " << levelText(settings.level) << "\n";
    LogWrapper::Settings application;
    // Read without notes so that Application's own warnings are not repeated under every other
    // component. Only its file lines are used.
    readSettings(kApplication, application, nullptr);
    const bool other = lower(component) != lower(kApplication);
    // A component whose file line equals one of Application's file lines took that file from
    // Application instead of its own section. Application itself never counts as inheriting.
    auto fromApplication = [&](int line) {
      return other && line > 0 &&
             (line == application.logFileLine || line == application.errorFileLine ||
              line == application.exportFileLine);
    };
    showFile("log file    ", settings.logFile, settings.logFileLine,
             fromApplication(settings.logFileLine), false);
    showFile("error file  ", settings.errorFile, settings.errorFileLine,
             fromApplication(settings.errorFileLine),
             settings.errorFileLine == settings.logFileLine &&
                 std::string(settings.errorFile) == settings.logFile);
    showFile("export file ", settings.exportFile, settings.exportFileLine,
             fromApplication(settings.exportFileLine), false);
    // The export format line appears only when an export file is named.
    if (*settings.exportFile) {
      out_ << "  export      " << (settings.exportScrambled ? "scrambled" : "plain text") << "\n";
    }
    out_ << "  mode        " << modeText(settings.mode) << "\n";
    out_ << "  rotation    " << rotationText(settings) << "\n";
    // Shown only for Application, the one component that logs without Log.qzi.
    if (!file_.present && !other) {
      out_ << "  (without Log.qzi only objects with a file base give it files)\n";
    }
  }

  // Every file a component names is checked, whatever its level and mode: a level or a
  // mode changed later must not meet a file that cannot be written.
  void checkWritable(const char* name, int line, std::vector<Warning>& warnings) {
    // Empty names are skipped. Each file is checked once per run, so a file shared by several
    // components warns only under the first one shown.
    if (!*name || !checked_.insert(name).second) return;
    std::string problem = writeProblem(name);
    if (!problem.empty()) warnings.push_back({line, "cannot write '" + std::string(name) + "': " + problem});
    // Given even when writing works: a relative name resolves against the logging program's
    // working directory, not this tool's.
    if (!std::filesystem::path(name).is_absolute()) {
      warnings.push_back({line, "'" + std::string(name) +
                                    "' is relative: it lands in the working directory of "
                                    "the program that logs"});
    }
  }

  // A reference, so the ConfigurationFile passed to the constructor must outlive the report.
  const ConfigurationFile& file_;
  std::ostream& out_;
  std::set<std::string> checked_;  // files checked for another component already
  bool warned_ = false;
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
      return "named with --config, as a program names it with LogWrapper::setConfigFile";
    case LogWrapper::kConfigTextFromCode:  // only a program hands text over
    case LogWrapper::kConfigNone:
      break;
  }
  return "not found";
}

int runLogConfig(const Arguments& arguments, Console& console) {
  char path[LogWrapper::kFileNameCapacity];
  bool readable = false;
  LogWrapper::ConfigSource source;
  if (const std::string* named = arguments.value("config")) {
    // What a program that calls setConfigFile with this name gets.
    std::error_code error;
    // Resolved against the current directory. When resolving fails, the name is used as given;
    // snprintf cuts it to the buffer.
    const std::string full = std::filesystem::absolute(*named, error).string();
    std::snprintf(path, sizeof path, "%s", error ? named->c_str() : full.c_str());
    source = LogWrapper::kConfigSetFromCode;
  } else {
    source = LogWrapper::locateConfigFile(path, sizeof path, &readable);
  }
  std::ostream& out = console.out;
  // Shown only to explain the search; an empty value prints as not set.
  const char* variable = std::getenv(kEnvironmentVariable);
  out << "Log.qzi is sought: " << kEnvironmentVariable << " ("
      << (variable && *variable ? std::string("'") + variable + "'" : std::string("not set"))
      << "), beside the library, in its \"datauser\" folder, on the PATH.\n"
         "(A program may name a file with LogWrapper::setConfigFile first: --config FILE.)\n";
  ConfigurationFile file;
  // With no file found, `file` stays default, not present, so later steps behave as without
  // Log.qzi.
  if (source == LogWrapper::kConfigNone) {
    out << "configuration: none found: only the component Application logs, at level 3,\n"
           "and only where an object with a file base names its files.\n";
  } else {
    // Read only when a location was found; an unreadable file is reported, not searched past.
    file = readConfiguration(path);
    out << "configuration: " << path << ", " << sourceText(source);
    if (!file.present) {
      out << ", CANNOT BE READ (" << file.reason
          << "): logging runs as without Log.qzi; the search is not tried.";
    }
    out << "\n";
  }
  Report report(file, console);
  for (const std::string& component : report.components(arguments.operands)) {
    report.show(component);
  }
  // A run with no readable configuration exits with failure even though its components were shown.
  // Otherwise warnings give 2 and none give success.
  if (!file.present) return kExitFailure;
  return report.warned() ? kExitWarnings : kExitSuccess;
}

}  // namespace

// Registers the command under "log-config" with runLogConfig as its entry point and one --config
// FILE option.
const Command kLogConfigCommand{
    "log-config",
    "[COMPONENT...]",
    "tell which Log.qzi the library uses and what it sets",
    "Tells which Log.qzi the library would take and why: the file named by the\n"
    "environment variable QZUTIL_LOG_CONFIG, else Log.qzi beside the library, in its\n"
    "'datauser' folder or on the PATH; with --config, the file a program names with\n"
    "LogWrapper::setConfigFile. The file is read as the library reads it: a named\n"
    "file that is not a regular file, is larger than 16 MiB or may not be read counts\n"
    "as missing, and the reason is shown. Then, for each COMPONENT (default: every\n"
    "section of the file), the level, files, mode and rotation that the component\n"
    "gets when it first logs, with warnings and their lines for unknown or repeated\n"
    "keys, values refused or read only in part (the ini syntax has no comments: text\n"
    "after a value belongs to it) and files that cannot be written, whatever the\n"
    "level. Exit 0 when all is well, 1 when no configuration file is used, 2 when\n"
    "there are warnings.\n",
    {{"config", "FILE", "report on FILE, as a program that names it with setConfigFile"}},
    0,
    SIZE_MAX,
    runLogConfig,
};

}  // namespace cli
}  // namespace qzutil
