// Reading and writing whole files, '-' standing for the standard streams, and the
// progress line that long jobs show on a terminal.
#ifndef QZUTIL_TOOLS_INPUTOUTPUT_H_
#define QZUTIL_TOOLS_INPUTOUTPUT_H_

#include <cstdint>
#include <iosfwd>
#include <string>

#include "tools/Cli.h"

namespace qzutil {
namespace cli {

// A line on standard error, "label: 42% (3.1 of 7.4 MB)", redrawn in place as a job
// advances and erased when it ends. It appears only when standard error is a terminal
// and the job is at least kLargeInput bytes, so pipes, files and small jobs stay clean.
class Progress {
 public:
  static constexpr uint64_t kLargeInput = 1 << 20;

  Progress(std::ostream& err, bool errIsTerminal, std::string label, uint64_t total);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // `done` of the total bytes are processed; redraws when the whole percentage grew.
  void update(uint64_t done);

 private:
  std::ostream& err_;
  bool shown_;
  std::string label_;
  uint64_t total_;
  int percentShown_ = -1;
  size_t lineLength_ = 0;
};

// The whole content of `path` ('-': standard input), read as bytes. Throws Failure.
std::string readInput(const std::string& path, Console& console);

// Replaces `path` ('-': standard output) with `bytes`. Throws Failure.
void writeOutput(const std::string& path, const std::string& bytes, Console& console);

// Why the last system call failed, in words ("input/output error" when it did not say).
std::string systemReason();

// How a file is named in messages, and more briefly on a progress line.
std::string displayName(const std::string& path);
std::string progressName(const std::string& path);

}  // namespace cli
}  // namespace qzutil

#endif  // QZUTIL_TOOLS_INPUTOUTPUT_H_
