// The qzutil tool's commands, run in-process: exit codes, what goes to standard output
// and standard error, files and the standard streams.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "BuildConfig.h"
#include "AllocationHook.h"
#include "TestFiles.h"
#include "encoding/RecordBytes.h"
#include "logging_test_support.h"
#include "qzutil/Anything.h"
#include "qzutil/LogWrapper.h"
#include "qzutil/QZUtil.h"
#include "tools/Cli.h"
#include "tools/InputOutput.h"

namespace {

using qzutil::cli::Console;
using qzutil::cli::Progress;

// The outcome of one in-process run: the exit code and everything written to standard output and
// standard error.
struct ToolRun {
  int exitCode;
  std::string out;
  std::string err;
};

// Builds a Console on string streams, with `input` as standard input. The two flags make the tool
// believe standard error or standard input is a terminal, which enables the progress display and
// the access-code prompt. When `outStream` is given it replaces standard output, and `out` then
// stays empty.
ToolRun runTool(const std::vector<std::string>& arguments, const std::string& input = "",
                bool errIsTerminal = false, bool inIsTerminal = false,
                std::ostream* outStream = nullptr) {
  std::istringstream in(input);
  std::ostringstream out, err;
  Console console{in, outStream ? *outStream : out, err, inIsTerminal, errIsTerminal};
  int exitCode = qzutil::cli::runTool(arguments, console);
  return {exitCode, out.str(), err.str()};
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Each test's files live in a directory of its own, removed when the test ends.
class Tool : public testing::Test {
 protected:
  // A path inside the fixture's directory; nothing is created. tempPath("") gives the directory
  // followed by a separator, which the log-config tests use as a prefix.
  std::string tempPath(const std::string& name) const { return directory_.file(name); }

  // Returns the path, so a test can pass the written file straight to a command.
  std::string writeFile(const std::string& name, const std::string& bytes) const {
    std::string path = tempPath(name);
    qztest::writeFile(path, bytes);
    return path;
  }

 private:
  // Destroyed, and so removed from disk, when the fixture ends, whatever the test's outcome.
  qztest::TempDir directory_;
};

// Wraps `depth` sequences around an integer holding `depth`. nested(0) is the bare integer 0, and
// nested(2) is a sequence holding a sequence holding 2, so it has two levels of containers.
Anything nested(int depth) {
  Anything value(depth);
  for (int level = 0; level < depth; ++level) {
    AnySequence sequence;
    sequence->append(value);
    value = sequence;
  }
  return value;
}

TEST_F(Tool, CommandLineMistakesAreUsageErrors) {
  struct {
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {{}, "usage: qzutil COMMAND"},
      {{"frobnicate"}, "qzutil: unknown command 'frobnicate'"},
      {{"dump"}, "qzutil dump: missing operand\nusage: qzutil dump FILE"},
      {{"dump", "a", "b"}, "qzutil dump: too many operands"},
      {{"dump", "--bogus", "a"}, "qzutil dump: unknown option '--bogus'"},
      {{"dump", "-x", "a"}, "qzutil dump: unknown option '-x'"},
      {{"to-json", "--compact=yes", "a", "b"}, "option '--compact' takes no value"},
      {{"version", "extra"}, "qzutil version: too many operands"},
  };
  // Each mistake exits with 2 and writes nothing to standard output. Only a fragment of the
  // message is checked, so the usage text that may follow does not matter.
  for (const auto& c : cases) {
    ToolRun run = runTool(c.arguments);
    EXPECT_EQ(run.exitCode, 2) << c.message;
    EXPECT_TRUE(contains(run.err, c.message)) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

TEST_F(Tool, EveryCommandHasHelp) {
  ToolRun list = runTool({"--help"});
  EXPECT_EQ(list.exitCode, 0);
  for (const char* command :
       {"dump", "check", "from-json", "to-json", "ini", "find", "export-read", "log-config",
        "version"}) {
    // In the general help list, each command must start an indented line and be followed by a
    // space, so one command's name cannot match inside another's.
    EXPECT_TRUE(contains(list.out, std::string("\n  ") + command + " ")) << command;
    ToolRun help = runTool({command, "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind(std::string("usage: qzutil ") + command, 0), 0u) << help.out;
    EXPECT_TRUE(contains(help.out, "--help")) << help.out;
    EXPECT_EQ(help.err, "");
  }
  // After "--", --help is an operand.
  EXPECT_EQ(runTool({"dump", "--", "--help"}).exitCode, 1);
}

// Both lines use the same build-time version text, so the library actually loaded at run time must
// report the version the tool was built with.
TEST_F(Tool, VersionNamesTheToolAndTheLoadedLibrary) {
  ToolRun run = runTool({"version"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, std::string("qzutil ") + QZUTIL_VERSION_TEXT + "\nlibrary " +
                         QZUTIL_VERSION_TEXT + "\n");
}

TEST_F(Tool, IniPrintsValuesAsTheLibraryReadsThem) {
  std::string path =
      writeFile("values.ini", "[Application]\nLOGLEVEL = 4\nempty=\nurl = a=b  \n[Other]\nx=1\n");
  // A file in the working directory, named without a directory, is found too.
  std::filesystem::path workingDirectory = std::filesystem::current_path();
  // The process's working directory is changed so that the relative name resolves. It is restored
  // at the end; otherwise it would point into the fixture's directory, which is removed.
  std::filesystem::current_path(std::filesystem::path(path).parent_path());
  std::string relative = std::filesystem::path(path).filename().string();
  struct {
    std::vector<std::string> arguments;
    int exitCode;
    std::string out;
    std::string err;
  } cases[] = {
      {{"ini", path, "application", "logLevel"}, 0, "4\n", ""},
      {{"ini", relative, "APPLICATION", "url"}, 0, "a=b\n", ""},
      {{"ini", path, "Application", "empty"}, 0, " \n", ""},
      {{"ini", path, "Application", "x", "fallback"}, 0, "fallback\n", ""},
      {{"ini", path, "Application", "x"}, 1, "", "qzutil ini: no key 'x' in section [Application]"},
      {{"ini", tempPath("missing.ini"), "a", "b", "c"}, 1, "", "is neither a file nor found"},
  };
  // Section and key names match whatever their letter case. Only the first '=' splits, so "a=b"
  // survives, and its trailing spaces are dropped. An empty value prints as one space. A fifth
  // operand is printed when the key is missing; without it the exit code is 1.
  for (const auto& c : cases) {
    ToolRun run = runTool(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments[3];
    EXPECT_EQ(run.out, c.out) << c.arguments[3];
    EXPECT_TRUE(contains(run.err, c.err)) << run.err;
  }
  std::filesystem::current_path(workingDirectory);
}

TEST_F(Tool, FindPrintsWhereTheLibrarySearchFindsAFile) {
  std::string path = writeFile("findable.txt", "x");
  std::filesystem::path file(path);
  std::string directory = file.parent_path().string();
  std::string name = file.filename().string();
  // The expected line joins the directory and the name with the library's own separator, so it
  // holds on every platform.
  std::string expected = directory + QZUtil_getPathSeparator() + name + "\n";
  EXPECT_EQ(runTool({"find", name, directory}).out, expected);
  // The search path is split at ';'. A directory that does not exist comes first here and is
  // passed over.
  EXPECT_EQ(runTool({"find", name, tempPath("nowhere") + ";" + directory}).out, expected);

  ToolRun missing = runTool({"find", "qzutil-no-such-file.txt", directory});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_TRUE(contains(missing.err, "qzutil find: 'qzutil-no-such-file.txt' not found"))
      << missing.err;
}

TEST_F(Tool, ExportReadNeedsTheAccessCode) {
  const std::string plainRecord = "EXPORT 01.02.2024 03:04:05,006: C/M, f: data\n1\n\n";
  // "EXPORT" scrambled with the key starting at 0.
  std::string path = writeFile("export.exp", plainRecord + "Olnw+7\n");
  const std::string expected = plainRecord + "EXPORT\n";
  // The access code comes from the build configuration, so the cases never spell it out.
  const std::string code = QZUTIL_EXPORT_ACCESS_CODE;
  struct {
    std::vector<std::string> arguments;
    std::string input;
    bool inIsTerminal;
    int exitCode;
    std::string out;
    std::string err;
  } cases[] = {
      {{"export-read", "--code", code, path}, "", false, 0, expected, ""},
      {{"export-read", "--code=" + code, "-"}, plainRecord + "Olnw+7\n", false, 0, expected, ""},
      {{"export-read", path}, code + "\n", true, 0, expected, "Access code: "},
      {{"export-read", path}, code + "0\n", true, 1, "", "qzutil export-read: wrong access code"},
      {{"export-read", "--code", code.substr(0, 4), path}, "", false, 1, "", "wrong access code"},
      {{"export-read", path}, code + "\n", false, 2, "", "give the access code with --code"},
      {{"export-read", "-"}, code + "\n", true, 2, "", "give the access code with --code"},
      {{"export-read", "--code", code, tempPath("missing.exp")}, "", false, 1, "", "cannot open"},
  };
  for (const auto& c : cases) {
    ToolRun run = runTool(c.arguments, c.input, false, c.inIsTerminal);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments.back() << " " << c.input;
    EXPECT_EQ(run.out, c.out);
    EXPECT_TRUE(contains(run.err, c.err)) << run.err;
  }
}

TEST_F(Tool, DumpPrintsEachRecordAsText) {
  AnyMap map;
  map["a"] = Anything(1);
  std::string path =
      writeFile("dump.bin", qzutil::recordBytes(Anything(5)) + qzutil::recordBytes(map));
  ToolRun run = runTool({"dump", path});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // Each record is printed in the indented text form and followed by a line break. For a scalar
  // this puts "5" on its own line.
  EXPECT_EQ(run.out, "5\n{  (1)\n  /a  1\n}  (1)\n");
  EXPECT_EQ(run.err, "");
}

TEST_F(Tool, DumpStopsAtAFaultAfterPrintingTheGoodRecords) {
  // The first 10 bytes of a record make an incomplete second record after the complete one.
  std::string truncated = qzutil::recordBytes(Anything(7)).substr(0, 10);
  ToolRun run = runTool({"dump", "-"}, qzutil::recordBytes(Anything("ok")) + truncated);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "\"ok\"\n");
  // Offsets count from the start of the whole input. The 11-byte first record puts record 2 at
  // offset 11, and the fault is reported 4 bytes into that record, at offset 15.
  EXPECT_TRUE(
      contains(run.err, "qzutil dump: standard input: record 2 at offset 11: fault at offset 15: "))
      << run.err;
}

TEST_F(Tool, CheckReportsRecordsDepthAndSize) {
  // The deepest path runs through map entries with keys and comments, past texts and
  // blocks whose lengths the walk steps over.
  AnyMap deepest;
  // Depth counts nested containers. The 5 expected comes from this map, the "list" sequence, the
  // map at list[0], and the two sequences of nested(2); nested(3) reaches only 3.
  deepest["a text"] = Anything("abc");
  deepest["list"][0]["inner"] = nested(2);
  // Three raw bytes, including a NUL, held with an explicit length rather than as a C string.
  deepest["list"][1] = Anything(const_cast<char*>("\0\1\2"), 3);
  deepest["list"][0]->setComment("inner", "a comment");
  deepest->setComment("list", "another");
  std::string bytes = qzutil::recordBytes(Anything(1)) + qzutil::recordBytes(nested(3)) +
                      qzutil::recordBytes(deepest) + qzutil::recordBytes(AnyMap());
  ToolRun run = runTool({"check", writeFile("check.bin", bytes)});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // The reported size is the byte count of all four records together.
  EXPECT_TRUE(
      contains(run.out, ": 4 records, depth 5, " + std::to_string(bytes.size()) + " bytes\n"))
      << run.out;
}

#if !defined(_WIN32)  // on Windows the library's allocations happen in its DLL, unseen
// The first block counts the allocations of one full decode of the record. The `check` command
// must then stay within 100 allocations of that figure, which rules out decoding or copying the
// record a second time.
TEST_F(Tool, CheckMeasuresDepthWithoutCopyingARecord) {
  AnySequence wide;
  for (int i = 0; i < 1000; ++i) wide->append(nested(3));
  std::string bytes = qzutil::recordBytes(wide);
  std::string path = writeFile("wide.bin", bytes);
  constexpr long kNone = -1;  // allocations are numbered from 1: counted, none refused
  long decoding;
  {
    allocation_hook::FailingAllocations counting(kNone,
                                                 allocation_hook::FailingAllocations::kOnlyThatOne);
    Anything value;
    Anything::decodeBounded(bytes.data(), bytes.size(), value);
    decoding = counting.attempted();
  }
  allocation_hook::FailingAllocations counting(kNone,
                                               allocation_hook::FailingAllocations::kOnlyThatOne);
  ToolRun run = runTool({"check", path});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // Reading the file and the messages take a few more; a copy of the record would take
  // as many again.
  EXPECT_LT(counting.attempted(), decoding + 100);
}
#endif

TEST_F(Tool, CheckReportsTheFirstFault) {
  std::string good = qzutil::recordBytes(nested(2));
  std::string unknownType = qzutil::recordBytes(Anything(1));
  // Replacing the first byte of the middle record makes the fault appear exactly where that record
  // starts: record 2, at offset good.size().
  unknownType[0] = 42;
  struct {
    std::string bytes;
    std::string message;
  } cases[] = {
      {"", "standard input: fault at offset 0: the input is empty"},
      {good + unknownType + good, "standard input: record 2 at offset " +
                                      std::to_string(good.size()) + ": fault at offset " +
                                      std::to_string(good.size()) + ": unknown type code"},
      {good.substr(0, good.size() - 1),
       "standard input: record 1 at offset 0: fault at offset 4: record length runs past the end"},
  };
  for (const auto& c : cases) {
    ToolRun run = runTool({"check", "-"}, c.bytes);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(contains(run.err, "qzutil check: " + c.message)) << run.err;
  }
}

TEST_F(Tool, MissingFilesAreFailures) {
  std::string missing = tempPath("does-not-exist");
  std::vector<std::string> commands[] = {{"dump", missing},
                                         {"check", missing},
                                         {"to-json", missing, "-"},
                                         {"from-json", missing, "-"}};
  // Each command that must open a missing path exits with 1 and names the command and the path in
  // quotes.
  for (const auto& arguments : commands) {
    ToolRun run = runTool(arguments);
    EXPECT_EQ(run.exitCode, 1) << arguments[0];
    EXPECT_TRUE(contains(run.err, "qzutil " + arguments[0] + ": cannot open '" + missing + "'"))
        << run.err;
  }
}

TEST_F(Tool, JsonConvertsBothWaysThroughFilesAndStandardStreams) {
  const std::string json =
      "{\"id\":9007199254740993,\"tags\":[\"a\",true],\"~comments\":{\"id\":\"big\"}}\n[1.5]\n";
  std::string binaryPath = tempPath("convert.bin");
  ToolRun from = runTool({"from-json", "-", binaryPath}, json);
  EXPECT_EQ(from.exitCode, 0) << from.err;
  EXPECT_EQ(from.out, "");
  EXPECT_TRUE(contains(runTool({"check", binaryPath}).out, ": 2 records, depth 2,"));

  ToolRun back = runTool({"to-json", "--compact", binaryPath, "-"});
  EXPECT_EQ(back.exitCode, 0) << back.err;
  // Compact output must reproduce the input exactly, including the final line break after each
  // record.
  EXPECT_EQ(back.out, json);

  std::string jsonPath = tempPath("convert.json");
  // Indented JSON written to a file must convert back to the same binary bytes as the first
  // conversion did.
  EXPECT_EQ(runTool({"to-json", binaryPath, jsonPath}).exitCode, 0);
  ToolRun again = runTool({"from-json", jsonPath, "-"});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(again.out, qztest::readFile(binaryPath));
}

TEST_F(Tool, FromJsonRefusesCollidingKeysUnlessAskedToMerge) {
  std::string out = tempPath("collide.bin");
  // A file left over from an earlier run would make the no-output check below pass or fail for the
  // wrong reason.
  std::remove(out.c_str());
  const std::string json = "{\"user\":{\"Name\":\"a\",\"name\":\"b\"}}";
  ToolRun refused = runTool({"from-json", "-", out}, json);
  EXPECT_EQ(refused.exitCode, 1);
  // The offset is counted from 0 and the column from 1. Offset 20 is the opening quote of "name":
  // '{' is at 0, "Name" starts at 9, and the ',' after "a" is at 19.
  EXPECT_TRUE(contains(refused.err,
                       "qzutil from-json: standard input: $.user.name at offset 20 (line 1, "
                       "column 21): the key differs only in letter case from the key \"Name\""))
      << refused.err;
  EXPECT_FALSE(std::ifstream(out).good()) << "no output is written for refused input";

  ToolRun merged = runTool({"from-json", "--merge-keys", "-", out}, json);
  EXPECT_EQ(merged.exitCode, 0) << merged.err;
  // With --merge-keys, the later value wins while the first spelling of the key is kept.
  EXPECT_EQ(runTool({"to-json", "--compact", out, "-"}).out, "{\"user\":{\"Name\":\"b\"}}\n");
}

TEST_F(Tool, ToJsonNamesTheRecordAndPathOfWhatJsonCannotHold) {
  AnySequence texts;
  texts->append(Anything("\xC0"));
  ToolRun run =
      runTool({"to-json", "-", "-"}, qzutil::recordBytes(Anything(1)) + qzutil::recordBytes(texts));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  // The message names the record number and the JSON path of the text that cannot be written.
  // Nothing reaches standard output, not even the first record, which converts without trouble.
  EXPECT_TRUE(contains(run.err, "standard input: record 2: $[0]: the text")) << run.err;
}

TEST_F(Tool, FromJsonReadsOrRefusesHostileTextsNamingTheFile) {
  using namespace std::string_literals;
  // The nesting is 600 levels deep, over the limit of 512. The message below elides the middle of
  // the path: 6 + 500 + 6 = 512 levels, ending at offset 512, which is the 513th '['.
  std::string tooDeep = std::string(600, '[') + std::string(600, ']');
  struct {
    std::string json;
    int exitCode;
    std::string result;  // to-json of what was written, or the message after the file name
  } cases[] = {
      {"\xEF\xBB\xBF" "42", 0, "42\n"},
      {"-0", 0, "-0.0\n"},
      {"1 \xEF\xBB\xBF" "2", 1, "offset 2 (line 1, column 3): a byte-order mark belongs at the start"},
      {"0123", 1, "$ at offset 1 (line 1, column 2): syntax error: \"1\" after a number"},
      {"1-2", 1, "$ at offset 1 (line 1, column 2): syntax error: \"-\" after a number"},
      {"1.5.3", 1, "$ at offset 3 (line 1, column 4): syntax error: \".\" after a number"},
      {"1e5e5", 1, "$ at offset 3 (line 1, column 4): syntax error: \"e\" after a number"},
      {"7 0123", 1, "$ at offset 3 (line 1, column 4): syntax error: \"1\" after a number"},
      {"\xFF\xFE[\0" "1\0]\0"s, 1, "offset 0 (line 1, column 1): the text is UTF-16, not UTF-8"},
      {tooDeep, 1, "$[0][0][0][0][0][0]...(500 levels)...[0][0][0][0][0][0] at offset 512 (line 1, "
                   "column 513): containers nest deeper than 512, the deepest a value can\n"},
  };
  for (const auto& c : cases) {
    // Each case rewrites in.json. It removes out.bin first, so that a refused input can be shown
    // to leave no output file behind.
    std::string in = writeFile("in.json", c.json), out = tempPath("out.bin");
    std::remove(out.c_str());
    ToolRun run = runTool({"from-json", in, out});
    EXPECT_EQ(run.exitCode, c.exitCode) << c.json.substr(0, 20) << ": " << run.err;
    if (c.exitCode == 0) {
      EXPECT_EQ(runTool({"to-json", "--compact", out, "-"}).out, c.result);
    } else {
      // For failures, the message checked follows the quoted input file name; for successes, the
      // check is on the JSON that the written record converts back to.
      EXPECT_TRUE(contains(run.err, "qzutil from-json: '" + in + "': " + c.result)) << run.err;
      EXPECT_FALSE(std::ifstream(out).good()) << "no output is written for refused input";
    }
  }
}

TEST_F(Tool, StringsBeginningWithATildeSurviveJsonAndBack) {
  AnySequence texts;
  for (const char* text : {"~hello", "~integer:5", "~double:nan", "~memory:00ff",
                           "~pointer:0x00007ffd5e8c1a40", "~", "~~twice", "~integer:9007199254740993"}) {
    texts->append(Anything(text));
  }
  std::string bytes = qzutil::recordBytes(texts);
  ToolRun json = runTool({"to-json", "--compact", writeFile("texts.bin", bytes), "-"});
  // Texts starting with '~' that could be taken for a marker gain a "~string:" prefix. "~~twice"
  // comes out as "~twice", and the "~integer:" text comes out as a bare number. Reading that JSON
  // back must yield the original record bytes exactly.
  EXPECT_EQ(json.out,
            "[\"~string:~hello\",\"~string:~integer:5\",\"~string:~double:nan\","
            "\"~string:~memory:00ff\",\"~string:~pointer:0x00007ffd5e8c1a40\",\"~string:~\","
            "\"~twice\",9007199254740993]\n");
  EXPECT_EQ(runTool({"from-json", "-", "-"}, json.out).out, bytes);
}

// A standard output that takes nothing, as a full disk does.
class FullDisk : public std::streambuf {
 protected:
  // Both ways of writing fail and set errno to ENOSPC, so the tool's message can end with the
  // system's text for that error.
  int_type overflow(int_type) override {
    errno = ENOSPC;
    return traits_type::eof();
  }
  std::streamsize xsputn(const char*, std::streamsize) override {
    errno = ENOSPC;
    return 0;
  }
};

TEST_F(Tool, FailuresNameTheFileAndWhatWentWrong) {
  std::string directory = tempPath("folder");
  std::filesystem::create_directory(directory);
  // The whole of standard error is compared, so each command must say "it is a directory" and
  // nothing more.
  for (std::vector<std::string> arguments :
       {std::vector<std::string>{"dump", directory}, {"check", directory},
        {"from-json", directory, "-"}}) {
    const std::string& command = arguments[0];
    ToolRun run = runTool(arguments);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "qzutil " + command + ": cannot read '" + directory + "': it is a directory\n");
  }

  FullDisk disk;
  std::ostream full(&disk);
  std::string records = writeFile("records.bin", qzutil::recordBytes(nested(2)));
  // The records are sound; only standard output refuses, so the failure must be reported as a
  // write error.
  ToolRun unwritten = runTool({"dump", records}, "", false, false, &full);
  EXPECT_EQ(unwritten.exitCode, 1);
  EXPECT_EQ(unwritten.err,
            "qzutil dump: cannot write to standard output: " + std::string(std::strerror(ENOSPC)) +
                "\n");
}

TEST_F(Tool, RunningOutOfMemoryIsSaidInWords) {
  std::string records = writeFile("records.bin", qzutil::recordBytes(nested(20)));
  std::string expected = "qzutil check: '" + records + "': not enough memory to process it\n";
  const std::vector<std::string> arguments{"check", records};
  bool refusedAny = true, saidIt = false;
  // Each pass refuses only the allocation numbered `failing`. The loop ends with the first pass in
  // which nothing was refused, that is, once `failing` lies past the command's last allocation, so
  // each allocation is refused once.
  for (long failing = 1; refusedAny; ++failing) {
    std::istringstream in;
    std::ostringstream out, err;
    Console console{in, out, err};
    int exitCode;
    {
      allocation_hook::FailingAllocations refusing(failing,
                                                   allocation_hook::FailingAllocations::kOnlyThatOne);
      exitCode = qzutil::cli::runTool(arguments, console);
      refusedAny = refusing.refusedAny();
    }
    if (exitCode == 0) continue;  // the refusal was met and got round
    EXPECT_EQ(exitCode, 1);
    // Before the command line is read there is no file to name; a stream that cannot
    // have its buffer says so as a failed read or write.
    EXPECT_TRUE(err.str() == expected ||
                err.str() == "qzutil check: not enough memory to process it\n" ||
                err.str().rfind("qzutil check: cannot read '" + records + "': ", 0) == 0 ||
                err.str().rfind("qzutil check: cannot write to standard output: ", 0) == 0)
        << err.str();
    saidIt = saidIt || err.str() == expected;
  }
  // At least one refused allocation must be reported with the file named.
  EXPECT_TRUE(saidIt);
}

// Repeats the 8-byte "1234567," until the text is more than 1000 bytes past Progress::kLargeInput,
// then closes the array with a 0, so the JSON stays valid.
std::string largeJson() {
  std::string json = "[";
  while (json.size() < Progress::kLargeInput + 1000) json += "1234567,";
  return json + "0]";
}

TEST_F(Tool, LargeInputsShowProgressOnlyOnATerminal) {
  std::string json = largeJson();
  ToolRun onTerminal =
      runTool({"from-json", "-", tempPath("large.bin")}, json, /*errIsTerminal=*/true);
  EXPECT_EQ(onTerminal.exitCode, 0);
  // The progress display goes to standard error. Each redraw starts with '\r', and the display
  // ends with a '\r' after the line is erased.
  EXPECT_TRUE(contains(onTerminal.err, "\rparsing standard input: 100% (")) << onTerminal.err;
  EXPECT_EQ(onTerminal.err.back(), '\r') << "the line is erased at the end";

  ToolRun elsewhere =
      runTool({"from-json", "-", tempPath("large.bin")}, json, /*errIsTerminal=*/false);
  EXPECT_EQ(elsewhere.exitCode, 0);
  EXPECT_EQ(elsewhere.err, "");

  // The binary written by the conversions above is large as well. Its progress line names the file
  // by its name alone, without the directory.
  ToolRun fileOnTerminal = runTool({"check", tempPath("large.bin")}, "", /*errIsTerminal=*/true);
  EXPECT_TRUE(contains(fileOnTerminal.err, "\rreading large.bin: 100% ("))
      << fileOnTerminal.err;
}

TEST(Progress, RedrawsWholePercentagesAndErasesItsLine) {
  std::ostringstream err;
  {
    // 2,000,000 bytes show as 2.0 MB, so one MB here is 1,000,000 bytes.
    Progress progress(err, true, "job", 2'000'000);
    progress.update(500'000);
    // 500,001 of 2,000,000 is still 25% in whole percent, so no second line is drawn for it.
    progress.update(500'001);  // still 25%
    progress.update(2'000'000);
  }
  // On destruction, the line is blanked with as many spaces as the last line drawn, then the
  // cursor returns with '\r'.
  std::string blank(std::string("job: 100% (2.0 of 2.0 MB)").size(), ' ');
  EXPECT_EQ(err.str(), "\rjob: 25% (0.5 of 2.0 MB)\rjob: 100% (2.0 of 2.0 MB)\r" + blank + "\r");
}

TEST(Progress, StaysSilentOffATerminalAndForSmallJobs) {
  std::ostringstream err;
  {
    Progress notTerminal(err, false, "job", 2'000'000);
    notTerminal.update(1'000'000);
    // Silence has two separate causes here: a destination that is not a terminal, and a total
    // below kLargeInput, even on a terminal.
    Progress small(err, true, "job", Progress::kLargeInput - 1);
    small.update(1000);
  }
  EXPECT_EQ(err.str(), "");
}

// ---- log-config --------------------------------------------------------------------

// Replaces an environment variable of this process while it lives (an empty value
// removes it), and puts the old value back.
class ScopedVariable {
 public:
  // Records whether the variable existed and what it held, then sets the new value, which removes
  // the variable when `value` is empty.
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    hadValue_ = old != nullptr;
    if (old) old_ = old;
    set(value);
  }
  // A variable that did not exist is removed again by setting the empty value.
  ~ScopedVariable() { set(hadValue_ ? old_ : ""); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  void set(const std::string& value) {
#if defined(_WIN32)
    _putenv_s(name_, value.c_str());
#else
    if (value.empty()) {
      unsetenv(name_);
    } else {
      setenv(name_, value.c_str(), 1);
    }
#endif
  }
  // Only the pointer is kept, so the name must outlive this object; the callers pass string
  // literals.
  const char* name_;
  std::string old_;
  bool hadValue_;
};

TEST_F(Tool, LogConfigShowsEachSectionsSettingsAndWhatIsWrongWithThem) {
  // "@" stands for the test's directory and a separator.
  struct {
    const char* configuration;
    // The components named on the command line. With none given, every section is shown; with some
    // given, only theirs are, as the second case's absent [Application] shows.
    std::vector<std::string> components;
    std::vector<std::string> shown;
    std::vector<std::string> notShown;
  } cases[] = {
      {"[Net]\nlogFileName = @net.log\nlogLevel = 4\nlogMode = file\n",
       {},
       {"\n[Net]\n  level       4 (errors, warnings, information, debug lines)\n"
        "  log file    @net.log  (line 2)\n  error file  @net.log  (the log file, line 2)\n"
        "  export file (none)\n"
        "  mode        files\n  rotation    off\n"},
       {"warning:"}},
      {"[Application]\nlogFileName = @app.log\nlogLevel = 3\n[Net]\nlogLevel = 2\n",
       {"Net"},
       {"  log file    @app.log  (from [Application] at line 2, when that component was configured "
        "first)",
        "  level       2 (errors, warnings)"},
       {"\n[Application]\n"}},
      {"[Net]\nlogFileName = @net.log\nlogLevel = 2\nlogMaxSize = 2K\nlogRotate = daily\n"
       "logKeep = 3\nlogMode = console\nlogFileNameExport = @net.exp\n",
       {"Net"},
       {"  rotation    at 2048 bytes, daily at 00:00 UTC; keeping 3 rotated files\n",
        "  mode        console (standard output", "  export file @net.exp  (line 8)\n",
        "  export      scrambled\n"},
       {"warning:"}},
      {"[Net]\nlogFileName = @net.log\nlogLevl = 4\nlogLevel = abc\nlogMode = Console\n"
       "logMaxSize = lots\nlogRotate = weekly\nlogKeep = -1\nno key here\n[NET]\n",
       {"net"},
       {"warning: line 3: unknown key 'logLevl' is ignored",
        "warning: line 4: logLevel 'abc' is no number: level 0",
        "warning: line 5: logMode 'Console' is none of console, visualstudio",
        "warning: line 6: logMaxSize 'lots' is no size",
        "warning: line 7: logRotate 'weekly' is not 'daily'",
        "warning: line 8: logKeep '-1' is no count",
        "warning: line 9: the line holds no '=' and is ignored",
        "warning: line 10: section [NET] again: only the first, at line 1, is read",
        "  level       0 (nothing)"},
       {"cannot write"}},
      {"[Net]\nlogLevel = 7\nlogFileName = @missing/net.log\n",
       {"Net", "Ghost"},
       {"warning: line 2: logLevel '7' is not one of 0 to 5: read as 5",
        "warning: line 3: cannot write '@missing", "net.log': its directory",
        "\n[Ghost]\n", "warning: no section [Ghost]: level 0, nothing is written"},
       {}},
  };
  const std::string directory = tempPath("");
  auto place = [&](std::string text) {
    // After each replacement the search resumes past the inserted directory, so an '@' within the
    // directory itself is not replaced again.
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
      text.replace(at, 1, directory);
      at += directory.size();
    }
    return text;
  };
  const std::string configuration = tempPath("named.qzi");
  // The same file name is rewritten for every case, and the variable points the tool at it.
  ScopedVariable variable("QZUTIL_LOG_CONFIG", configuration);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.configuration);
    qztest::writeFile(configuration, place(c.configuration));
    std::vector<std::string> arguments{"log-config"};
    arguments.insert(arguments.end(), c.components.begin(), c.components.end());
    ToolRun run = runTool(arguments);
    bool warns = false;
    for (const std::string& text : c.shown) warns = warns || contains(text, "warning:");
    // The expected exit code follows from the cases: 2 when any expected text is a warning,
    // otherwise 0.
    EXPECT_EQ(run.exitCode, warns ? 2 : 0) << run.err;
    EXPECT_TRUE(contains(run.out, "configuration: " + configuration +
                                      ", named by the environment variable QZUTIL_LOG_CONFIG\n"))
        << run.out;
    for (const std::string& text : c.shown) EXPECT_TRUE(contains(run.out, place(text))) << run.out;
    for (const std::string& text : c.notShown) {
      EXPECT_FALSE(contains(run.out, place(text))) << "[" << text << "] in " << run.out;
    }
  }
}

TEST_F(Tool, LogConfigTellsWhereTheFileComesFromOrWhyThereIsNone) {
  writeFile("Log.qzi", "[Application]\nlogLevel = 1\n");
  const std::string onPath = tempPath("Log.qzi");
  const std::string directory = std::filesystem::path(onPath).parent_path().string();
  struct {
    std::string variable;
    std::string path;
    int exitCode;
    std::string shown;
  } cases[] = {
      {"", directory, 0, "configuration: " + onPath + ", in a directory of the PATH\n"},
      {tempPath("missing.qzi"), directory, 1,
       "configuration: " + tempPath("missing.qzi") +
           ", named by the environment variable QZUTIL_LOG_CONFIG, CANNOT BE READ"},
      {"", tempPath("empty"), 1, "configuration: none found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable + " / " + c.path);
    // An empty string removes the variable. The tool must then fall back to searching PATH, which
    // this case sets to the fixture's directory or to a directory that does not exist.
    ScopedVariable variable("QZUTIL_LOG_CONFIG", c.variable);
    ScopedVariable path("PATH", c.path);
    ToolRun run = runTool({"log-config", "Application"});
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_TRUE(contains(run.out, c.shown)) << run.out;
    // Without a readable file "Application" is at level 3; the file on the PATH says 1.
    EXPECT_TRUE(contains(run.out, c.exitCode == 0 ? "level       1 (errors)\n"
                                                  : "level       3 (errors, warnings, information)\n"))
        << run.out;
  }
}

TEST_F(Tool, LogConfigCountsWhatTheLibraryCannotReadAsMissingAndSaysWhy) {
  const std::string oversized = writeFile("oversized.qzi", "[Net]\nlogLevel = 1\n");
  // Sparse: larger than the library reads, without taking the disk.
  std::filesystem::resize_file(oversized, LogWrapper::kMaxConfigFileSize + 1);
  struct Case {
    std::string path;
    std::string reason;
  };
  std::vector<Case> cases = {
      {oversized, "larger than 16 MiB"},
      {tempPath(""), "not a regular file"},
      {tempPath("missing.qzi"), "no such file"},
  };
#if !defined(_WIN32)
  // A pipe without a writer and an endless device would block or fill a reader that
  // waits for their end; the test's time limit catches one that does.
  const std::string pipe = tempPath("pipe.qzi");
  // A named pipe with no writer. A reader that opened it and waited for data would block the test.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  cases.push_back({pipe, "not a regular file"});
  cases.push_back({"/dev/zero", "not a regular file"});
  if (geteuid() != 0) {  // the superuser reads whatever the mode says
    const std::string locked = writeFile("locked.qzi", "[Net]\nlogLevel = 1\n");
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    cases.push_back({locked, "permission denied"});
  }
#endif
  for (const Case& c : cases) {
    // Each unreadable file is tried both by --config and through the variable. Either way the exit
    // code is 1, the reason is given, and the level falls to 0.
    for (bool byVariable : {false, true}) {
      SCOPED_TRACE(c.path + (byVariable ? " by QZUTIL_LOG_CONFIG" : " by --config"));
      ScopedVariable variable("QZUTIL_LOG_CONFIG", byVariable ? c.path : "");
      ToolRun run = byVariable ? runTool({"log-config", "Net"})
                               : runTool({"log-config", "--config", c.path, "Net"});
      EXPECT_EQ(run.exitCode, 1);
      // The reason text in parentheses must match for every way the file can be unreadable.
      EXPECT_TRUE(contains(run.out, "CANNOT BE READ (" + c.reason + ")")) << run.out;
      EXPECT_TRUE(contains(run.out, "level       0 (nothing)")) << run.out;
    }
  }
}

TEST_F(Tool, LogConfigWarnsWithLinesWhateverTheLevelAndExitsWithTwo) {
  const std::string directory = tempPath("");
  const std::string doubtful = writeFile(
      "doubtful.qzi", "[Quiet]\nlogLevel = 0\nlogFileName = " + directory +
                          "missing/quiet.log\n[Net]\nlogLevel = 2 # errors and warnings\n"
                          "logFileName = " + directory + "net.log\n");
  // [Quiet] is at level 0 and still gets the warning about its unwritable directory. Warnings make
  // the exit code 2.
  ToolRun run = runTool({"log-config", "--config", doubtful});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_TRUE(contains(run.out, "configuration: " + doubtful +
                                    ", named with --config, as a program names it with "
                                    "LogWrapper::setConfigFile\n"))
      << run.out;
  EXPECT_TRUE(contains(run.out, "warning: line 3: cannot write '" + directory + "missing"))
      << run.out;
  // The '#' text is warned about as extra text after the number, and only the number, 2, is read
  // as the level.
  EXPECT_TRUE(contains(run.out, "warning: line 5: logLevel '2 # errors and warnings' holds more "
                                "than a number: only the number is read, level 2 (the ini "
                                "syntax has no comments"))
      << run.out;

  const std::string sound = writeFile("sound.qzi", "[Net]\nlogLevel = 2\nlogFileName = " +
                                                       directory + "net.log\n");
  // The same kind of file without doubtful lines exits with 0 and has no warning at all.
  run = runTool({"log-config", "--config", sound});
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_FALSE(contains(run.out, "warning:")) << run.out;
}

// What `label` shows in the tool's report, up to the end of its line.
std::string shownAfter(const std::string& report, const std::string& label) {
  // Returns the text after the first occurrence of `label`, up to the line break. When the label
  // is on the last line, the rest of the report is returned. When the label is missing, the empty
  // string comes back, which std::atoi reads as level 0.
  const std::size_t start = report.find(label);
  if (start == std::string::npos) return "";
  const std::size_t from = start + label.size();
  return report.substr(from, report.find('\n', from) - from);
}

// The number of lines in the file `path`; 0 when there is none.
std::size_t linesIn(const std::string& path) {
  // A missing file leaves the stream failed, so the loop never runs and the count is 0.
  std::ifstream in(path);
  std::size_t count = 0;
  for (std::string line; std::getline(in, line);) ++count;
  return count;
}

TEST_F(Tool, LogConfigAndTheLibraryReadEveryValueAlike) {
  // Section lines after logFileName; each row configures a component of its own.
  const char* const rows[] = {
      "logLevel = 7\n",       "logLevel = -2\n",      "logLevel = abc\n",
      "logLevel = 3 ; x\n",   "logLevel = 4x\n",      "logLevel = +2\n",
      "logLevel =\n",         "LOGLEVEL = 4\n",       "logLevel = 1\nlogLevel = 5\n",
      "logLevel = 1\nlogMaxSize = 1500\n",            "logLevel = 1\nlogMaxSize = 1 k\n",
      "logLevel = 1\nlogMaxSize = 2KB\n",             "logLevel = 1\nlogMaxSize = 1M\n",
      "logLevel = 1\nlogMaxSize = 17592186044417M\n", "logLevel = 1\nlogMaxSize = 1500 ; b\n",
      "logLevel = 1\nlogMaxSize = 1500\nlogKeep = 0\n",
      "logLevel = 1\nlogMaxSize = 1500\nlogKeep = 1\n",
      "logLevel = 1\nlogRotate = weekly\nlogMaxSize = 1500\nlogKeep = 1 file\n",
  };
  const std::string message(60, 'x');
  constexpr int kErrorLines = 40;  // about 4,000 bytes at level 1
  int number = 0;
  for (const char* lines : rows) {
    SCOPED_TRACE(lines);
    // Each row gets its own component name and files, so nothing configured or written for an
    // earlier row shows up in a later one.
    const std::string component = "Row" + std::to_string(number++);
    const std::string logFile = tempPath(component + ".log");
    const std::string configuration = writeFile(
        component + ".qzi", "[" + component + "]\nlogFileName = " + logFile + "\n" + lines);
    ToolRun run = runTool({"log-config", "--config", configuration, component});
    // The tool's reading of the level and of the rotation, taken from its report and then checked
    // against what the library actually writes.
    const int shownLevel = std::atoi(shownAfter(run.out, "  level       ").c_str());
    const std::string rotation = shownAfter(run.out, "  rotation    ");

    // The library, configured from the same file: which levels reach the file, whether it
    // rotated and how many rotated files it kept.
    LogWrapper::setConfigFile(configuration.c_str());
    {
      // The wrapper is destroyed before the configuration is reset and the file is counted.
      LogWrapper log(component.c_str(), "m", "f");
      log.warn("w");
      log.info("i");
      log.debug("d");
      for (int i = 0; i < kErrorLines; ++i) log.error(message.c_str());
    }
    LogWrapper::setConfigFile(nullptr);
    const std::size_t inFile = linesIn(logFile);
    const std::size_t keptFiles = qztest::rotatedNumbers(logFile).size();
    // Level 1 writes the errors only; each level above adds warn, info and debug, and 5
    // the enter and leave lines.
    const std::size_t expected =
        shownLevel < 1 ? 0 : kErrorLines + (shownLevel >= 5 ? 5 : shownLevel - 1);
    // A size the ~4,000 bytes written pass at least twice rotates them here.
    const unsigned long long size =
        rotation.rfind("at ", 0) == 0 ? std::stoull(rotation.substr(3)) : 0;
    if (size > 0 && size <= 1500) {
      EXPECT_LT(inFile, expected) << rotation;
      // The number after "keeping " is how many rotated files should remain. Below 2 the count
      // must match exactly; otherwise at least 2 must exist.
      const std::size_t keep = std::stoul(rotation.substr(rotation.find("keeping ") + 8));
      if (keep < 2) {
        EXPECT_EQ(keptFiles, keep) << rotation;
      } else {
        EXPECT_GE(keptFiles, 2u) << rotation;
      }
    } else {
      // Without rotation, every expected line stays in the one file and no rotated file appears.
      EXPECT_EQ(inFile, expected) << run.out;
      EXPECT_EQ(keptFiles, 0u) << rotation;
    }
  }
}

}  // namespace
