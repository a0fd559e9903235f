// Destinations of the text form. The buffer and stream variants write the same pieces
// through this interface, so one walk of the tree serves both.
#ifndef QZUTIL_VALUES_TEXT_FORM_H_
#define QZUTIL_VALUES_TEXT_FORM_H_

#include <iosfwd>
#include <string_view>

namespace qzutil {

class TextSink {
 public:
  virtual void text(std::string_view text) = 0;
  virtual void quote() = 0;
  virtual void spaces(int count) = 0;
  // "{  (N)" and its line break; "}  (N)" without one.
  virtual void header(int count) = 0;
  virtual void closer(int count) = 0;
  virtual void lineBreak() = 0;
  // What follows a container's closing text at level 0.
  virtual void finish() = 0;

 protected:
  ~TextSink() = default;
};

// Appends to a zero-terminated text; `end` points at its terminating zero byte.
class BufferSink final : public TextSink {
 public:
  explicit BufferSink(char* end) : end(end) {}
  void text(std::string_view text) override;
  void quote() override;
  void spaces(int count) override;
  void header(int count) override;
  void closer(int count) override;
  void lineBreak() override;
  void finish() override { lineBreak(); }

 private:
  char* end;
};

// Writes with the stream's output operators; every line break flushes. For streams that
// LineSink does not suit.
class StreamSink final : public TextSink {
 public:
  explicit StreamSink(std::ostream& out);
  void text(std::string_view text) override;
  void quote() override;
  void spaces(int count) override;
  void header(int count) override;
  void closer(int count) override;
  void lineBreak() override;
  void finish() override;

 private:
  // The stream, told that code of the caller's may run in it when it may.
  std::ostream& stream() noexcept;

  std::ostream& out;
  const bool mayRunCallerCode;
};

// Writes what StreamSink writes piece by piece to a stream that tells no difference
// (suits): to a file a line at a time, as one write of the line and a flush; to a string,
// whose flush does nothing, in writes of up to kRoom bytes. Call drain once the text form
// is written, or has thrown.
class LineSink final : public TextSink {
 public:
  explicit LineSink(std::ostream& out);
  // Whether the stream writes the same text either way and runs no code of the caller's:
  // the standard library's string or file buffer, the classic locale, no tied stream, no
  // field width, numbers in decimal without a sign.
  static bool suits(const std::ostream& out);

  void text(std::string_view text) override;
  void quote() override;
  void spaces(int count) override;
  void header(int count) override;
  void closer(int count) override;
  void lineBreak() override;
  void finish() override;
  void drain();

 private:
  void makeRoom(size_t count);
  void endLine();

  static constexpr size_t kRoom = 4096;
  std::ostream& out;
  const bool flushEachLine;
  size_t used = 0;
  char line[kRoom];
};

// Writes a container's header line "{  (N)" with its line break, or its closer "}  (N)",
// at `out` (room for kCountLineSize characters), zero-terminated, and returns its length.
// Like the formatting that the text form did before, each is a Formatting.
constexpr int kCountLineSize = 32;
int writeHeaderLine(char* out, int count) noexcept;
int writeCloserLine(char* out, int count) noexcept;

}  // namespace qzutil

#endif  // QZUTIL_VALUES_TEXT_FORM_H_
