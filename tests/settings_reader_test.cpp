// The settings reader of Log.qzi, from inside: every key, suffix, overflow and bad value,
// with the notes it gives, as tables over texts held in memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "BuildConfig.h"
#include "logging/SettingsReader.h"

namespace {

using qzutil::ConfigurationSource;
using qzutil::readComponentSettings;
using qzutil::SettingsNotes;
using Settings = LogWrapper::Settings;

// Reads the settings of "Net" from a section holding `lines`.
struct Reading {
  // Value-initialised; the cases expect keep 5 and maxSize 0 when the section names no key, so
  // those defaults come from readComponentSettings, not from this initialiser.
  Settings settings{};
  // Holds what readComponentSettings returns: true when the section sets logLevel, false when it
  // does not, as the file-name test checks both ways.
  bool levelGiven = false;
  SettingsNotes notes;

  // The text always holds a [Net] section, so passing another component, such as "Ghost", reads a
  // text without that component's section.
  explicit Reading(const std::string& lines, const std::string& component = "Net",
                   const Settings* fallback = nullptr) {
    const std::string text = "[Net]\n" + lines;
    // The notes go in by address; the levelFromBase test passes nullptr there, so the reader also
    // runs with no notes to fill.
    levelGiven = readComponentSettings(ConfigurationSource{text, true}, component, fallback,
                                       settings, &notes);
  }

  // The notes, one per line as "LINE: TEXT".
  std::string noteText() const {
    // Builds one "LINE: TEXT\n" per note, e.g. a note {3, "x"} gives "3: x\n"; it serves both as
    // the failure message and as the whole text compared in later tests.
    std::string all;
    for (const auto& note : notes) all += std::to_string(note.line) + ": " + note.text + "\n";
    return all;
  }
};

// One row: input lines, the expected maxSize, rotateDaily and keep, and a fragment of the one note
// expected.
struct RotationCase {
  const char* lines;
  unsigned long long maxSize;
  bool daily;
  int keep;
  const char* note;  // a part of the only note, or "" for none
};

// A refused value leaves the default (maxSize 0, not daily, keep 5) and gives exactly one note. K,
// M and G in either case multiply by 2^10, 2^20 and 2^30. At the upper bound, 17179869183G is
// (2^34 - 1) * 2^30 and fits in 64 bits, while 17179869184G is 2^64 and 17592186044417M is (2^44 +
// 1) * 2^20, both refused. Text after a value, such as "; one mebibyte", is part of the value and
// makes it invalid. logKeep accepts 0 to 1000000 inclusive. Key names match in any case.
TEST(SettingsReader, RotationKeysEverySuffixOverflowAndBadValue) {
  const RotationCase cases[] = {
      {"", 0, false, 5, ""},
      {"logMaxSize = 1500\n", 1500, false, 5, ""},
      {"logMaxSize = 2K\n", 2048, false, 5, ""},
      {"logMaxSize = 2k\n", 2048, false, 5, ""},
      {"logMaxSize =  3 K \n", 3072, false, 5, ""},
      {"logMaxSize = 1M\n", 1ull << 20, false, 5, ""},
      {"logMaxSize = 1m\n", 1ull << 20, false, 5, ""},
      {"logMaxSize = 1G\n", 1ull << 30, false, 5, ""},
      {"logMaxSize = 7g\n", 7ull << 30, false, 5, ""},
      {"logMaxSize = 0\n", 0, false, 5, ""},
      {"logMaxSize = 18446744073709551615\n", 18446744073709551615ull, false, 5, ""},
      {"logMaxSize = 17179869183G\n", 17179869183ull << 30, false, 5, ""},
      {"logMaxSize = 18446744073709551616\n", 0, false, 5, "2: logMaxSize '18446744073709551616' is more than 2^64 - 1 bytes: refused"},
      {"logMaxSize = 17592186044417M\n", 0, false, 5, "is more than 2^64 - 1 bytes: refused, no size limit"},
      {"logMaxSize = 99999999999G\n", 0, false, 5, "is more than 2^64 - 1 bytes"},
      {"logMaxSize = 17179869184G\n", 0, false, 5, "is more than 2^64 - 1 bytes"},
      {"logMaxSize = 2KB\n", 0, false, 5, "logMaxSize '2KB' is no size"},
      {"logMaxSize = junk\n", 0, false, 5, "logMaxSize 'junk' is no size"},
      {"logMaxSize = K\n", 0, false, 5, "logMaxSize 'K' is no size"},
      {"logMaxSize = -1K\n", 0, false, 5, "is no size"},
      {"logMaxSize =\n", 0, false, 5, "logMaxSize ' ' is no size"},
      {"logMaxSize = 1M ; one mebibyte\n", 0, false, 5,
       "is no size (bytes, or a number with K, M or G): no size limit (the ini syntax has no "
       "comments: the text after '1M' belongs to the value)"},
      {"logRotate = daily\n", 0, true, 5, ""},
      {"logRotate =  Daily \n", 0, true, 5, ""},
      {"logRotate = DAILY\n", 0, true, 5, ""},
      {"logRotate = weekly\n", 0, false, 5, "logRotate 'weekly' is not 'daily' (in any case)"},
      {"logRotate = daily # at midnight\n", 0, false, 5, "the text after 'daily' belongs to the value"},
      {"logKeep = 0\n", 0, false, 0, ""},
      {"logKeep = 3\n", 0, false, 3, ""},
      {"logKeep = 10000\n", 0, false, 10000, ""},
      {"logKeep = 1000000\n", 0, false, 1000000, ""},
      {"logKeep = 1000001\n", 0, false, 5, "logKeep '1000001' is more than 1000000: refused, 5 are kept"},
      {"logKeep = 99999999999999999999999\n", 0, false, 5, "is more than 1000000: refused"},
      {"logKeep = -1\n", 0, false, 5, "logKeep '-1' is no count: 5 are kept"},
      {"logKeep = 3 files\n", 0, false, 5, "the text after '3' belongs to the value"},
      {"logKeep =\n", 0, false, 5, "logKeep ' ' is no count"},
      {"logmaxsize = 4K\nLOGROTATE = daily\nLogKeep = 2\n", 4096, true, 2, ""},
  };
  for (const RotationCase& c : cases) {
    // Labels every failure with the input, since all cases share one test.
    SCOPED_TRACE(c.lines);
    const Reading reading(c.lines);
    EXPECT_EQ(reading.settings.maxSize, c.maxSize);
    EXPECT_EQ(reading.settings.rotateDaily, c.daily);
    EXPECT_EQ(reading.settings.keep, c.keep);
    // An empty note string means no note is expected.
    if (*c.note) {
      // ASSERT rather than EXPECT: on a wrong count it leaves the test before notes[0] below is
      // read, which could be past the end.
      ASSERT_EQ(reading.notes.size(), 1u) << reading.noteText();
      EXPECT_NE(reading.noteText().find(c.note), std::string::npos) << reading.noteText();
      EXPECT_EQ(reading.notes[0].line, 2u);
    } else {
      EXPECT_EQ(reading.notes.size(), 0u) << reading.noteText();
    }
  }
}

struct LevelModeCase {
  const char* lines;
  int level;
  int mode;
  const char* note;
};

// Levels outside 0 to 5 are clamped, e.g. 7 reads as 5 and -2 as 0. A leading '+' and leading
// zeros are accepted. Unlike logMaxSize, a number followed by other text keeps the number and adds
// a note. The logMode values are case-sensitive: console gives 1, visualstudio 2, file 0, and
// anything else gives 0 with a note. Key names are matched in any case.
TEST(SettingsReader, LevelAndModeKeys) {
  const LevelModeCase cases[] = {
      {"", 0, 0, ""},
      {"logLevel = 0\n", 0, 0, ""},
      {"logLevel = 3\n", 3, 0, ""},
      {"logLevel = 5\n", 5, 0, ""},
      {"logLevel = +4\n", 4, 0, ""},
      {"logLevel = 7\n", 5, 0, "logLevel '7' is not one of 0 to 5: read as 5"},
      {"logLevel = 000000000000000000000000000004\n", 4, 0, ""},
      {"logLevel = 99999999999999999999\n", 5, 0, "read as 5"},
      {"logLevel = -2\n", 0, 0, "logLevel '-2' is not one of 0 to 5: read as 0"},
      {"logLevel = abc\n", 0, 0, "logLevel 'abc' is no number: level 0"},
      {"logLevel =\n", 0, 0, "logLevel ' ' is no number: level 0"},
      {"logLevel = 3 ; verbose\n", 3, 0,
       "logLevel '3 ; verbose' holds more than a number: only the number is read, level 3 (the "
       "ini syntax has no comments: the text after '3' belongs to the value)"},
      {"logLevel = 4x\n", 4, 0, "holds more than a number: only the number is read, level 4"},
      {"logMode = console\n", 0, 1, ""},
      {"logMode = visualstudio\n", 0, 2, ""},
      {"logMode = file\n", 0, 0, ""},
      {"logMode = Console\n", 0, 0, "logMode 'Console' is none of console, visualstudio, file (case counts): files"},
      {"logMode = console # stdout\n", 0, 0, "the text after 'console' belongs to the value"},
      {"LOGMODE = console\nLogLevel = 2\n", 2, 1, ""},
  };
  for (const LevelModeCase& c : cases) {
    SCOPED_TRACE(c.lines);
    const Reading reading(c.lines);
    EXPECT_EQ(reading.settings.level, c.level);
    EXPECT_EQ(reading.settings.mode, c.mode);
    if (*c.note) {
      ASSERT_EQ(reading.notes.size(), 1u) << reading.noteText();
      EXPECT_NE(reading.noteText().find(c.note), std::string::npos) << reading.noteText();
    } else {
      EXPECT_EQ(reading.notes.size(), 0u) << reading.noteText();
    }
  }
}

// Settings of "Application" used as the fallback for whatever Net's section does not name itself.
TEST(SettingsReader, FileNamesFallBackOnApplicationsWithTheirLines) {
  Settings application{};
  std::strcpy(application.logFile, "app.log");
  std::strcpy(application.errorFile, "app.err");
  std::strcpy(application.exportFile, "app.exp");
  // The fallback carries a line for each file name, next to the name itself.
  application.logFileLine = 2;
  application.errorFileLine = 3;
  application.exportFileLine = 4;
  {
    const Reading own("logLevel = 1\nlogFileName = net.log\n", "Net", &application);
    EXPECT_STREQ(own.settings.logFile, "net.log");
    EXPECT_EQ(own.settings.logFileLine, 3);
    EXPECT_STREQ(own.settings.errorFile, "app.err");
    EXPECT_EQ(own.settings.errorFileLine, 3);
    EXPECT_STREQ(own.settings.exportFile, "app.exp");
    EXPECT_TRUE(own.levelGiven);
  }
  {
    // Without a fallback the error file is the log file; a key without a value names a
    // file " ", with a note.
    const Reading alone("logFileName = net.log\nlogFileNameExport =\n");
    // With no fallback, the error file takes the log file's name and its line, 2.
    EXPECT_STREQ(alone.settings.errorFile, "net.log");
    EXPECT_EQ(alone.settings.errorFileLine, 2);
    EXPECT_STREQ(alone.settings.exportFile, " ");
    EXPECT_EQ(alone.noteText(), "3: logFileNameExport has no value: the file name is a single space\n");
    // False because the section names no logLevel.
    EXPECT_FALSE(alone.levelGiven);
  }
}

// The access code comes from the build configuration. Extra characters after it are ignored, four
// of its characters are not enough, and a password without logFileNameExport still leaves the
// export scrambled.
TEST(SettingsReader, ExportPasswordComparesTheFirstFiveCharacters) {
  const std::string code = QZUTIL_EXPORT_ACCESS_CODE;
  const struct {
    std::string lines;
    bool scrambled;
  } cases[] = {
      {"logFileNameExport = x.exp\nlogExportPassword = " + code + "\n", false},
      {"logFileNameExport = x.exp\nlogExportPassword = " + code + "tail\n", false},
      {"logFileNameExport = x.exp\nlogExportPassword = " + code.substr(0, 4) + "\n", true},
      {"logFileNameExport = x.exp\n", true},
      {"logExportPassword = " + code + "\n", true},  // no export file
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    EXPECT_EQ(Reading(c.lines).settings.exportScrambled, c.scrambled);
  }
}

TEST(SettingsReader, NotesOnTheSectionCarryTheirLines) {
  const Reading reading(
      "logLevl = 4\nlogLevel = 2\nlogLevel = 3\nno key here\n\n[Other]\nlogLevel = 1\n[NET]\n");
  EXPECT_EQ(reading.settings.level, 2);
  EXPECT_EQ(reading.noteText(),
            "2: unknown key 'logLevl' is ignored\n"
            "4: key 'logLevel' again: the first, at line 3, counts\n"
            "5: the line holds no '=' and is ignored\n"
            "9: section [NET] again: only the first, at line 1, is read\n");
  const Reading missing("logLevel = 2\n", "Ghost");
  EXPECT_EQ(missing.noteText(), "0: no section [Ghost]: level 0, nothing is written\n");
  EXPECT_EQ(missing.settings.level, 0);
}

// With an empty, file-less source the reader returns false and gives no notes; only "Application"
// gets level 3, every other component gets 0 with mode 0 and no log file.
TEST(SettingsReader, WithoutAFileOnlyTheApplicationLogs) {
  for (const char* component : {"Application", "Net"}) {
    SCOPED_TRACE(component);
    Settings settings{};
    SettingsNotes notes;
    EXPECT_FALSE(readComponentSettings(ConfigurationSource{"", false}, component, nullptr,
                                       settings, &notes));
    EXPECT_EQ(settings.level, std::strcmp(component, "Application") == 0 ? 3 : 0);
    EXPECT_EQ(settings.mode, 0);
    EXPECT_EQ(settings.logFile[0], '\0');
    EXPECT_TRUE(notes.empty());
  }
}

// levelFromBase gives Application level 3 when its section names no logLevel; an explicit logLevel
// = 0 wins because `given` is then true. For Net the level read stands.
TEST(SettingsReader, TheFourArgumentLevelOfTheApplicationIsThreeUnlessItsSectionSaysSo) {
  const struct {
    const char* component;
    const char* lines;
    int level;
  } cases[] = {
      {"Application", "logFileName = a.log\n", 3},
      {"Application", "logLevel = 0\n", 0},
      {"Net", "logFileName = a.log\n", 0},
      {"Net", "logLevel = 4\n", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.component) + ": " + c.lines);
    const std::string text = std::string("[") + c.component + "]\n" + c.lines;
    Settings settings{};
    const bool given = readComponentSettings(ConfigurationSource{text, true}, c.component,
                                             nullptr, settings, nullptr);
    // `given` tells levelFromBase whether logLevel appeared in the section.
    EXPECT_EQ(qzutil::levelFromBase(c.component, settings, given), c.level);
  }
}

}  // namespace
