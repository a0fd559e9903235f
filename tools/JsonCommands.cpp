// from-json and to-json: conversions between JSON and binary value files.
#include "encoding/RecordBytes.h"
#include "qzutil/Json.h"
#include "tools/Cli.h"
#include "tools/InputOutput.h"
#include "tools/ValueRecords.h"

namespace qzutil {
namespace cli {
namespace {

// Reads all of IN, parses it into values, and writes their records to OUT. Nothing is written if
// parsing fails.
int runFromJson(const Arguments& arguments, Console& console) {
  const std::string& inPath = arguments.operands[0];
  std::string text = readInput(inPath, console);
  // readInput's own progress line is already erased by now. This one tracks parsing, measured in
  // bytes of text.
  Progress progress(console.err, console.errIsTerminal, "parsing " + progressName(inPath),
                    text.size());
  JsonReadOptions options;
  options.mergeKeys = arguments.has("merge-keys");
  // The parser reports how many bytes it has consumed; the lambda borrows progress, which outlives
  // the parse.
  options.progress = [&progress](size_t done) { progress.update(done); };
  std::vector<Anything> values;
  try {
    values = valuesFromJson(text, options);
    // Draws 100% in case the parser's last report stopped short of the full length.
    progress.update(text.size());
  } catch (const JsonError& error) {
    // The parser's message is prefixed with the input's name, e.g. "'in.json': ...".
    throw Failure(kExitFailure, displayName(inPath) + ": " + error.what());
  }
  std::string records;
  // One record per JSON document, concatenated in document order.
  for (const Anything& value : values) appendRecord(value, records);
  writeOutput(arguments.operands[1], records, console);
  return kExitSuccess;
}

int runToJson(const Arguments& arguments, Console& console) {
  const std::string& inPath = arguments.operands[0];
  std::string bytes = readInput(inPath, console);
  std::string text;
  // Indented layout is the default; the --compact flag selects compact.
  JsonLayout layout = arguments.has("compact") ? JsonLayout::kCompact : JsonLayout::kIndented;
  forEachRecord(bytes, inPath, console, [&](const Anything& value, const RecordInfo& record) {
    try {
      appendJson(text, value, layout);
    } catch (const JsonError& error) {
      // record.index counts from 0, so the first record is reported as "record 1".
      throw Failure(kExitFailure, displayName(inPath) + ": record " +
                                      std::to_string(record.index + 1) + ": " + error.what());
    }
    // Every document ends with a newline, so in compact layout each document takes one line.
    text += '\n';
  });
  // The whole text is written at once; a failing record throws before OUT is opened.
  writeOutput(arguments.operands[1], text, console);
  return kExitSuccess;
}

}  // namespace

const Command kFromJsonCommand{
    "from-json",
    "IN OUT",
    "convert JSON to a binary value file",
    "Reads the JSON documents of IN (one or more, separated by white space) and\n"
    "writes one binary record per document to OUT. null, true and false, integers\n"
    "that fit in 32 bits, other numbers, strings, arrays and objects become null, the\n"
    "char values 1 and 0, int, double, string, sequence and map values. An integer\n"
    "that no int or double holds exactly becomes the string \"~integer:<digits>\".\n"
    "Object keys that differ only in letter case are refused with their JSON path,\n"
    "since a map's keys ignore case; --merge-keys merges them instead. The README\n"
    "describes the whole mapping, tagged forms and comments included.\n",
    {{"merge-keys", nullptr, "merge keys that differ only in case: first spelling, last value"}},
    2,
    2,
    runFromJson,
};

const Command kToJsonCommand{
    "to-json",
    "IN OUT",
    "convert a binary value file to JSON",
    "Writes each record of IN as a JSON document to OUT, one after another. Memory\n"
    "blocks, pointers, doubles that JSON cannot write and texts beginning with a\n"
    "single '~' become tagged strings (\"~memory:<hex>\", \"~pointer:0x<hex>\",\n"
    "\"~double:nan\", \"~string:~text\"), the comments of a map's entries a member\n"
    "\"~comments\"; from-json reads all of them back.\n",
    {{"compact", nullptr, "write each document on one line, without indentation"}},
    2,
    2,
    runToJson,
};

}  // namespace cli
}  // namespace qzutil
