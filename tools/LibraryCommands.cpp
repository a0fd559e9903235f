// ini, find and version: what the library itself reads and finds.
#include <filesystem>
#include <ostream>
#include <system_error>
#include <vector>

#include "BuildConfig.h"
#include "qzutil/QZUtil.h"
#include "tools/Cli.h"

namespace qzutil {
namespace cli {
namespace {

#if defined(_WIN32)
constexpr const char* kLibraryModule = "QZUtil";
#else
constexpr const char* kLibraryModule = "qzutil";
#endif

// Longer values are cut by the library to this size.
constexpr int kValueCapacity = 1 << 16;

// A value never holds a line break, so this default tells a missing key.
constexpr const char* kMissing = "\n";

// The name to hand to the library's search: an existing file as an absolute path, so
// that it is found wherever the tool runs; anything else as given.
std::string searchName(const std::string& file) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return file;
  std::filesystem::path absolute = std::filesystem::absolute(file, error);
  return error ? file : absolute.string();
}

int runIni(const Arguments& arguments, Console& console) {
  const std::vector<std::string>& operands = arguments.operands;
  std::string file = searchName(operands[0]);
  if (!QZUtil_findPathOfFile(file.c_str(), nullptr)) {
    throw Failure(kExitFailure,
                  "'" + operands[0] + "' is neither a file nor found by the library's search");
  }
  std::vector<char> value(kValueCapacity);
  const char* fallback = operands.size() > 3 ? operands[3].c_str() : kMissing;
  QZUtil_getIniFileValue(operands[1].c_str(), operands[2].c_str(), fallback, value.data(),
                         kValueCapacity, file.c_str());
  if (std::string(value.data()) == kMissing) {
    throw Failure(kExitFailure, "no key '" + operands[2] + "' in section [" + operands[1] +
                                    "] of '" + operands[0] + "'");
  }
  console.out << value.data() << "\n";
  return kExitSuccess;
}

int runFind(const Arguments& arguments, Console& console) {
  const std::vector<std::string>& operands = arguments.operands;
  const char* found = QZUtil_findPathOfFile(operands[0].c_str(),
                                            operands.size() > 1 ? operands[1].c_str() : nullptr);
  if (!found) throw Failure(kExitFailure, "'" + operands[0] + "' not found");
  console.out << found << "\n";
  return kExitSuccess;
}

int runVersion(const Arguments&, Console& console) {
  char library[32] = {};
  QZUtil_getDLLVersion(kLibraryModule, library);
  console.out << "qzutil " << QZUTIL_VERSION_TEXT << "\nlibrary " << library << "\n";
  return kExitSuccess;
}

}  // namespace

const Command kIniCommand{
    "ini",
    "FILE SECTION KEY [DEFAULT]",
    "print a value of an ini file as the library reads it",
    "Prints the value of KEY in SECTION of FILE, read by the library's ini reader:\n"
    "section and key ignore letter case, the value is trimmed, and a key without a\n"
    "value reads as one space. FILE is a path, or a name that the library's file\n"
    "search finds (see 'find'). Without DEFAULT a missing key is a failure (exit 1).\n",
    {},
    3,
    4,
    runIni,
};

const Command kFindCommand{
    "find",
    "NAME [DIRS]",
    "print where the library's file search finds a file",
    "Prints the path under which the library finds NAME: in the directories DIRS\n"
    "(separated by ';'), NAME itself when it is an absolute path, then next to the\n"
    "library, in its 'datauser' subdirectory and on the PATH. Not found: exit 1.\n",
    {},
    1,
    2,
    runFind,
};

const Command kVersionCommand{
    "version",
    "",
    "print the tool's and the library's version",
    "Prints the version the tool was built as, and the version of the library it\n"
    "loaded, as QZUtil_getDLLVersion reads it.\n",
    {},
    0,
    0,
    runVersion,
};

}  // namespace cli
}  // namespace qzutil
