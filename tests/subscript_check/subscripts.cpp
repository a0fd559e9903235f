// A client that subscripts handles with every integer type and every kind of text, as
// client code does: it must compile without a warning (-Wall -Wextra -pedantic -Werror)
// with GCC and with Clang, through mutable and const handles.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "qzutil/Anything.h"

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
