// version: the version of the library the tool was built with.
#include <ostream>

#include "tools/Cli.h"

namespace qzutil {
namespace cli {
namespace {

int runVersion(const Arguments&, Console& console) {
  console.out << "qzutil " << QZUTIL_VERSION_TEXT << "\n";
  return kExitSuccess;
}

}  // namespace

const Command kVersionCommand{
    "version",
    "",
    "print the library's version",
    "Prints the version of the qzutil library that this tool was built with.\n",
    {},
    0,
    0,
    runVersion,
};

}  // namespace cli
}  // namespace qzutil
