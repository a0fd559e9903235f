// export-read: a scrambled export file as plain text, for whoever holds the access code.
#include <istream>
#include <ostream>
#include <string>

#include "BuildConfig.h"
#include "tools/Cli.h"
#include "tools/ExportText.h"
#include "tools/InputOutput.h"

namespace qzutil {
namespace cli {
namespace {

std::string promptForCode(Console& console) {
  console.err << "Access code: ";
  console.err.flush();
  if (console.setInputEcho) console.setInputEcho(false);
  std::string code;
  std::getline(console.in, code);
  if (console.setInputEcho) console.setInputEcho(true);
  console.err << "\n";
  if (!code.empty() && code.back() == '\r') code.pop_back();
  return code;
}

int runExportRead(const Arguments& arguments, Console& console) {
  const std::string& path = arguments.operands[0];
  std::string code;
  if (const std::string* given = arguments.value("code")) {
    code = *given;
  } else if (console.inIsTerminal && path != "-") {
    code = promptForCode(console);
  } else {
    throw Failure(kExitUsage, "give the access code with --code (there is no terminal to ask on)");
  }
  // The code that unlocks plain export records in Log.qzi, fixed when the library was built.
  if (code != QZUTIL_EXPORT_ACCESS_CODE) throw Failure(kExitFailure, "wrong access code");
  console.out << unscrambleExport(readInput(path, console));
  console.out.flush();
  return kExitSuccess;
}

}  // namespace

const Command kExportReadCommand{
    "export-read",
    "FILE",
    "turn a scrambled export file into plain text",
    "Prints FILE, an export file written by the logging, with its scrambled records\n"
    "turned back into plain text; plain records pass unchanged. Needs the access code\n"
    "that unlocks plain export records in Log.qzi: given with --code, or asked for on\n"
    "the terminal.\n",
    {{"code", "CODE", "the access code"}},
    1,
    1,
    runExportRead,
};

}  // namespace cli
}  // namespace qzutil
