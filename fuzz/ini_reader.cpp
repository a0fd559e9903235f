// The ini reader on arbitrary file text, section and key. The input is split into a
// section, a key and the file text; the reader must find either nothing (the default)
// or one value that stands in the file text, cut exactly to a small output, and the
// integer reading must agree with the text reading about whether the key is there.
#include <cstdio>
#include <cstring>
#include <string>

#include "FuzzTarget.h"
#include "TestFiles.h"
#include "util/IniFile.h"

namespace {

// A found value never holds a line feed, so this default cannot be mistaken for one.
const char kDefault[] = "\n(default)\n";
constexpr int kIntDefault = -977;

// The file the reader reads, in a directory of this process's own, removed at exit.
const std::string& scratchFile() {
  static const qztest::TempDir directory("qzutil-fuzz-ini");
  static const std::string path = directory.file("input.ini");
  return path;
}

}  // namespace

QZUTIL_FUZZ_TARGET(ini_reader) {
  if (size < 2) return;
  size_t sectionLength = data[0] % 16, keyLength = data[1] % 16;
  if (size < 2 + sectionLength + keyLength) return;
  const char* bytes = reinterpret_cast<const char*>(data) + 2;
  // Texts end at their first zero byte, as the reader's callers pass them.
  std::string section(bytes, strnlen(bytes, sectionLength));
  std::string key(bytes + sectionLength, strnlen(bytes + sectionLength, keyLength));
  std::string text(bytes + sectionLength + keyLength, size - 2 - sectionLength - keyLength);

  const std::string& path = scratchFile();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return;
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);

  qzutil::IniFile& reader = qzutil::IniFile::instance();
  std::string whole(text.size() + sizeof kDefault + 1, '\x7F');
  reader.getValue(path.c_str(), section.c_str(), key.c_str(), kDefault, &whole[0], whole.size());
  QZUTIL_FUZZ_CHECK(std::memchr(whole.data(), '\0', whole.size()) != nullptr);
  std::string value(whole.c_str());
  bool found = value != kDefault;
  if (found) {
    // Empty only when the value in the file begins with a zero byte, which ends the text.
    QZUTIL_FUZZ_CHECK(!value.empty() || text.find('\0') != std::string::npos);
    QZUTIL_FUZZ_CHECK(value.find('\n') == std::string::npos);
    QZUTIL_FUZZ_CHECK(value == " " || text.find(value) != std::string::npos);
  }

  char small[8];
  std::memset(small, '\x7F', sizeof small);
  reader.getValue(path.c_str(), section.c_str(), key.c_str(), kDefault, small, sizeof small);
  QZUTIL_FUZZ_CHECK(value.compare(0, sizeof small - 1, small) == 0);
  QZUTIL_FUZZ_CHECK(std::strlen(small) == std::min(value.size(), sizeof small - 1));

  int number = 12345;
  reader.getIntValue(path.c_str(), section.c_str(), key.c_str(), kIntDefault, &number);
  if (!found) QZUTIL_FUZZ_CHECK(number == kIntDefault);
  std::remove(path.c_str());
}
