// Helpers of the logging tests: reading log files back, and the layout of a log line.
// Their scratch directories and whole files are those of TestFiles.h.
#ifndef QZUTIL_TESTS_LOGGING_TEST_SUPPORT_H_
#define QZUTIL_TESTS_LOGGING_TEST_SUPPORT_H_

#include <string>
#include <vector>

#include "TestFiles.h"

namespace qztest {

bool fileExists(const std::string& path);

// The numbers n (decimal, from 1, no leading zeros) of the rotated files "<path>.<n>" of
// the log file `path`, in ascending order (the oldest first).
std::vector<long long> rotatedNumbers(const std::string& path);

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
