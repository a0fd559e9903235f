// Logging for client code. A LogWrapper is created on the stack at the start of a
// function and names its component, module and function: construction writes an
// "enter" line, destruction a "leave" line, and in between it writes messages at five
// levels and exports arrays of numbers. Each object writes through the logger of its
// component, which the first object to find it unconfigured sets up from the section of
// the same name in the configuration file Log.qzi (found next to the library, in its
// "datauser" subdirectory, or on the PATH).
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
// an object of it takes no lock and reads no file.
#ifndef QZUTIL_LOGWRAPPER_H_
#define QZUTIL_LOGWRAPPER_H_

#include "qzutil/export.h"

namespace qzutil {
class ILogger;  // the logger core's interface, inside the library
}  // namespace qzutil

class QZUTIL_API LogWrapper {
 public:
  // Looks up Log.qzi, once per process, and configures the component "Util" (the file
  // search's own) from it; later calls return at once. Calls from other threads meanwhile
  // wait until it is done.
  static void init();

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

  // Exports `count` values as a record: a header line with the message, one line per
  // value, and an empty line. Scrambled unless Log.qzi unlocks plain records.
  void dataexport(const char* message, const double* values, int count);
  void dataexport(const char* message, const int* values, int count);
  void dataexport(const char* message, const float* values, int count);

  // Set by init, under its lock; a thread reads them safely once its own call of init
  // (or of a constructor) has returned.
  static bool initialized;   // init has completed
  static bool initializing;  // init is running
  // The full path of Log.qzi that init found; null when there is none.
  static char* configfilename;

 private:
  static constexpr int kNameCapacity = 1024;

  // The first steps of both constructors: init, the names, the component's logger.
  void attach(const char* componentName, const char* moduleName, const char* functionName);
  // Hands "component/module, function: message" to one level operation of the logger.
  void writeMessage(void (qzutil::ILogger::*operation)(const char*, int, ...),
                    const char* message);
  // Writes an export record whose header is the message line.
  template <typename Value>
  void exportRecord(const char* message, const Value* values, int count);

  qzutil::ILogger* logger;  // not owned; null makes the object inert
  char component[kNameCapacity];
  char module[kNameCapacity];
  char function[kNameCapacity];
};

#endif  // QZUTIL_LOGWRAPPER_H_
