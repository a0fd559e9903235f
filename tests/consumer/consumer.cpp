// Uses each part of the library once, as a client program, and prints what the library
// reports.
#include <cstdio>
#include <string>
#include <vector>

#include "qzutil/Anything.h"
#include "qzutil/Iteration.h"
#include "qzutil/LogWrapper.h"
#include "qzutil/QZUtil.h"
#if defined(CONSUMER_WITH_JSON)
#include "qzutil/Json.h"
#endif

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
  std::printf("round trip %s, library %s\n", equal ? "equal" : "different", version);
  return equal ? 0 : 1;
}
