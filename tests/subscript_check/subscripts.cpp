// A client that subscripts handles with every integer type and every kind of text, as
// client code does: it must compile without a warning (-Wall -Wextra -pedantic -Wshadow
// -Wconversion -Wsign-conversion -Wold-style-cast -Werror) with GCC and with Clang,
// through mutable and const handles. It includes every public C++ header, which must
// compile as cleanly.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "qzutil/Anything.h"
#include "qzutil/Iteration.h"
#include "qzutil/Json.h"
#include "qzutil/LogWrapper.h"
#include "qzutil/QZUtil.h"

template <class Handle>
void subscriptEveryWay(Handle& value) {
  value[0];
  value[short{1}];
  value[2L];
  value[3LL];
  value[4U];
  value[5UL];
  value[std::size_t{6}];
  value[std::int64_t{7}];
  value[std::uint8_t{8}];
  value['9'];
  value[true];

  char array[] = "key";
  const char constArray[] = "key";
  char* pointer = array;
  const char* constPointer = array;
  std::string text = "key";
  const std::string constText = "key";
  std::string_view view = "key";
  value["literal"];
  value[array];
  value[constArray];
  value[pointer];
  value[constPointer];
  value[text];
  value[constText];
  value[view];
  value[std::string("temporary")];
}

int main() {
  Anything sequence;
  subscriptEveryWay(sequence);
  const Anything map;
  subscriptEveryWay(map);
  AnyMap derived;
  subscriptEveryWay(derived);
  return 0;
}
