// The mapping between JSON and values, used by from-json and to-json.
//
// JSON to values: null -> null; true, false -> the char values 1 and 0; an integer
// that fits in 32 bits -> int; any other integer a double holds exactly -> double;
// any other integer -> the string "~integer:" followed by its digits; other numbers
// -> double; strings -> strings; arrays -> sequences; objects -> maps.
//
// Texts beginning with '~' are reserved for tagged forms. A JSON string or key that
// begins with '~' is stored with one more '~' in front, and to-json removes it again.
// The JSON strings "~memory:<hex bytes>", "~pointer:0x<16 hex digits>" and
// "~double:nan", "~double:inf", "~double:-inf" (lower-case hex, exactly as to-json
// writes them) stand for a memory block, a pointer and a double JSON cannot write.
// An object's member "~comments", an object whose members name members of the same
// object and hold non-empty strings, gives the comments of the map's entries.
//
// Values to JSON is the reverse. Besides: short and int -> integers; a char other than
// 0 and 1 -> its integer; float -> its number; a double that is a whole number outside
// the 32-bit range -> an integer with its exact digits, other finite doubles -> a
// number with a fraction or exponent, so that JSON integers come back as integers.
#ifndef QZUTIL_TOOLS_JSONMAPPING_H_
#define QZUTIL_TOOLS_JSONMAPPING_H_

#include <functional>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

#include "qzutil/Anything.h"

namespace qzutil {
namespace json {

// A document the mapping cannot carry over; the message names where, as a JSON path
// such as $.statuses[3].user or as a line and column of the JSON text.
class MappingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ReadOptions {
  // Keys of one object that differ only in letter case are refused unless this is
  // set; then they merge as a map merges them: the first spelling, the last value.
  bool mergeKeys = false;
  // Told how many bytes of the text are parsed, now and then.
  std::function<void(size_t)> progress;
};

// The values of the JSON documents in `text`, one per document; documents follow one
// another, separated by white space. Throws MappingError.
std::vector<Anything> valuesFromJson(const std::string& text, const ReadOptions& options);

// Writes `value` as one JSON document, indented by two spaces per level unless
// `compact`, followed by a line break. Throws MappingError.
void writeJson(std::ostream& out, const Anything& value, bool compact);

}  // namespace json
}  // namespace qzutil

#endif  // QZUTIL_TOOLS_JSONMAPPING_H_
