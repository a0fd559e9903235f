// Reports of log, error and export files that cannot be opened: a line that the file
// cannot take is dropped, so the first failure of each file is told, once per file per
// process, on standard error or to the handler the application installed.
// Thread safety: any thread; the handler is called on the thread that logs, while its
// logger holds its locks.
#ifndef QZUTIL_LOGGING_FILEPROBLEMS_H_
#define QZUTIL_LOGGING_FILEPROBLEMS_H_

#include "qzutil/LogWrapper.h"

namespace qzutil {

// Tells that the file `name` cannot be opened, unless it was told before in this
// process. Called at once after the failed open, whose error code tells why.
void reportUnopenableFile(const char* name) noexcept;

// Installs `handler` with `context` for the reports; null restores the line on standard
// error.
void setFileProblemHandler(LogWrapper::FileProblemHandler handler, void* context) noexcept;

}  // namespace qzutil

#endif  // QZUTIL_LOGGING_FILEPROBLEMS_H_
