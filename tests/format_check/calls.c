/* Calls of the C interface's printf-style logging; compiled, never run. With WRONG_CALL
   defined one call passes an argument that its format does not take, which the format
   check of qzutil_c.h must turn into a diagnostic. */
#include "qzutil/qzutil_c.h"

void logRetries(qz_log* log, int attempt, int most, const char* host) {
  qz_log_writef(log, QZ_LOG_WARN, "retry %d of %d", attempt, most);
  qz_log_writef(log, QZ_LOG_ERROR, "%s refused", host);
  qz_log_writef(log, QZ_LOG_INFO, "%.2f%%", 99.5);
#ifdef WRONG_CALL
  qz_log_writef(log, QZ_LOG_WARN, "retry %s of %d", attempt, most);
#endif
}
