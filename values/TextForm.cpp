#include "values/TextForm.h"

#include <cstring>
#include <ostream>

#include "values/NumberText.h"
#include "values/impl_Anything.h"

namespace qzutil {

namespace {

int writeCountLine(char* out, char bracket, int count, bool lineBreak) noexcept {
  Formatting formatting;
  char* end = out;
  *end++ = bracket;
  std::memcpy(end, "  (", 3);
  end = writeInteger(end + 3, count);
  *end++ = ')';
  if (lineBreak) *end++ = '\n';
  *end = '\0';
  return static_cast<int>(end - out);
}

}  // namespace

int writeHeaderLine(char* out, int count) noexcept { return writeCountLine(out, '{', count, true); }

int writeCloserLine(char* out, int count) noexcept {
  return writeCountLine(out, '}', count, false);
}

void BufferSink::text(std::string_view text) {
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
  std::memset(end, ' ', static_cast<size_t>(count));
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
  if (mayRunCallerCode) FormattingRun::callerCodeMayHaveRun();
  return out;
}

void StreamSink::text(std::string_view text) { stream() << text; }

void StreamSink::quote() { stream() << '"'; }

void StreamSink::spaces(int count) {
  static const char kBlanks[] = "                                                                ";
  constexpr int kChunk = static_cast<int>(sizeof kBlanks) - 1;
  for (; count > 0; count -= kChunk) stream().write(kBlanks, count < kChunk ? count : kChunk);
}

void StreamSink::header(int count) { stream() << "{  (" << count << ")" << std::endl; }

void StreamSink::closer(int count) { stream() << "}  (" << count << ")"; }

void StreamSink::lineBreak() { stream() << std::endl; }

void StreamSink::finish() { stream() << std::endl << std::ends; }

}  // namespace qzutil
