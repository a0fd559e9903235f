/*
 * Implements the three sinks that the text form's single tree walk writes to. BufferSink appends
 * to a zero-terminated buffer that the caller has sized. StreamSink uses the stream's own
 * operators and tells FormattingRun whenever caller code may run. LineSink gathers pieces in a
 * fixed buffer and writes them in bulk, with count lines shared through countLine.
 */
#include "values/TextForm.h"

#include <cstring>
#include <ostream>
#include <sstream>
#include <typeinfo>

#include "bytes/ShortBytes.h"
#include "values/NumberText.h"
#include "values/impl_Anything.h"

namespace qzutil {

namespace {

// The stream form writes the count with the stream's operator, no formatting.
int countLine(char* out, char bracket, int count, bool lineBreak) noexcept {
  // Example: '{' and 3 with a line break give "{  (3)\n" and return 7, the zero byte not counted.
  char* end = out;
  *end++ = bracket;
  std::memcpy(end, "  (", 3);
  end = writeInteger(end + 3, count);
  *end++ = ')';
  if (lineBreak) *end++ = '\n';
  *end = '\0';
  return static_cast<int>(end - out);
}

int writeCountLine(char* out, char bracket, int count, bool lineBreak) noexcept {
  // The Formatting lasts for the whole line's writing.
  Formatting formatting;
  return countLine(out, bracket, count, lineBreak);
}

}  // namespace

int writeHeaderLine(char* out, int count) noexcept { return writeCountLine(out, '{', count, true); }

int writeCloserLine(char* out, int count) noexcept {
  return writeCountLine(out, '}', count, false);
}

void BufferSink::text(std::string_view text) {
  // No bounds are checked here: the caller must have sized the buffer for everything written.
  std::memcpy(end, text.data(), text.size());
  end += text.size();
  *end = '\0';
}

void BufferSink::quote() {
  *end++ = '"';
  *end = '\0';
}

void BufferSink::spaces(int count) {
  if (count <= 0) return;
  fillBlanks(end, static_cast<size_t>(count));
  end += count;
  *end = '\0';
}

void BufferSink::header(int count) { end += writeHeaderLine(end, count); }

void BufferSink::closer(int count) { end += writeCloserLine(end, count); }

void BufferSink::lineBreak() {
  *end++ = '\n';
  *end = '\0';
}

StreamSink::StreamSink(std::ostream& out)
    : out(out), mayRunCallerCode(FormattingRun::mayRunCallerCode(out)) {}

std::ostream& StreamSink::stream() noexcept {
  // Decided once at construction; each access then reports that caller code may run before the
  // stream is used.
  if (mayRunCallerCode) FormattingRun::callerCodeMayHaveRun();
  return out;
}

void StreamSink::text(std::string_view text) { stream() << text; }

void StreamSink::quote() { stream() << '"'; }

void StreamSink::spaces(int count) {
  static const char kBlanks[] = "                                                                ";
  constexpr int kChunk = static_cast<int>(sizeof kBlanks) - 1;
  // Blanks go out in chunks of the constant's length, the last chunk shorter.
  for (; count > 0; count -= kChunk) stream().write(kBlanks, count < kChunk ? count : kChunk);
}

// std::endl flushes, so every header line is flushed.
void StreamSink::header(int count) { stream() << "{  (" << count << ")" << std::endl; }

void StreamSink::closer(int count) { stream() << "}  (" << count << ")"; }

void StreamSink::lineBreak() { stream() << std::endl; }

// std::ends writes a zero character after the final line break.
void StreamSink::finish() { stream() << std::endl << std::ends; }

bool LineSink::suits(const std::ostream& out) {
  constexpr std::ios_base::fmtflags kNumberFlags =
      std::ios_base::hex | std::ios_base::oct | std::ios_base::showpos;
  return !FormattingRun::mayRunCallerCode(out) && out.width() == 0 &&
         (out.flags() & kNumberFlags) == 0;
}

namespace {
bool writesToAString(const std::ostream& out) {
  const std::streambuf* buffer = out.rdbuf();
  // The check is for exactly std::stringbuf: a buffer of a derived class counts as not a string.
  return typeid(*buffer) == typeid(std::stringbuf);
}
}  // namespace

LineSink::LineSink(std::ostream& out) : out(out), flushEachLine(!writesToAString(out)) {}

void LineSink::drain() {
  if (used > 0) out.write(line, static_cast<std::streamsize>(used));
  used = 0;
}

void LineSink::makeRoom(size_t count) {
  // Drains only when the piece would not fit behind what is already held.
  if (kRoom - used < count) drain();
}

void LineSink::text(std::string_view text) {
  makeRoom(text.size());
  // A piece longer than the whole buffer goes straight to the stream, after the drain above.
  if (text.size() > kRoom) {
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    return;
  }
  copyBytes(line + used, text.data(), text.size());
  used += text.size();
}

void LineSink::quote() {
  makeRoom(1);
  line[used++] = '"';
}

void LineSink::spaces(int count) {
  for (; count > 0; count -= static_cast<int>(kRoom)) {
    size_t chunk = count < static_cast<int>(kRoom) ? static_cast<size_t>(count) : kRoom;
    makeRoom(chunk);
    fillBlanks(line + used, chunk);
    used += chunk;
  }
}

void LineSink::header(int count) {
  makeRoom(kCountLineSize);
  used += static_cast<size_t>(countLine(line + used, '{', count, true));
  endLine();
}

void LineSink::closer(int count) {
  makeRoom(kCountLineSize);
  used += static_cast<size_t>(countLine(line + used, '}', count, false));
}

void LineSink::lineBreak() {
  makeRoom(1);
  line[used++] = '\n';
  endLine();
}

void LineSink::endLine() {
  // For strings the pieces stay held until the buffer fills or is drained, since a flush gains
  // nothing.
  if (!flushEachLine) return;
  drain();
  out.flush();
}

void LineSink::finish() {
  lineBreak();
  makeRoom(1);
  // The zero byte stays held until the caller drains.
  line[used++] = '\0';
}

}  // namespace qzutil
