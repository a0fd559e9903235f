/*
 * Turns scrambled export records back into plain text, one line at a time. A line whose first six
 * bytes equal the scrambled "EXPORT" header starts a scrambled record and resets the key to 0. A
 * plain "EXPORT" header ends scrambled mode. Lines before any header pass unchanged.
 */
#include "tools/ExportText.h"

#include <cstddef>
#include <cstdint>

#include "logging/ExportScrambler.h"

namespace qzutil {
namespace cli {
namespace {

constexpr char kPlainHeader[] = "EXPORT";
constexpr std::size_t kHeaderLength = sizeof kPlainHeader - 1;

// A scrambled record's header: "EXPORT" scrambled with the key at 0.
const std::string& scrambledHeader() {
  static const std::string header = [] {
    std::string text(kPlainHeader);
    std::uint8_t key = 0;
    export_scrambler::scramble(&text[0], text.size(), key);
    return text;
  }();
  return header;
}

}  // namespace

std::string unscrambleExport(const std::string& text) {
  std::string plain;
  plain.reserve(text.size());
  bool scrambledRecord = false;
  std::uint8_t key = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    // A last line without '\n' runs to the end of the text.
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(start, end - start);
    if (line.compare(0, kHeaderLength, scrambledHeader()) == 0) {
      scrambledRecord = true;
      key = 0;  // every record starts the key afresh
    } else if (line.compare(0, kHeaderLength, kPlainHeader) == 0) {
      scrambledRecord = false;
    }
    // The header line itself is unscrambled too, starting from key 0.
    if (scrambledRecord) export_scrambler::unscramble(&line[0], line.size(), key);
    plain += line;
    start = end;
  }
  return plain;
}

}  // namespace cli
}  // namespace qzutil
