// The ini reader: reads single values out of ini-style text files, each addressed by the
// file's path, a section name and a key name. Every lookup opens the file, scans it from
// its first line and closes it again, so a change to the file is seen by the next lookup.
// QZUtil_getIniFileValue and QZUtil_getIniFileIntValue read through it, and so does the
// logging, for Log.qzi.
//
// The syntax it accepts:
// - Lines end at a line feed; the last line needs none; lines may be of any length.
//   Trimming removes space, tab, carriage return and line feed at both ends.
// - A section starts at the line that, trimmed and lower-cased, equals "[" + the section
//   name lower-cased + "]". The section name is not trimmed and blanks inside the
//   brackets count, so "[ app ]" does not start section "app".
// - Inside the section, the first trimmed line longer than one character that begins
//   with "[" and ends with "]" ends it, whatever it names ("[]" too). A section header
//   that appears again later is never reached; lines before the first header are never
//   searched.
// - A key line holds an "=": the text before the first "=", trimmed, names the key (case
//   folds for ASCII letters only); the text after it, with leading blanks removed, is the
//   value, later "=" included. The first line naming the key wins.
// - A key with nothing after the "=" has the value " " (one space), so a present but
//   empty value stays apart from a missing one.
// - There is no comment or quote syntax: ";" and "#" lines are ordinary lines, quotes
//   are part of the value.
// Files are read without denying access to other readers or writers, and only when they
// are regular files of at most kMaxFileSize bytes: anything else (a pipe, a device,
// something larger) counts as missing. A line longer than kMaxLineLength bytes is read
// up to there; the rest of it is skipped.
//
// Thread safety: the reader holds no state, so lookups from several threads, on the same
// file or different ones, are independent. Creating the shared instance is thread-safe.
#ifndef QZUTIL_UTIL_INI_FILE_H_
#define QZUTIL_UTIL_INI_FILE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace qzutil {

class IniFile {
 public:
  // Far above any real configuration: they only keep a file that is none from taking
  // the process's memory or time.
  static constexpr std::size_t kMaxFileSize = 16u << 20;
  static constexpr std::size_t kMaxLineLength = 1u << 20;

  // The one instance of the process: created on first use, never destroyed.
  static IniFile& instance();

  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;

  // Writes the value of `key` in `section` of the file at `path`, or `defaultValue` when
  // the file, the section or the key is missing, into `output` with its terminating zero.
  // A text longer than capacity - 1 characters is cut to that length; with a capacity of
  // 0 `output` is left untouched. A null path, section or key finds nothing; a null
  // default counts as the empty text.
  void getValue(const char* path, const char* section, const char* key,
                const char* defaultValue, char* output, std::size_t capacity);

  // As getValue, for the text of a file already read into `contents`.
  void getValueIn(std::string_view contents, const char* section, const char* key,
                  const char* defaultValue, char* output, std::size_t capacity);

  // Calls `visit(number, line)` for each line of the first section named `section` in
  // `contents` that a lookup would search, blank ones included, with its number (from 1)
  // and its text trimmed and cut to kMaxLineLength, until `visit` returns false. Returns
  // the line number of the section's header, 0 when there is no such section.
  template <typename Visit>
  static std::size_t forEachLineOfSection(std::string_view contents, std::string_view section,
                                          Visit visit);

  // Calls `visit(number, name)` for each line of `contents` that starts or ends a section,
  // with the text between its brackets (a lookup finds a section by it, ignoring case).
  template <typename Visit>
  static void forEachSectionHeader(std::string_view contents, Visit visit);

  // Whether `a` and `b` are equal but for the case of ASCII letters.
  static bool equalsIgnoringCase(std::string_view a, std::string_view b);

  // Stores the value of `key` in `section` read as a decimal integer the way atoi does
  // (optional sign, digits up to the first other character, 0 without digits; beyond
  // the range of int the nearest limit), or `defaultValue` when the file, the section or
  // the key is missing.
  void getIntValue(const char* path, const char* section, const char* key, int defaultValue,
                   int* output);

  // `text` with its ASCII letters lower-cased, byte by byte, whatever the C locale.
  static std::string toLower(std::string_view text);

  // `text` without the space, tab, carriage return and line feed characters at its ends.
  static std::string_view trim(std::string_view text);

  // The value that `line` holds for `key`: empty when the line holds no "=" or its key
  // part does not name `key`, " " when it names it with nothing after the "=". A view
  // into `line`, or of a constant text.
  static std::string_view valueOfLine(std::string_view line, std::string_view key);

 private:
  IniFile() = default;
  ~IniFile() = default;

  // Reads the file into `contents` and scans it; true, with the value in `*value` (a
  // view into `contents`), when the key was found.
  static bool find(const char* path, const char* section, const char* key, std::string* contents,
                   std::string_view* value);
  // Scans the text of a file.
  static bool findIn(std::string_view contents, const char* section, const char* key,
                     std::string_view* value);
  // Writes `value` if found, else `defaultValue`, into `output` cut to `capacity`.
  static void deliver(bool found, std::string_view value, const char* defaultValue, char* output,
                      std::size_t capacity);
  // Calls `visit(number, trimmedLine)` for each line of `contents` until it returns false.
  template <typename Visit>
  static void forEachLine(std::string_view contents, Visit visit);
  // "[" and "]" around at least one more character: what ends a section.
  static bool isSectionHeader(std::string_view trimmedLine) {
    return trimmedLine.size() > 1 && trimmedLine.front() == '[' && trimmedLine.back() == ']';
  }
};

template <typename Visit>
void IniFile::forEachLine(std::string_view contents, Visit visit) {
  for (std::size_t number = 1; !contents.empty(); ++number) {
    std::size_t end = contents.find('\n');
    std::string_view line = contents.substr(0, end);
    contents.remove_prefix(end == std::string_view::npos ? contents.size() : end + 1);
    if (!visit(number, trim(line.substr(0, kMaxLineLength)))) return;
  }
}

template <typename Visit>
std::size_t IniFile::forEachLineOfSection(std::string_view contents, std::string_view section,
                                          Visit visit) {
  std::size_t headerLine = 0;
  forEachLine(contents, [&](std::size_t number, std::string_view trimmed) {
    if (headerLine == 0) {
      if (isSectionHeader(trimmed) &&
          equalsIgnoringCase(trimmed.substr(1, trimmed.size() - 2), section)) {
        headerLine = number;
      }
      return true;
    }
    return !isSectionHeader(trimmed) && visit(number, trimmed);
  });
  return headerLine;
}

template <typename Visit>
void IniFile::forEachSectionHeader(std::string_view contents, Visit visit) {
  forEachLine(contents, [&](std::size_t number, std::string_view trimmed) {
    if (isSectionHeader(trimmed)) visit(number, trimmed.substr(1, trimmed.size() - 2));
    return true;
  });
}

}  // namespace qzutil

#endif  // QZUTIL_UTIL_INI_FILE_H_
