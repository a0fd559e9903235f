// Reports of files that cannot be opened.
#include "logging/FileProblems.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "logging/RotatingLogFile.h"
#include "platform/platform.h"

namespace qzutil {
namespace {

struct Reports {
  std::mutex lock;
  std::set<std::string> told;  // the files reported so far
  LogWrapper::FileProblemHandler handler = nullptr;
  void* context = nullptr;
};

// Never destroyed: loggers report while the process ends.
Reports& reports() {
  static Reports* const shared = new Reports;
  return *shared;
}

}  // namespace

void reportUnopenableFile(const char* name) noexcept {
  char systemWords[256] = "";
  const platform::OpenFailure failure =
      platform::lastOpenFailure(name, systemWords, sizeof systemWords);
  const char* reason = systemWords;
  if (std::strlen(name) >= RotatingLogFile::kPathCapacity) {
    reason = "the name is too long";
  } else {
    switch (failure) {
      case platform::OpenFailure::kDirectoryMissing:
        reason = "its directory does not exist (the library creates none)";
        break;
      case platform::OpenFailure::kIsDirectory:
        reason = "it is a directory";
        break;
      case platform::OpenFailure::kPermissionDenied:
        reason = "permission denied";
        break;
      case platform::OpenFailure::kOther:
        break;
    }
  }
  Reports& shared = reports();
  try {
    std::lock_guard<std::mutex> hold(shared.lock);
    if (!shared.told.insert(name).second) return;
    if (shared.handler) {
      shared.handler(name, reason, shared.context);
    } else {
      std::fprintf(stderr, "qzutil: cannot open the log file '%s': %s; its lines are lost\n",
                   name, reason);
    }
  } catch (...) {
    // Without memory to remember the file, it is not told: the line is lost as before.
  }
}

void setFileProblemHandler(LogWrapper::FileProblemHandler handler, void* context) noexcept {
  Reports& shared = reports();
  std::lock_guard<std::mutex> hold(shared.lock);
  shared.handler = handler;
  shared.context = context;
}

}  // namespace qzutil
