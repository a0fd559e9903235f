/*
 * Reads log files back for the tests. It lists the numbers of the rotated copies beside a log
 * file, splits a file into lines, and takes a line apart by its layout. secondsSinceEpoch then
 * turns the time stamp that parseLogLine put into a LogLine into a count of seconds. readLines
 * gets the whole file from readFile of TestFiles.h, and parseLogLine is meant for the lines it
 * returns.
 */
#include "logging_test_support.h"

#include <algorithm>
#include <filesystem>
#include <regex>

namespace qztest {

bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

std::vector<long long> rotatedNumbers(const std::string& path) {
  const std::filesystem::path file(path);
  const std::string prefix = file.filename().string() + ".";
  std::vector<long long> numbers;
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
    const std::string name = entry.path().filename().string();
    // Names no longer than the prefix, such as "quiet.log." itself, are skipped, as are names that
    // do not start with it, so digits below is never empty and digits[0] can be read.
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string digits = name.substr(prefix.size());
    // Leading zeros are refused, so "quiet.log.01" cannot count as 1 next to "quiet.log.1".
    // "quiet.log.12" gives 12, while "quiet.log.1x" gives nothing.
    if (digits[0] != '0' && digits.find_first_not_of("0123456789") == std::string::npos) {
      numbers.push_back(std::stoll(digits));
    }
  }
  // A directory_iterator lists entries in no set order, so the numbers are sorted to put the
  // oldest first.
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

std::vector<std::string> readLines(const std::string& path) {
  std::string content = readFile(path);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = content.find('\n', start)) != std::string::npos; start = end + 1) {
    std::size_t length = end - start;
    // "abc\r\n" gives "abc"; a lone "\n" gives an empty line, and length 0 never reads before
    // start.
    if (length > 0 && content[end - 1] == '\r') --length;
    lines.push_back(content.substr(start, length));
  }
  if (start < content.size()) lines.push_back("<unfinished>" + content.substr(start));
  return lines;
}

bool parseLogLine(const std::string& line, LogLine& parsed) {
  static const std::regex layout(
      R"(([A-Z]+) (\d\d)\.(\d\d)\.(\d{4}) (\d\d):(\d\d):(\d\d),(\d{3}): ([^\n]*))");
  std::smatch match;
  if (!std::regex_match(line, match, layout)) return false;
  parsed.tag = match[1];
  int* numbers[] = {&parsed.day,    &parsed.month,  &parsed.year,       &parsed.hour,
                    &parsed.minute, &parsed.second, &parsed.millisecond};
  for (int i = 0; i < 7; ++i) *numbers[i] = std::stoi(match[i + 2]);
  parsed.text = match[9];
  // Seconds up to 60 pass, which leaves room for a leap second; the day is not checked against the
  // month's length.
  return parsed.month >= 1 && parsed.month <= 12 && parsed.day >= 1 && parsed.day <= 31 &&
         parsed.hour < 24 && parsed.minute < 60 && parsed.second < 61;
}

long long secondsSinceEpoch(const LogLine& line) {
  // Days from the civil date, for the proleptic Gregorian calendar.
  long long year = line.year - (line.month <= 2 ? 1 : 0);
  // Floor division for years before 0: year -1 gives (-1 - 399) / 400 = -1, not 0.
  long long era = (year >= 0 ? year : year - 399) / 400;
  long long yearOfEra = year - era * 400;
  // Counts from March, so that February ends the year: March gives (0 + 2) / 5 = 0, January gives
  // (153 * 10 + 2) / 5 = 306.
  long long dayOfYear = (153 * (line.month + (line.month > 2 ? -3 : 9)) + 2) / 5 + line.day - 1;
  long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // Traced for 1970-01-01: the year becomes 1969, era 4, yearOfEra 369, dayOfYear 306, dayOfEra
  // 134685 + 92 - 3 + 306 = 135080, and days = 584388 + 135080 - 719468 = 0.
  long long days = era * 146097 + dayOfEra - 719468;
  return days * 86400 + line.hour * 3600 + line.minute * 60 + line.second;
}

}  // namespace qztest
