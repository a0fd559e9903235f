// The logger core: named loggers that write level-tagged, UTC time-stamped lines to a
// log file, an error file and a data-export file, or instead to standard output or the
// debugger channel, and the process-wide registry that hands them out by name.
//
// Every line is written while the logger holds the named system mutex "MeinMutex",
// which every logger of every process opens, so that lines appended to one file by
// several loggers or processes interleave only as whole lines.
//
// A file goes on under its name: when another process or program renames it away or
// removes it, the logger writes to the file under that name within a second, and at once
// after a rotation (setRotation) that another logger did under the mutex.
//
// A line that its file cannot take, whether the file does not open or refuses the
// bytes, is dropped; the next line of its kind opens the file afresh. A file that does
// not open is reported once per process (FileProblems.h).
// A line that a writer could not finish (it died during the write), or text another
// program appended without a line feed, is ended with kCutLineEnd by the next writer of
// the file, before its own line.
//
// Thread safety: any number of threads may use one logger at once. Each call formats
// into a buffer on its own stack; a logger's streams, file names and export scrambler
// are guarded by a lock of its own, taken before the named mutex. Lines of threads that
// wait for that lock are written, in the order they came, by the thread that holds it,
// before their calls return. The texts that the
// name getters return change with the setters: callers that set and read names
// serialise among themselves (the facade does so under its configuration lock). The
// registry may be searched from any thread; it only grows. A process may fork while
// other threads log: the child can log at once (see installForkHandlers).
#ifndef QZUTIL_LOGGING_LOGGER_H_
#define QZUTIL_LOGGING_LOGGER_H_

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "logging/RotatingLogFile.h"
#include "platform/platform.h"

namespace qzutil {

// The level of each kind of message: a logger set to a level writes the messages of that
// level and below; at 0 nothing. Export records go with debugall lines.
enum MessageLevel : int32_t {
  kErrorLevel = 1,
  kWarnLevel = 2,
  kInfoLevel = 3,
  kDebugLevel = 4,
  kDebugallLevel = 5,
};

// The logger level at or below which messages of `level` are not written.
constexpr int32_t thresholdOf(MessageLevel level) { return level - 1; }

// The operations of a logger, in their fixed order. Level operations take a printf
// format, the number of arguments that follow (2, 3 or 4; any other count writes the
// format as it stands) and the arguments.
class ILogger {
 public:
  using Stream = RotatingLogFile;

  virtual void dataexport(const char* header, const float* values, int32_t count) = 0;
  virtual void dataexport(const char* header, const int32_t* values, int32_t count) = 0;
  virtual void dataexport(const char* header, const double* values, int32_t count) = 0;
  virtual void debug(const char* format, int32_t count, ...) = 0;
  virtual void debugall(const char* format, int32_t count, ...) = 0;
  virtual void warn(const char* format, int32_t count, ...) = 0;
  virtual void error(const char* format, int32_t count, ...) = 0;
  virtual void info(const char* format, int32_t count, ...) = 0;
  virtual void setLogFileName(const char* name) = 0;
  virtual const char* getLogFileName() = 0;
  virtual void setErrorFileName(const char* name) = 0;
  virtual const char* getErrorFileName() = 0;
  virtual void setExportFileName(const char* name) = 0;
  virtual const char* getExportFileName() = 0;
  virtual void setExportScrambled(bool scrambled) = 0;
  virtual void setLevel(int32_t level) = 0;
  virtual int32_t getLevel() = 0;
  // Writes one line "TAG dd.mm.yyyy hh:mm:ss,mmm: text" in the current mode; `stream`
  // is the file of file mode (null: nothing is written there).
  virtual void writeLine(Stream* stream, const char* tag, const char* text) = 0;
  virtual void setMode(int32_t mode) = 0;
  virtual ~ILogger() = default;
};

// The state of a logger and its output step: the line layout, the export scrambler and
// the mutex.
class BaseLogger : public ILogger {
 public:
  enum Mode : int32_t { kFileMode = 0, kConsoleMode = 1, kDebuggerMode = 2 };
  static constexpr int kTextCapacity = 2048;
  // What ends a line in a file that its writer left unfinished.
  static constexpr char kCutLineEnd[] = " [line cut off]\n";
  // The layout of the facade's messages, "component/module, function: message", with
  // four texts. A level operation given this very format (not merely an equal text)
  // composes the line without printf.
  static constexpr char kMessageFormat[] = "%s/%s, %s: %s\n";

  void setExportScrambled(bool scrambled) override;
  void writeLine(Stream* stream, const char* tag, const char* text) override;
  void setMode(int32_t mode) override;
  // Writes `text` as a further line of the current export record: file mode only, no
  // tag or time stamp, scrambled on with the running key.
  void writeRaw(Stream* stream, const char* text);
  ~BaseLogger() override = default;  // the mutex closes its handle itself

 protected:
  BaseLogger() noexcept;

  // writeLine and writeRaw for a caller that holds `guard`.
  void emitLine(Stream* stream, const char* tag, const char* text);
  void emitRaw(Stream* stream, const char* text);
  // emitLine for a line whose text is in place in `line`, from textStart up to `length`,
  // leaving room for the tag (at most 32 characters) and the time stamp before it.
  void emitComposed(Stream* stream, const char* tag, char* line, std::size_t textStart,
                    std::size_t length);
  // Appends `size` bytes of `lines` to `stream`. When the file refuses them, closes the
  // stream and clears every stream field that holds it, so that the next line of each
  // kind opens its file afresh; a stream that is none of the logger's own stays open.
  void append(Stream* stream, const char* line, std::size_t size, std::int64_t now);
  // Outputs a finished line in the current mode; the caller holds `guard` and the mutex.
  void output(Stream* stream, const char* tag, char* line, std::size_t length, std::int64_t now);

  char logFileName[kTextCapacity] = {};
  char errorFileName[kTextCapacity] = {};
  char exportFileName[kTextCapacity] = {};
  std::atomic<int32_t> level{-1};  // -1: never configured
  Stream* logStream = nullptr;
  Stream* errorStream = nullptr;  // may be logStream itself
  Stream* exportStream = nullptr;  // may be logStream itself
  uint8_t scrambleKey = 0;  // running shift of the scrambler, 0 to 88
  platform::NamedMutex mutex;
  std::atomic<int32_t> mode{kFileMode};
  std::atomic<bool> scrambleExport{true};
  // Rotation of the log and error files (export records are never split).
  RotationPolicy rotation;
  // Guards the file names, the streams, rotation and scrambleKey.
  platform::BriefSpinMutex guard;

 private:
  // Rotates the printable characters "&" to "~" of `line` in place, advancing
  // scrambleKey by 10 (mod 89) for each of them.
  void scramble(char* line);
};

// The logger that the registry creates for every name.
class Logger final : public BaseLogger {
 public:
  Logger() noexcept = default;
  ~Logger() override;

  void dataexport(const char* header, const float* values, int32_t count) override;
  void dataexport(const char* header, const int32_t* values, int32_t count) override;
  void dataexport(const char* header, const double* values, int32_t count) override;
  void debug(const char* format, int32_t count, ...) override;
  void debugall(const char* format, int32_t count, ...) override;
  void warn(const char* format, int32_t count, ...) override;
  void error(const char* format, int32_t count, ...) override;
  void info(const char* format, int32_t count, ...) override;
  void setLogFileName(const char* name) override;
  const char* getLogFileName() override { return logFileName; }
  void setErrorFileName(const char* name) override;
  const char* getErrorFileName() override { return errorFileName; }
  void setExportFileName(const char* name) override;
  const char* getExportFileName() override { return exportFileName; }
  // Published last by a configuration: a thread that sees a level other than -1 sees
  // the names and the mode set before it.
  void setLevel(int32_t newLevel) override { level.store(newLevel, std::memory_order_release); }
  int32_t getLevel() override { return level.load(std::memory_order_acquire); }

  // Writes an INFO line of `text` whatever the level.
  void announce(const char* text);

  // How the log and error files are rotated from their next line on.
  void setRotation(const RotationPolicy& policy);

  // Kept for the facade, which configures a logger again when it configured it without
  // a configuration that it could read: what it has still to configure (0: nothing), and
  // the tick count (milliseconds) after which it looks for the configuration next.
  std::atomic<int32_t> pendingConfiguration{0};
  std::atomic<std::uint32_t> nextConfigurationLook{0};

  // Taken and given up around a fork (installForkHandlers). The child forgets the lines
  // that other threads, which it does not have, were waiting to write.
  void holdForFork() { guard.lock(); }
  void releaseAfterFork(bool inChild) {
    if (inChild) pendingLines.store(nullptr);
    guard.unlock();
  }

 private:
  struct Level;
  void writeMessage(const Level& kind, const char* format, int32_t count, va_list arguments);
  // A line composed as emitComposed takes it, waiting on its caller's stack to be
  // written; `written` is set once it is, or has been dropped.
  struct PendingLine {
    const Level* kind;
    char* line;
    std::size_t textStart;
    std::size_t length;
    PendingLine* next;
    std::atomic<bool> written{false};
  };
  // Writes a line of `kind` composed as emitComposed takes it, opening its stream first
  // if needed, together with the lines of other threads waiting meanwhile.
  void writeComposed(const Level& kind, char* line, std::size_t textStart, std::size_t length);
  // Under `guard`: writes every pending line, in the order they came.
  void writePendingLines();
  // Under `guard`: writes one line that no other waits beside.
  void writeAlone(const Level& kind, char* line, std::size_t textStart, std::size_t length);
  // Under `guard`: the stream of `kind`, opened first if it is not open.
  Stream* openStream(const Level& kind);
  std::atomic<PendingLine*> pendingLines{nullptr};
  template <typename Value>
  void exportRecord(const char* header, const Value* values, int32_t count,
                    const char* valueFormat);
  // After errorFileName or exportFileName (`name`) changed: closes the stream that
  // served the old name unless it is logStream. A non-empty name then gets no stream
  // (opened at its next line) or, when it equals logFileName, shares logStream; an
  // empty name leaves a stream shared with logStream in place.
  void rebindStream(Stream*& stream, const char* name);
};

// The logger for `name` (null counts as empty), created on first lookup and kept for the
// life of the process. Names are told apart by their first 254 characters; each name
// has a logger of its own, however many there are. A name already known is found
// without a lock.
Logger* getLogger(const char* name);

// Makes fork() wait until no thread is inside a logger of the registry, so that the child
// finds every lock free and no line half written; installed when the library is loaded.
// Locks that are taken before a logger's (the facade's set-up) install their own
// handlers after calling this, so that theirs are taken first. True when installed.
bool installForkHandlers();

}  // namespace qzutil

#endif  // QZUTIL_LOGGING_LOGGER_H_
