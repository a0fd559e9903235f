// The tool's reading of export files, against records that the logger itself wrote
// scrambled and in plain text.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "TestFiles.h"
#include "logging/Logger.h"
#include "tools/ExportText.h"

namespace {

using qzutil::cli::unscrambleExport;

// Each text, whether empty, a stray line, one that merely looks like an export record, or one
// without a final line break, must come back byte for byte, since nothing in it is scrambled.
TEST(ExportText, PlainTextPassesUnchanged) {
  for (const char* text :
       {"", "a line before any record\n", "EXPORT 01.02.2024 03:04:05,006: a\n1\n\n",
        "no line break at the end"}) {
    EXPECT_EQ(unscrambleExport(text), text);
  }
}

// The logger writes the same two records twice, scrambled first and then plain, so once
// unscrambled both halves must match except for their time stamps.
TEST(ExportText, UnscramblesWhatTheLoggerScrambled) {
  qztest::TempDir directory;
  std::string path = directory.file("export.exp");
  qzutil::ILogger* logger = qzutil::getLogger("ExportTextTest");
  logger->setExportFileName(path.c_str());
  logger->setLevel(5);
  const double doubles[] = {1.5, -2.0, 1e300, 0.0};
  const int32_t integers[] = {7, -40517, 0};
  // The message holds printable ASCII punctuation, digits and letters, so any character that
  // scrambling and unscrambling did not carry back would show up in the comparisons below.
  const std::string message =
      "Comp/Mod, fn: every kind of character: &'()*+,-./09:;<=>?@AZ[\\]^_`az{|}~ !\"#$%";
  const std::string header = message + "\n";
  for (bool scrambled : {true, false}) {
    logger->setExportScrambled(scrambled);
    logger->dataexport(header.c_str(), doubles, 4);
    logger->dataexport("second record\n", integers, 3);
  }
  logger->setExportFileName(nullptr);  // closes the file

  std::string written = qztest::readFile(path);
  // rfind with start 0 only matches at offset 0, so this asserts that the file begins with the
  // scrambled form.
  ASSERT_EQ(written.rfind("Olnw+7", 0), 0u) << "the first record is scrambled";
  std::string plain = unscrambleExport(written);
  EXPECT_EQ(plain.find("Olnw+7"), std::string::npos);

  // The time stamps differ; everything else of the two halves is the same.
  std::regex timeStamp("EXPORT \\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d,\\d{3}: ");
  std::string masked = std::regex_replace(plain, timeStamp, "EXPORT <time>: ");
  // Searching from offset 1 skips the first header, so the match is where the plain-text half
  // starts.
  size_t half = masked.find("EXPORT <time>: Comp", 1);
  ASSERT_NE(half, std::string::npos) << masked;
  EXPECT_EQ(masked.substr(0, half), masked.substr(half));
  EXPECT_NE(masked.find("EXPORT <time>: " + message), std::string::npos) << masked;
}

}  // namespace
