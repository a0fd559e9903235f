// Uses each part of the library once, as a client program, and prints what the library
// reports and whether the two share one C++ runtime.
#include <cstdio>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "qzutil/Anything.h"
#include "qzutil/Iteration.h"
#include "qzutil/LogWrapper.h"
#include "qzutil/QZUtil.h"
#if defined(CONSUMER_WITH_JSON)
#include "qzutil/Json.h"
#endif

// Whether the program and the library share one C++ runtime: the library's message
// reaches the std::cerr that the program redirected, and the exception the library
// throws is caught here by its type.
static bool sharesRuntime() {
  std::ostringstream captured;
  std::streambuf* original = std::cerr.rdbuf(captured.rdbuf());
  std::istringstream text("Null");
  Anything refused(text, false);  // the text form is refused on std::cerr
  std::cerr.rdbuf(original);
  bool sameStreams = !captured.str().empty();
  bool sameExceptions = false;
  try {
    Anything block(static_cast<char*>(nullptr), 4);
  } catch (const std::invalid_argument&) {
    sameExceptions = true;
  }
  return sameStreams && sameExceptions;
}

int main() {
  LogWrapper log("Consumer", "main", "main");
  Anything value;
  value["answer"] = Anything(42);
  int size = 0;
  value->binarySize(size);
  std::vector<char> bytes(static_cast<size_t>(size));
  char* cursor = bytes.data();
  value->binaryWrite(cursor);
  cursor = bytes.data();
  Anything copy(&cursor, true);
  int entries = 0;
  for (auto entry : qzutil::entriesOf(copy)) entries += static_cast<int>(entry.value) == 42;
  bool equal = copy == value && entries == 1;
#if defined(CONSUMER_WITH_JSON)
  std::string json = qzutil::jsonFromValue(value, qzutil::JsonLayout::kCompact);
  equal = equal && qzutil::valueFromJson(json) == value;
  std::printf("json %s, ", json.c_str());
#endif
  char version[32] = {};
#if defined(_WIN32)
  QZUtil_getDLLVersion("QZUtil", version);
#else
  QZUtil_getDLLVersion("qzutil", version);
#endif
  bool shared = sharesRuntime();
  std::printf("runtime %s, round trip %s, library %s\n", shared ? "shared" : "separate",
              equal ? "equal" : "different", version);
  return equal && shared ? 0 : 1;
}
