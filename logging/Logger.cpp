// The logger core and its registry.
#include "logging/Logger.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <thread>

#include "logging/ExportScrambler.h"
#include "logging/FileProblems.h"
#include "logging/FittedText.h"

namespace qzutil {
namespace {

const char kExportTag[] = "EXPORT";

// Writes `value` as `width` digits, with leading zeros, as "%0<width>d" does for the
// numbers of a time stamp.
char* putDigits(char* out, int value, int width) {
  for (int i = width - 1; i >= 0; --i, value /= 10) out[i] = static_cast<char>('0' + value % 10);
  return out + width;
}

// The time stamp between a line's tag and its text: " dd.mm.yyyy hh:mm:ss,mmm: ".
constexpr std::size_t kStampLength = 26;
// Tags longer than this are cut.
constexpr std::size_t kLongestTag = 32;

// Where the text of a line with `tag` starts: after the tag and the time stamp. The text
// is put in place first; the head follows under the mutex, when the time is read.
std::size_t textStartFor(const char* tag) { return strnlen(tag, kLongestTag) + kStampLength; }

// Writes the head of the line, "%s %02d.%02d.%04d %02d:%02d:%02d,%03d: " of the tag, the
// date day first and the time of `now`, into the textStart bytes before its text.
// Composed by hand rather than by snprintf, since every line pays for it.
void putHead(char* line, std::size_t textStart, const char* tag, const platform::UtcTime& now) {
  const std::size_t tagLength = textStart - kStampLength;
  std::memcpy(line, tag, tagLength);
  char* out = line + tagLength;
  *out++ = ' ';
  out = putDigits(out, now.day, 2);
  *out++ = '.';
  out = putDigits(out, now.month, 2);
  *out++ = '.';
  out = putDigits(out, now.year % 10000, 4);
  *out++ = ' ';
  out = putDigits(out, now.hour, 2);
  *out++ = ':';
  out = putDigits(out, now.minute, 2);
  *out++ = ':';
  out = putDigits(out, now.second, 2);
  *out++ = ',';
  out = putDigits(out, now.millisecond, 3);
  *out++ = ':';
  *out = ' ';
}

// kMessageFormat of four texts into `text` of `capacity` bytes, the same as formatFittedV
// gives, but composed by hand: every message of the facade pays for it. Its length.
std::size_t composeMessage(char* text, std::size_t capacity, va_list arguments) {
  const char* const separators[] = {"/", ", ", ": ", "\n"};
  std::size_t length = 0;
  for (const char* separator : separators) {
    length = appendFitted(text, length, capacity, orEmpty(va_arg(arguments, const char*)));
    length = appendFitted(text, length, capacity, separator);
  }
  return length;
}

}  // namespace

// ---- BaseLogger: the output step ---------------------------------------------------

constexpr char BaseLogger::kCutLineEnd[];
constexpr char BaseLogger::kMessageFormat[];

BaseLogger::BaseLogger() noexcept : mutex("MeinMutex") {}

void BaseLogger::setExportScrambled(bool scrambled) { scrambleExport.store(scrambled); }

void BaseLogger::setMode(int32_t newMode) { mode.store(newMode); }

void BaseLogger::writeLine(Stream* stream, const char* tag, const char* lineText) {
  std::lock_guard<platform::BriefSpinMutex> lock(guard);
  emitLine(stream, tag, lineText);
}

void BaseLogger::writeRaw(Stream* stream, const char* rawText) {
  std::lock_guard<platform::BriefSpinMutex> lock(guard);
  emitRaw(stream, rawText);
}

void BaseLogger::emitLine(Stream* stream, const char* tag, const char* lineText) {
  tag = orEmpty(tag);
  char line[kTextCapacity];
  const std::size_t textStart = textStartFor(tag);
  const std::size_t length = appendFitted(line, textStart, sizeof line, orEmpty(lineText));
  emitComposed(stream, tag, line, textStart, length);
}

void BaseLogger::emitComposed(Stream* stream, const char* tag, char* line, std::size_t textStart,
                              std::size_t length) {
  mutex.wait();
  const platform::UtcTime now = platform::currentUtcTime();
  putHead(line, textStart, tag, now);
  output(stream, tag, line, length, now.epochMillisecond);
  mutex.release();
}

void BaseLogger::output(Stream* stream, const char* tag, char* line, std::size_t length,
                        std::int64_t now) {
  const int32_t currentMode = mode.load();
  if (currentMode == kFileMode && stream) {
    if (std::strncmp(tag, kExportTag, sizeof kExportTag - 1) == 0) {
      scrambleKey = 0;
      if (scrambleExport.load()) scramble(line);
    }
    append(stream, line, length, now);
  } else if (currentMode == kConsoleMode) {
    std::fwrite(line, 1, length, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  } else if (currentMode == kDebuggerMode) {
    platform::writeToDebugger(line);
  }
}

void BaseLogger::emitRaw(Stream* stream, const char* rawText) {
  mutex.wait();
  if (mode.load() == kFileMode && stream) {
    char line[kTextCapacity];
    std::size_t length = copyFitted(line, sizeof line, rawText);
    if (scrambleExport.load()) scramble(line);
    append(stream, line, length, platform::currentUtcTime().epochMillisecond);
  }
  mutex.release();
}

// Whatever kept the file from taking the line may be gone by the next one: space freed,
// a medium back, the name now leading to another file. A stream opened afresh then
// writes there, and it carries no error state or unwritten bytes of the old one.
void BaseLogger::append(Stream* stream, const char* line, std::size_t size, std::int64_t now) {
  if (stream->append(line, size, kCutLineEnd, mutex.renameCount(), now)) return;
  bool ownStream = false;
  for (Stream** field : {&logStream, &errorStream, &exportStream}) {
    if (*field != stream) continue;
    *field = nullptr;
    ownStream = true;
  }
  if (ownStream) delete stream;
}

void BaseLogger::scramble(char* line) {
  qzutil::export_scrambler::scramble(line, std::strlen(line), scrambleKey);
}

// ---- Logger: levels, export records, file names ------------------------------------

struct Logger::Level {
  const char* tag;
  int32_t threshold;  // written only when the logger's level is above it
  bool toErrorFile;
};

namespace {

constexpr int32_t kExportThreshold = thresholdOf(kDebugallLevel);
// How often a thread whose line waits finds the logger's lock taken before it sleeps.
constexpr int kTurnsGivenWay = 64;

}  // namespace

Logger::~Logger() {
  // Closes the error and export streams unless they are logStream, then logStream.
  rebindStream(errorStream, "");
  rebindStream(exportStream, "");
  delete logStream;
}

void Logger::writeMessage(const Level& kind, const char* format, int32_t count,
                          va_list arguments) {
  if (level.load(std::memory_order_relaxed) <= kind.threshold) return;
  format = orEmpty(format);
  // The message goes straight to its place in the line.
  char line[kTextCapacity];
  const std::size_t textStart = textStartFor(kind.tag);
  char* text = line + textStart;
  const std::size_t room = sizeof line - textStart;
  std::size_t length;
  if (format == kMessageFormat && count == 4) {
    length = composeMessage(text, room, arguments);
  } else if (count >= 2 && count <= 4) {
    length = formatFittedV(text, room, endsInLineFeed(format), format, arguments);
  } else {
    length = copyFitted(text, room, format);
  }
  writeComposed(kind, line, textStart, textStart + length);
}

// Threads that log through one logger at once take turns for its lock; whoever has it
// writes the lines of all who wait, together, with one look at the file's end and one
// write per file, and those find their lines written when their turn comes. Each caller
// still returns only once its line is in the file.
void Logger::writeComposed(const Level& kind, char* line, std::size_t textStart,
                           std::size_t length) {
  // No one else logging: the line goes alone, as it stands.
  if (!pendingLines.load(std::memory_order_relaxed) && guard.try_lock()) {
    writeAlone(kind, line, textStart, length);
    guard.unlock();
    return;
  }
  PendingLine mine{&kind, line, textStart, length, pendingLines.load(std::memory_order_relaxed)};
  while (!pendingLines.compare_exchange_weak(mine.next, &mine, std::memory_order_release,
                                             std::memory_order_relaxed)) {
  }
  // The holder of the lock is writing lines, mostly those of waiting threads too: a
  // waiter gives way to it for a while rather than sleep, and is done when its line is.
  for (int turn = 0; turn < kTurnsGivenWay; ++turn) {
    if (mine.written.load(std::memory_order_acquire)) return;
    if (guard.try_lock()) {
      if (!mine.written.load(std::memory_order_relaxed)) writePendingLines();
      guard.unlock();
      return;
    }
    std::this_thread::yield();
  }
  std::lock_guard<platform::BriefSpinMutex> lock(guard);
  if (!mine.written.load(std::memory_order_relaxed)) writePendingLines();
}

void Logger::writeAlone(const Level& kind, char* line, std::size_t textStart,
                        std::size_t length) {
  emitComposed(openStream(kind), kind.tag, line, textStart, length);
}

ILogger::Stream* Logger::openStream(const Level& kind) {
  Stream*& stream = kind.toErrorFile ? errorStream : logStream;
  if (!stream) {
    const char* name = kind.toErrorFile ? errorFileName : logFileName;
    stream = Stream::open(name);
    if (stream) {
      stream->setRotation(rotation);
    } else if (*name) {
      reportUnopenableFile(name);
    }
  }
  return stream;
}

void Logger::writePendingLines() {
  // Taken newest first: turned round, they are written in the order they came.
  PendingLine* ordered = nullptr;
  for (PendingLine* line = pendingLines.exchange(nullptr, std::memory_order_acquire); line;) {
    PendingLine* next = line->next;
    line->next = ordered;
    ordered = line;
    line = next;
  }
  char batch[8192];
  std::size_t filled = 0;
  Stream* batchStream = nullptr;
  mutex.wait();
  const platform::UtcTime now = platform::currentUtcTime();
  for (PendingLine* line = ordered; line; line = line->next) {
    const Level& kind = *line->kind;
    Stream*& stream = kind.toErrorFile ? errorStream : logStream;
    // Written out before a line of another file, one that does not fit, or a new stream.
    if (filled > 0 && (stream != batchStream || filled + line->length > sizeof batch)) {
      append(batchStream, batch, filled, now.epochMillisecond);
      filled = 0;
    }
    if (!stream) openStream(kind);
    putHead(line->line, line->textStart, kind.tag, now);
    if (stream && mode.load() == kFileMode) {
      std::memcpy(batch + filled, line->line, line->length);
      filled += line->length;
      batchStream = stream;
    } else {
      output(stream, kind.tag, line->line, line->length, now.epochMillisecond);
    }
  }
  if (filled > 0) append(batchStream, batch, filled, now.epochMillisecond);
  mutex.release();
  // Each caller returns once its line is marked: its node is not touched after that.
  for (PendingLine* line = ordered; line;) {
    PendingLine* next = line->next;
    line->written.store(true, std::memory_order_release);
    line = next;
  }
}

#define QZUTIL_LEVEL_OPERATION(name, tag, threshold, toErrorFile)      \
  void Logger::name(const char* format, int32_t count, ...) {          \
    static const Level kind{tag, threshold, toErrorFile};              \
    va_list arguments;                                                 \
    va_start(arguments, count);                                        \
    writeMessage(kind, format, count, arguments);                      \
    va_end(arguments);                                                 \
  }
QZUTIL_LEVEL_OPERATION(error, "ERROR", thresholdOf(kErrorLevel), true)
QZUTIL_LEVEL_OPERATION(warn, "WARN", thresholdOf(kWarnLevel), false)
QZUTIL_LEVEL_OPERATION(info, "INFO", thresholdOf(kInfoLevel), false)
QZUTIL_LEVEL_OPERATION(debug, "DEBUG", thresholdOf(kDebugLevel), false)
QZUTIL_LEVEL_OPERATION(debugall, "DEBUGALL", thresholdOf(kDebugallLevel), false)
#undef QZUTIL_LEVEL_OPERATION

void Logger::announce(const char* text) {
  static const Level kind{"INFO", INT32_MIN, false};
  char line[kTextCapacity];
  const std::size_t textStart = textStartFor(kind.tag);
  writeComposed(kind, line, textStart, appendFitted(line, textStart, sizeof line, text));
}

template <typename Value>
void Logger::exportRecord(const char* header, const Value* values, int32_t count,
                          const char* valueFormat) {
  if (level.load(std::memory_order_relaxed) <= kExportThreshold) return;
  // The whole record under the logger's lock: another thread's record does not come in
  // between, nor change the scrambler's key.
  std::lock_guard<platform::BriefSpinMutex> lock(guard);
  if (exportFileName[0] == '\0') return;
  if (!exportStream) {
    exportStream = Stream::open(exportFileName);
    if (!exportStream) reportUnopenableFile(exportFileName);
  }
  emitLine(exportStream, kExportTag, header);
  char text[kTextCapacity];
  for (int32_t i = 0; values && i < count; ++i) {
    formatFitted(text, sizeof text, true, valueFormat, values[i]);
    emitRaw(exportStream, text);
  }
  emitRaw(exportStream, "\n");
}

void Logger::dataexport(const char* header, const float* values, int32_t count) {
  exportRecord(header, values, count, "%e\n");  // a float argument travels as a double
}

void Logger::dataexport(const char* header, const int32_t* values, int32_t count) {
  exportRecord(header, values, count, "%d\n");
}

void Logger::dataexport(const char* header, const double* values, int32_t count) {
  exportRecord(header, values, count, "%e\n");
}

void Logger::setLogFileName(const char* name) {
  std::lock_guard<platform::BriefSpinMutex> lock(guard);
  copyFitted(logFileName, sizeof logFileName, name);
  if (!logStream) return;
  // The error and export lines that shared the closed stream open their own next time.
  if (errorStream == logStream) errorStream = nullptr;
  if (exportStream == logStream) exportStream = nullptr;
  delete logStream;
  logStream = nullptr;
}

void Logger::setRotation(const RotationPolicy& policy) {
  std::lock_guard<platform::BriefSpinMutex> lock(guard);
  rotation = policy;
  for (Stream* stream : {logStream, errorStream}) {
    if (stream) stream->setRotation(policy);
  }
}

void Logger::setErrorFileName(const char* name) {
  std::lock_guard<platform::BriefSpinMutex> lock(guard);
  copyFitted(errorFileName, sizeof errorFileName, name);
  rebindStream(errorStream, errorFileName);
}

void Logger::setExportFileName(const char* name) {
  std::lock_guard<platform::BriefSpinMutex> lock(guard);
  copyFitted(exportFileName, sizeof exportFileName, name);
  rebindStream(exportStream, exportFileName);
}

void Logger::rebindStream(Stream*& stream, const char* name) {
  if (stream != logStream) {
    delete stream;
    stream = nullptr;
  }
  if (name[0] == '\0') return;  // a stream shared with logStream stays in place
  stream = std::strcmp(name, logFileName) == 0 ? logStream : nullptr;
}

// ---- The registry ------------------------------------------------------------------

namespace {

constexpr std::size_t kNameCopySize = 255;  // at most 254 characters and the NUL

// The registry is a list that only grows at its end. An entry is published, by the link
// that leads to it, only once it is complete: a search that reaches it sees its logger.
struct RegistryEntry {
  char name[kNameCopySize] = {};
  Logger logger;
  std::atomic<RegistryEntry*> next{nullptr};
};

std::atomic<RegistryEntry*> firstEntry{nullptr};
std::mutex registryMutex;            // taken to add a logger

// Searches the published entries from `*link` on: the logger for `name`, or null with
// `link` at the empty link where a new entry would go.
Logger* findPublished(const char* name, std::atomic<RegistryEntry*>*& link) {
  for (RegistryEntry* entry; (entry = link->load(std::memory_order_acquire)); link = &entry->next) {
    if (std::strncmp(entry->name, name, kNameCopySize - 1) == 0) return &entry->logger;
  }
  return nullptr;
}

// A process that forks while another thread is inside a log call would leave the child
// a lock that no thread of the child ever gives up. Every logger's lock is taken before
// the copy and given up in both processes after it: the child gets the loggers as a
// finished line left them.
void holdRegistryForFork() {
  registryMutex.lock();
  for (RegistryEntry* entry = firstEntry.load(); entry; entry = entry->next.load()) {
    entry->logger.holdForFork();
  }
}

template <bool kInChild>
void releaseRegistryAfterFork() {
  for (RegistryEntry* entry = firstEntry.load(); entry; entry = entry->next.load()) {
    entry->logger.releaseAfterFork(kInChild);
  }
  registryMutex.unlock();
}

[[maybe_unused]] const bool registryForkHandlersInstalled = installForkHandlers();

}  // namespace

bool installForkHandlers() {
  static const bool installed =
      platform::atFork(holdRegistryForFork, releaseRegistryAfterFork<false>,
                       releaseRegistryAfterFork<true>);
  return installed;
}

Logger* getLogger(const char* name) {
  name = orEmpty(name);
  std::atomic<RegistryEntry*>* link = &firstEntry;
  if (Logger* found = findPublished(name, link)) return found;
  std::lock_guard<std::mutex> lock(registryMutex);
  // Another thread may have added loggers since.
  if (Logger* found = findPublished(name, link)) return found;
  auto* entry = new RegistryEntry;
  std::strncpy(entry->name, name, kNameCopySize - 1);
  link->store(entry, std::memory_order_release);
  return &entry->logger;
}

}  // namespace qzutil
