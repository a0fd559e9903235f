/*
 * Implements the ini lookups. `find` reads the whole file through the platform reader under the
 * size limit. `findIn` walks the section's lines with forEachLineOfSection and tests each with
 * valueOfLine. `deliver` copies the found value or the default into the caller's buffer. No call
 * keeps state, so every lookup reads the file again.
 */
#include "util/IniFile.h"

#include <climits>
#include <cstdlib>

#include "platform/platform.h"

namespace qzutil {
namespace {

constexpr std::string_view kWhitespace = " \t\r\n";

// The standard tolower of the "C" locale, kept from folding other bytes when a client
// switches locales.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// strtol takes an optional sign and leading digits, stops at other text, and gives 0 without
// digits. The result is clamped to the range of int: "99999999999" gives INT_MAX.
int toInt(const std::string& text) {
  long value = std::strtol(text.c_str(), nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace

bool IniFile::equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

IniFile& IniFile::instance() {
  // Allocated once and never deleted, so the instance stays usable while other statics are
  // destroyed.
  static IniFile* const shared = new IniFile;
  return *shared;
}

std::string IniFile::toLower(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = lowerAscii(c);
  return lowered;
}

std::string_view IniFile::trim(std::string_view text) {
  std::size_t first = text.find_first_not_of(kWhitespace);
  if (first == std::string_view::npos) return {};
  // Keeps the span from the first to the last non-blank byte: "  a b \r" gives "a b". An all-blank
  // text gives an empty view.
  return text.substr(first, text.find_last_not_of(kWhitespace) - first + 1);
}

std::string_view IniFile::valueOfLine(std::string_view line, std::string_view key) {
  std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return {};
  // Both the key part of the line and `key` are trimmed before comparing, so " Level =3" names
  // "level".
  if (!equalsIgnoringCase(trim(line.substr(0, equals)), trim(key))) return {};
  std::string_view value = line.substr(equals + 1);
  std::size_t first = value.find_first_not_of(kWhitespace);
  // One space marks a key that is there without a value.
  return first == std::string_view::npos ? std::string_view(" ") : value.substr(first);
}

bool IniFile::find(const char* path, const char* section, const char* key, std::string* contents,
                   std::string_view* value) {
  if (!path) return false;
  // The value is a view into `*contents`, so the caller must keep `contents` alive until the value
  // is delivered. A file the reader does not report as read finds nothing.
  return platform::readRegularFile(path, kMaxFileSize, *contents, nullptr) ==
             platform::FileRead::kRead &&
         findIn(*contents, section, key, value);
}

bool IniFile::findIn(std::string_view contents, const char* section, const char* key,
                     std::string_view* value) {
  if (!section || !key) return false;
  bool found = false;
  forEachLineOfSection(contents, section, [&](std::size_t, std::string_view line) {
    std::string_view lineValue = valueOfLine(line, key);
    // An empty result means this line does not name the key, so scanning goes on. The first match
    // stops the walk, so the first line for a key wins.
    if (lineValue.empty()) return true;
    *value = lineValue;
    found = true;
    return false;
  });
  return found;
}

void IniFile::deliver(bool found, std::string_view value, const char* defaultValue, char* output,
                      std::size_t capacity) {
  if (!output || capacity == 0) return;
  // A found value wins; otherwise the default is used, with a null default read as "".
  std::string_view result = found ? value : defaultValue ? defaultValue : "";
  // The text is cut so the terminating zero fits: capacity 4 with "hello" writes "hel".
  std::size_t length = result.size() < capacity ? result.size() : capacity - 1;
  result.copy(output, length);
  output[length] = '\0';
}

void IniFile::getValue(const char* path, const char* section, const char* key,
                       const char* defaultValue, char* output, std::size_t capacity) {
  std::string contents;
  std::string_view value;
  deliver(find(path, section, key, &contents, &value), value, defaultValue, output, capacity);
}

void IniFile::getValueIn(std::string_view contents, const char* section, const char* key,
                         const char* defaultValue, char* output, std::size_t capacity) {
  std::string_view value;
  deliver(findIn(contents, section, key, &value), value, defaultValue, output, capacity);
}

void IniFile::getIntValue(const char* path, const char* section, const char* key,
                          int defaultValue, int* output) {
  if (!output) return;
  std::string contents;
  // The view points into `contents`, which lives until the conversion on the next statement is
  // done.
  std::string_view value;
  *output = find(path, section, key, &contents, &value) ? toInt(std::string(value)) : defaultValue;
}

}  // namespace qzutil
