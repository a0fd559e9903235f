// Helpers of the logging tests: scratch directories, reading log files back, and the
// layout of a log line.
#ifndef QZUTIL_TESTS_LOGGING_TEST_SUPPORT_H_
#define QZUTIL_TESTS_LOGGING_TEST_SUPPORT_H_

#include <filesystem>
#include <string>
#include <vector>

namespace qztest {

// A fresh, empty directory under the system's temporary directory, removed with its
// contents when the object goes.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The full path of `name` inside the directory, as text for the library.
  std::string file(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

// The whole content of a file; empty when it cannot be read.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
bool fileExists(const std::string& path);

// The lines of a file, each without its line feed; a carriage return before the line
// feed (text files on Windows) is dropped too. Text after the last line feed would be an
// unfinished line: it is returned as a last element starting with "<unfinished>".
std::vector<std::string> readLines(const std::string& path);

// One log line taken apart: "TAG dd.mm.yyyy hh:mm:ss,mmm: text".
struct LogLine {
  std::string tag;
  int day, month, year, hour, minute, second, millisecond;
  std::string text;
};

// Parses a line read by readLines; false when it does not have the layout.
bool parseLogLine(const std::string& line, LogLine& parsed);

// Seconds since 1970-01-01 00:00:00 UTC of the line's time stamp read as UTC.
long long secondsSinceEpoch(const LogLine& line);

}  // namespace qztest

#endif  // QZUTIL_TESTS_LOGGING_TEST_SUPPORT_H_
