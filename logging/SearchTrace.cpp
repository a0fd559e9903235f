// The file search's trace: every search runs inside a LogWrapper of the component "Util",
// so that its enter and leave lines trace it and the first search of a process also
// starts the set-up. The set-up's own searches make objects that neither wait for it nor
// start it again.
#include "logging/ComponentSetup.h"
#include "qzutil/LogWrapper.h"
#include "util/QZUtilImpl.h"

namespace qzutil {
namespace {

char* traceSearch(const QZUtilImpl::Search& search) {
  LogWrapper trace(kUtil, "", "QZUtilImpl::findPathOfFile");
  return search.run();
}

}  // namespace
}  // namespace qzutil

// Installs the trace when the library is loaded, before any search can run. A program
// linked with the static library names this object for its link (logging/CMakeLists.txt):
// the trace then comes with the file search even where nothing else refers to the logging.
extern "C" const bool qzutil_searchTraceInstalled =
    (qzutil::QZUtilImpl::setSearchTrace(&qzutil::traceSearch), true);
