#include "values/TextForm.h"

#include <cstring>
#include <ostream>

#include "values/impl_Anything.h"

namespace qzutil {

const impl_Anything& valueOf(const Anything& handle) noexcept {
  return *static_cast<const impl_Anything*>(handle.operator->());
}

void BufferSink::text(const char* text) {
  size_t length = std::strlen(text);
  std::memcpy(end_, text, length + 1);
  end_ += length;
}

void BufferSink::quote() {
  *end_++ = '"';
  *end_ = '\0';
}

void BufferSink::spaces(int count) {
  if (count <= 0) return;
  std::memset(end_, ' ', static_cast<size_t>(count));
  end_ += count;
  *end_ = '\0';
}

void BufferSink::header(int count) { text(formatToTextBuffer("{  (%d)\n", count)); }

void BufferSink::closer(int count) { text(formatToTextBuffer("}  (%d)", count)); }

void BufferSink::lineBreak() {
  *end_++ = '\n';
  *end_ = '\0';
}

void StreamSink::text(const char* text) { out_ << text; }

void StreamSink::quote() { out_ << '"'; }

void StreamSink::spaces(int count) {
  static const char kBlanks[] = "                                                                ";
  constexpr int kChunk = static_cast<int>(sizeof kBlanks) - 1;
  for (; count > 0; count -= kChunk) out_.write(kBlanks, count < kChunk ? count : kChunk);
}

void StreamSink::header(int count) { out_ << "{  (" << count << ")" << std::endl; }

void StreamSink::closer(int count) { out_ << "}  (" << count << ")"; }

void StreamSink::lineBreak() { out_ << std::endl; }

void StreamSink::finish() { out_ << std::endl << std::ends; }

}  // namespace qzutil
