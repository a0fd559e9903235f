// dump and check: the binary value file as text, and its validation.
#include <algorithm>
#include <ostream>
#include <sstream>

#include "tools/Cli.h"
#include "tools/InputOutput.h"
#include "tools/ValueRecords.h"

namespace qzutil {
namespace cli {
namespace {

// The text form of a value as it appears in a text file: the stream form ends
// containers in a zero byte, which belongs on a stream of values but not in a file.
std::string textForm(const Anything& value) {
  std::ostringstream text;
  text << value;
  std::string lines = text.str();
  if (!lines.empty() && lines.back() == '\0') lines.pop_back();
  if (lines.empty() || lines.back() != '\n') lines += '\n';
  return lines;
}

int runDump(const Arguments& arguments, Console& console) {
  const std::string& path = arguments.operands[0];
  std::string bytes = readInput(path, console);
  forEachRecord(bytes, path, console,
                [&](const Anything& value, const RecordInfo&) { console.out << textForm(value); });
  console.out.flush();
  return kExitSuccess;
}

int runCheck(const Arguments& arguments, Console& console) {
  const std::string& path = arguments.operands[0];
  std::string bytes = readInput(path, console);
  size_t records = 0;
  int depth = 0;
  forEachRecord(bytes, path, console, [&](const Anything&, const RecordInfo& record) {
    ++records;
    depth = std::max(depth, nestingDepth(bytes.data() + record.offset));
  });
  console.out << displayName(path) << ": " << records << (records == 1 ? " record" : " records")
              << ", depth " << depth << ", " << bytes.size() << " bytes\n";
  return kExitSuccess;
}

}  // namespace

const Command kDumpCommand{
    "dump",
    "FILE",
    "print a binary value file as indented text",
    "Prints each record of FILE in the library's text form, one after another. A\n"
    "damaged record ends the output with the offset and reason of its fault (exit 1).\n",
    {},
    1,
    1,
    runDump,
};

const Command kCheckCommand{
    "check",
    "FILE",
    "validate a binary value file",
    "Decodes every record of FILE with the bounded decoder, which checks each length\n"
    "and count against the bytes that remain. Prints the number of records, the\n"
    "deepest nesting of containers and the size in bytes (exit 0), or the record,\n"
    "offset and reason of the first fault (exit 1).\n",
    {},
    1,
    1,
    runCheck,
};

}  // namespace cli
}  // namespace qzutil
