// Calls of the printf-style level methods; compiled, never run. With WRONG_CALL defined
// one call passes an argument that its format does not take, which the format check of
// LogWrapper.h must turn into a diagnostic.
#include "qzutil/LogWrapper.h"

void logRetries(LogWrapper& log, int attempt, int most, const char* host) {
  log.warnf("retry %d of %d", attempt, most);
  log.errorf("%s refused", host);
  log.infof("%.2f%%", 99.5);
  log.debugf("%zu", sizeof attempt);
  log.debugallf("%c", 'x');
#ifdef WRONG_CALL
  log.warnf("retry %s of %d", attempt, most);
#endif
}
