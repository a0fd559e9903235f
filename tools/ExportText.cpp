#include "tools/ExportText.h"

namespace qzutil {
namespace cli {
namespace {

// The scrambler rotates the 89 codes from '&' to '~' by a key that grows by 10 (mod 89)
// with each of them; other characters stay and leave the key as it is.
constexpr int kFirstRotated = 38;
constexpr int kLastRotated = 126;
constexpr int kSpan = kLastRotated - kFirstRotated + 1;
constexpr int kKeyStep = 10;

// A scrambled header: "EXPORT" rotated with the key starting at 0.
constexpr const char* kScrambledHeader = "Olnw+7";
constexpr const char* kPlainHeader = "EXPORT";

void unscrambleLine(std::string& line, int& key) {
  for (char& c : line) {
    int code = static_cast<unsigned char>(c);
    if (code < kFirstRotated || code > kLastRotated) continue;
    key = (key + kKeyStep) % kSpan;
    code -= key;
    if (code < kFirstRotated) code += kSpan;
    c = static_cast<char>(code);
  }
}

}  // namespace

std::string unscrambleExport(const std::string& text) {
  std::string plain;
  plain.reserve(text.size());
  bool scrambledRecord = false;
  int key = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(start, end - start);
    if (line.compare(0, 6, kScrambledHeader) == 0) {
      scrambledRecord = true;
      key = 0;  // every record starts the key afresh
    } else if (line.compare(0, 6, kPlainHeader) == 0) {
      scrambledRecord = false;
    }
    if (scrambledRecord) unscrambleLine(line, key);
    plain += line;
    start = end;
  }
  return plain;
}

}  // namespace cli
}  // namespace qzutil
