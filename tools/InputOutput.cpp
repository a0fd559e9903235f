/*
 * Reads and writes whole files for the commands, with '-' meaning the console's streams. All
 * failures are thrown as Failure with exit code 1. readAll reads in fixed chunks and feeds a
 * Progress, which draws a percentage line on standard error only for terminal output and jobs of
 * at least kLargeInput bytes, and erases that line when it is destroyed. Functions that report
 * system errors clear errno first, so systemReason describes the call that failed.
 */
#include "tools/InputOutput.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>
#include <ostream>
#include <system_error>
#include <utility>

namespace qzutil {
namespace cli {
namespace {

// Each read goes into a 64 KiB buffer on the stack.
constexpr size_t kChunkSize = 1 << 16;

std::string megabytes(uint64_t bytes) {
  char text[32];
  // Uses decimal megabytes: 3,100,000 bytes prints as "3.1".
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1e6);
  return text;
}

// Reads everything from `in`, the file `path`; the total, when known, lets the progress
// line show.
std::string readAll(std::istream& in, uint64_t total, const std::string& path, Console& console) {
  Progress progress(console.err, console.errIsTerminal, "reading " + progressName(path), total);
  std::string bytes;
  if (total) bytes.reserve(static_cast<size_t>(total));
  char chunk[kChunkSize];
  // The last read hits end of file but still returns a partial chunk through gcount, so it is
  // appended. The loop stops when a read returns nothing.
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    bytes.append(chunk, static_cast<size_t>(in.gcount()));
    progress.update(bytes.size());
  }
  // bad() means a real read error. End of file also sets failbit, so that flag alone cannot tell
  // the two apart.
  if (in.bad()) {
    throw Failure(kExitFailure, "cannot read " + displayName(path) + ": " + systemReason());
  }
  return bytes;
}

}  // namespace

std::string systemReason() { return errno ? std::strerror(errno) : "input/output error"; }

Progress::Progress(std::ostream& err, bool errIsTerminal, std::string label, uint64_t total)
    : err_(err),
      shown_(errIsTerminal && total >= kLargeInput),
      label_(std::move(label)),
      total_(total) {}

Progress::~Progress() {
  if (lineLength_ == 0) return;
  err_ << '\r' << std::string(lineLength_, ' ') << '\r';
  err_.flush();
}

void Progress::update(uint64_t done) {
  if (!shown_) return;
  // When shown_ is true, total_ is at least kLargeInput, so the division is never by zero.
  // Example: 3,100,000 of 7,400,000 bytes gives 41.
  int percent = static_cast<int>(done >= total_ ? 100 : done * 100 / total_);
  // Redraws only when the whole percentage grows, at most 101 times per job.
  if (percent <= percentShown_) return;
  percentShown_ = percent;
  std::string line = label_ + ": " + std::to_string(percent) + "% (" + megabytes(done) + " of " +
                     megabytes(total_) + " MB)";
  // Pads over the rest of a longer line drawn before.
  size_t drawn = line.size();
  if (drawn < lineLength_) line.append(lineLength_ - drawn, ' ');
  lineLength_ = std::max(lineLength_, drawn);
  err_ << '\r' << line;
  err_.flush();
}

std::string progressName(const std::string& path) {
  return path == "-" ? "standard input" : std::filesystem::path(path).filename().string();
}

std::string displayName(const std::string& path) {
  return path == "-" ? "standard input" : "'" + path + "'";
}

std::string readInput(const std::string& path, Console& console) {
  // Standard input has no known size, so a total of 0 keeps the progress line hidden.
  if (path == "-") return readAll(console.in, 0, path, console);
  std::error_code ignored;
  // The error code is ignored: a path whose type cannot be checked falls through to the open
  // below, which then reports the reason.
  if (std::filesystem::is_directory(path, ignored)) {
    throw Failure(kExitFailure, "cannot read " + displayName(path) + ": it is a directory");
  }
  errno = 0;
  // Opening at the end lets tellg give the file size; seekg(0) then rewinds before reading.
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) {
    throw Failure(kExitFailure, "cannot open " + displayName(path) + ": " + systemReason());
  }
  std::streamoff size = file.tellg();
  file.seekg(0);
  // A size of 0 or a failed tellg (-1) passes a total of 0, so no progress line is shown.
  return readAll(file, size > 0 ? static_cast<uint64_t>(size) : 0, path, console);
}

void writeOutput(const std::string& path, const std::string& bytes, Console& console) {
  if (path == "-") {
    console.out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    console.out.flush();
    if (!console.out) {
      throw Failure(kExitFailure, "cannot write to standard output: " + systemReason());
    }
    return;
  }
  errno = 0;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  // Each step runs only while the stream is still good. Closing flushes the data, so a failed
  // final write is caught by the check below.
  if (file) file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (file) file.close();
  if (!file) throw Failure(kExitFailure, "cannot write '" + path + "': " + systemReason());
}

}  // namespace cli
}  // namespace qzutil
