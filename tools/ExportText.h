// Export files as the logger writes them: records of a header line
// "EXPORT <time stamp>: <message>", one line per value and a closing empty line, each
// record scrambled unless the logging configuration unlocked plain records.
#ifndef QZUTIL_TOOLS_EXPORTTEXT_H_
#define QZUTIL_TOOLS_EXPORTTEXT_H_

#include <string>

namespace qzutil {
namespace cli {

// The text of an export file with every scrambled record turned back into plain text.
// Plain records and lines outside records pass unchanged.
std::string unscrambleExport(const std::string& text);

}  // namespace cli
}  // namespace qzutil

#endif  // QZUTIL_TOOLS_EXPORTTEXT_H_
