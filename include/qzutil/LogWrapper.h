// Logging for client code. A LogWrapper is created on the stack at the start of a
// function and names its component, module and function: construction writes an
// "enter" line, destruction a "leave" line, and in between it writes messages at five
// levels and exports arrays of numbers. Each object writes through the logger of its
// component, which the first object to find it unconfigured sets up from the section of
// the same name in the configuration file Log.qzi.
//
// Which configuration that is, the first that applies winning (see locateConfigFile):
// 0. the text the application handed over with setConfigText;
// 1. the file the application named with setConfigFile;
// 2. the file named by the environment variable QZUTIL_LOG_CONFIG, when set and not empty;
// 3. Log.qzi beside the library; 4. in its subdirectory "datauser"; 5. in a directory of
//    the PATH.
// A file named in 1 or 2 that cannot be read counts as missing: logging runs as with no
// Log.qzi at all, and the places after it are not tried, so that a named file never
// quietly gives way to another configuration. Settings given to a component with
// setComponentSettings rank above all of these.
//
// Lines read "TAG dd.mm.yyyy hh:mm:ss,mmm: component/module, function: message" with
// the time in UTC, and are written under a system-wide mutex, so lines appended to one
// file by several processes never mix.
//
// Thread safety: any number of threads may create and use objects at once, of one
// component or of many, the very first objects of the process included: one thread looks
// for Log.qzi while the others wait for it, each component is configured once, and each
// line is whole and carries its own thread's text. An object may be used by several
// threads as long as none assigns to it meanwhile. Once a component is configured, making
// an object of it takes no lock and reads no file. setConfigFile, locateConfigFile and
// readSettings, setConfigText and setComponentSettings may be called from any thread at
// any time, while others log.
#ifndef QZUTIL_LOGWRAPPER_H_
#define QZUTIL_LOGWRAPPER_H_

#include <cstdarg>
#include <cstddef>

#include "qzutil/export.h"

namespace qzutil {
class ILogger;  // the logger core's interface, inside the library
}  // namespace qzutil

class QZUTIL_API LogWrapper {
 public:
  // Chooses the configuration file as above, once per process, and configures the
  // component "Util" (the file search's own) from it; later calls return at once. Calls from other threads meanwhile
  // wait until it is done.
  static void init();

  // Where the configuration file comes from, in the order in which the places are tried.
  enum ConfigSource {
    kConfigSetFromCode,    // setConfigFile
    kConfigEnvironment,    // QZUTIL_LOG_CONFIG
    kConfigBesideLibrary,  // Log.qzi in the library's directory
    kConfigDatauser,       // Log.qzi in its subdirectory "datauser"
    kConfigPath,           // Log.qzi in a directory of the PATH
    kConfigNone,           // no Log.qzi
    kConfigTextFromCode,   // setConfigText, ahead of every file (no path)
  };

  // Makes `path` (relative names count from the working directory now) the configuration
  // file, ahead of the environment variable and the search; null or empty hands the
  // choice back to them. Before the first log line, init takes it; after it, every
  // component already configured takes its settings from the new file at once, in the
  // order in which the components were first configured, and later ones as usual.
  static void setConfigFile(const char* path);

  // Hands over the text of a Log.qzi held in memory (`length` bytes, copied): it is the
  // configuration from then on, ahead of setConfigFile, QZUTIL_LOG_CONFIG and the
  // search, and components already configured take their settings from it at once, as
  // with setConfigFile. Null hands the choice back to the files.
  static void setConfigText(const char* text, std::size_t length);

  // Which configuration file init would take now: writes its full path into `path`
  // (`capacity` bytes; empty for kConfigNone and kConfigTextFromCode) and tells whether it
  // can be read (always so for the places of the search and a text from code). A path
  // that does not fit counts as unreadable.
  static ConfigSource locateConfigFile(char* path, std::size_t capacity, bool* readable);

  static constexpr int kFileNameCapacity = 2048;
  // The most rotated files that logKeep may ask for; a larger count is refused.
  static constexpr int kMostKept = 1000000;
  // What a component's section sets when the component is first configured.
  struct Settings {
    int level;  // 0 (nothing) to 5 (everything)
    int mode;   // 0 files, 1 standard output, 2 debugger channel
    char logFile[kFileNameCapacity];
    char errorFile[kFileNameCapacity];
    char exportFile[kFileNameCapacity];  // empty: no export
    bool exportScrambled;
    // Rotation of the log and error files: off unless maxSize or rotateDaily is set.
    unsigned long long maxSize;  // logMaxSize in bytes; 0: no size limit
    bool rotateDaily;            // logRotate = daily
    int keep;                    // logKeep: rotated files kept, 0 to kMostKept
    // The lines of the configuration text that named each file (0: none did).
    int logFileLine;
    int errorFileLine;
    int exportFileLine;
  };
  // The settings of `component` from the configuration file at `configPath` (null: no
  // file), as a three-argument object configures it when "Application" was configured
  // before it from the same file. False when the file cannot be read (the settings are
  // then those of no file).
  static bool readSettings(const char* configPath, const char* component, Settings& settings);

  // Whether a configuration file can be read, and why not.
  enum ConfigFileState {
    kConfigFileRead,
    kConfigFileMissing,           // no file of that name
    kConfigFileNotRegular,        // a directory, pipe, device or other non-file
    kConfigFileTooLarge,          // larger than kMaxConfigFileSize
    kConfigFilePermissionDenied,  // the process may not open it
    kConfigFileUnreadable,        // opened, or tried, but not read
  };
  static constexpr std::size_t kMaxConfigFileSize = std::size_t{16} << 20;
  // Reads the configuration file at `path` as the library reads Log.qzi: only a regular
  // file of at most kMaxConfigFileSize bytes, opened without waiting for a writer (a
  // file that is none of these counts as missing). Hands its text to `take` with
  // `context` when it reads.
  static ConfigFileState readConfigFile(const char* path,
                                        void (*take)(void* context, const char* text,
                                                     std::size_t length),
                                        void* context);

  // Gives `component` `settings` from code, ahead of any configuration text or file: its
  // logger takes them at once (a long-lived object writes to the new files with its next
  // line), and keeps them whatever configuration is chosen later. Start from
  // `Settings{}` (level 0, files, no file names, no rotation); the lines are not used.
  // False, changing nothing, for a null or empty component, a level outside 0 to 5, a
  // mode outside 0 to 2, a keep outside 0 to kMostKept, or a file name that fills its
  // array without a terminating zero.
  static bool setComponentSettings(const char* component, const Settings& settings);

  // Receives what the settings reader found wrong or doubtful in a configuration text:
  // the line it concerns (0: the text as a whole) and a sentence saying what it found
  // and what it made of it.
  using SettingsNote = void (*)(void* context, int line, const char* note);

  // The settings that the configuration text `text` (`length` bytes; null: no
  // configuration file) gives `component`, read as the library reads Log.qzi: the same
  // function serves the library and `qzutil log-config`. Calls `note` (may be null) with
  // `context` for every unknown or repeated key, line without "=", value refused or
  // read only in part, and a section missing or repeated.
  static void readSettingsFromText(const char* text, std::size_t length, const char* component,
                                   Settings& settings, SettingsNote note, void* context);

  // Calls `section` with `context` for each section header of the configuration text, in
  // order: its line and the name between its brackets.
  static void listSections(const char* text, std::size_t length,
                           void (*section)(void* context, int line, const char* name),
                           void* context);

  // Receives a log, error or export file that cannot be opened (its directory does not
  // exist, it is a directory, permission is denied), so that its lines are lost: the
  // file's name and why. Called once per file per process, on the thread that logs,
  // while that component's logger holds its locks: it must not log through LogWrapper.
  using FileProblemHandler = void (*)(const char* file, const char* reason, void* context);
  // Installs `handler`, called with `context`, instead of the default report, a line on
  // standard error; null restores the default. Any thread, at any time.
  static void setFileProblemHandler(FileProblemHandler handler, void* context);

  // The object for `component` (the logger's name and the configuration section),
  // `module` and `function`. Names longer than 1023 characters are cut.
  LogWrapper(const char* component, const char* module, const char* function);
  // As above, but the log and error files are "<fileBase>.log" and "<fileBase>.err"
  // when the logger has no log file yet; a null fileBase empties both names. Reads the
  // component's logMode again each time, from Log.qzi as it was last read unless the file
  // has changed since.
  LogWrapper(const char* component, const char* module, const char* function,
             const char* fileBase);
  // Copies write no enter line, but a leave line when they go.
  LogWrapper(const LogWrapper& other);
  LogWrapper& operator=(const LogWrapper& other);
  virtual ~LogWrapper();

  // Write "component/module, function: message" at the level of their name; the
  // message is taken as it stands.
  void error(const char* message);
  void warn(const char* message);
  void info(const char* message);
  void debug(const char* message);
  void debugall(const char* message);

  // The same with a message formatted as printf does from `format` and the arguments,
  // checked by the compiler; formatted only when the level writes it, and cut, like any
  // message, to fit the line limit of 2047 characters. Allocates nothing.
  void errorf(QZUTIL_FORMAT_STRING const char* format, ...) QZUTIL_PRINTF_FORMAT(2, 3);
  void warnf(QZUTIL_FORMAT_STRING const char* format, ...) QZUTIL_PRINTF_FORMAT(2, 3);
  void infof(QZUTIL_FORMAT_STRING const char* format, ...) QZUTIL_PRINTF_FORMAT(2, 3);
  void debugf(QZUTIL_FORMAT_STRING const char* format, ...) QZUTIL_PRINTF_FORMAT(2, 3);
  void debugallf(QZUTIL_FORMAT_STRING const char* format, ...) QZUTIL_PRINTF_FORMAT(2, 3);
  // The same for wrappers that take the arguments as a va_list (the C interface's
  // qz_log_writef), at `level` 1 (error) to 5 (debugall); any other level writes nothing.
  void vlogf(int level, const char* format, std::va_list arguments);

  // Exports `count` values as a record: a header line with the message, one line per
  // value, and an empty line. Scrambled unless Log.qzi unlocks plain records.
  void dataexport(const char* message, const double* values, int count);
  void dataexport(const char* message, const int* values, int count);
  void dataexport(const char* message, const float* values, int count);

  // Set by init, under its lock; a thread reads them safely once its own call of init
  // (or of a constructor) has returned.
  static bool initialized;   // init has completed
  static bool initializing;  // init is running
  // The full path of the configuration file in use; null when there is none. Replaced
  // (never freed) by setConfigFile: a thread reading it then races with that call.
  static char* configfilename;

 private:
  static constexpr int kNameCapacity = 1024;

  // The first steps of both constructors: init, the names, the component's logger.
  void attach(const char* componentName, const char* moduleName, const char* functionName);
  // Hands "component/module, function: message" to one level operation of the logger.
  void writeMessage(void (qzutil::ILogger::*operation)(const char*, int, ...),
                    const char* message);
  // Formats the message of a printf-style level method when the logger's level is above
  // `threshold`, and writes it with `operation`.
  void writeFormatted(void (qzutil::ILogger::*operation)(const char*, int, ...),
                      int threshold, const char* format, std::va_list arguments);
  // Writes an export record whose header is the message line.
  template <typename Value>
  void exportRecord(const char* message, const Value* values, int count);

  qzutil::ILogger* logger;  // not owned; null makes the object inert
  char component[kNameCapacity];
  char module[kNameCapacity];
  char function[kNameCapacity];
};

#endif  // QZUTIL_LOGWRAPPER_H_
