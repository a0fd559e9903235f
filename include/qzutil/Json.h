// JSON text to values and values to JSON text: the JSON component of qzutil, a shared
// library of its own (QZUtil::json; libqzutil_json.so, QZUtilJson.dll) beside the core.
//
// JSON to values: null -> null; true, false -> the char values 1 and 0; an integer that
// fits in 32 bits -> int; any other integer a double holds exactly -> double; any other
// integer -> the string "~integer:" followed by its digits; -0 and every other number ->
// double; strings -> strings; arrays -> sequences; objects -> maps.
//
// Texts beginning with '~' are kept for tagged forms. A JSON string or key that begins
// with '~' is stored with one more '~' in front, and written back without it. The JSON
// strings "~memory:<hex bytes>", "~pointer:0x<16 hex digits>" (lower-case hex),
// "~double:nan", "~double:inf", "~double:-inf" stand for a memory block, a pointer and a
// double JSON cannot write; "~string:" followed by a text stands for that text where
// the rule above cannot spell it (it begins with a single '~', or with "~~" and a tagged
// form). Each counts only spelled exactly as it is written. An object's member
// "~comments", an object whose members name members of the same object and hold
// non-empty strings of up to 126 bytes, gives the comments of the map's entries.
//
// Values to JSON is the reverse. Besides: short and int -> integers; a char other than
// 0 and 1 -> its integer; float -> its number; a double that is a whole number outside
// the 32-bit range up to 2^53 -> an integer with all its digits (so that integers come
// back as integers); every other finite double -> its shortest text that reads back as
// the same double, with an exponent where that is shorter (1e+300,
// 1.7976931348623157e+308; 9223372036854775808 is shortest as it is), and with ".0"
// after a whole number within 32 bits that it would spell as an integer. Every double
// written reads back as a double.
//
// Thread safety: the functions keep no state of their own. Like every use of a value,
// a call belongs to the thread that owns the values it is given.
#ifndef QZUTIL_JSON_H_
#define QZUTIL_JSON_H_

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "qzutil/Anything.h"
#include "qzutil/export.h"

namespace qzutil {

// A JSON text that no value stands for, or a value that no JSON text stands for. The
// message names where: the JSON path (shortened when it is long) and, when reading,
// the byte offset with its line and column. It stays short however large the input: a
// key, text or token of more than 60 bytes is quoted by an excerpt (its beginning,
// "...", and for the token the parser stopped in, its last 16 bytes).
class QZUTIL_JSON_API JsonError : public std::runtime_error {
 public:
  JsonError(const std::string& message, std::string path, size_t offset);

  // The JSON path of the value at fault, such as $.statuses[3].user, in full; empty
  // when the fault lies outside every document (an empty or UTF-16 text, say).
  const std::string& path() const noexcept { return faultPath; }
  // Reading: the offset of the byte at fault in the text. Writing: how many bytes of
  // JSON came before the value at fault.
  size_t offset() const noexcept { return faultOffset; }

 private:
  std::string faultPath;
  size_t faultOffset;
};

struct JsonReadOptions {
  // Keys of one object that differ only in letter case are refused unless this is
  // set; then they merge as a map merges them: the first spelling, the last value.
  bool mergeKeys = false;
  // Told now and then how many bytes of the text have been read.
  std::function<void(size_t)> progress;
};

enum class JsonLayout {
  kIndented,  // members and elements on lines of their own, `indent` spaces a level
  kCompact,   // one line, no spaces
};

struct JsonWriteOptions {
  static constexpr int kMostIndent = 31;
  JsonLayout layout = JsonLayout::kIndented;
  // Spaces a level of the indented layout, 0 to kMostIndent (taken into that range).
  int indent = 2;
  // Whether maps' comments are written, as the member "~comments" that reading turns
  // back into comments; without them the JSON holds the entries alone.
  bool comments = true;
};

// The value of the one JSON document in `text`, which white space may surround (and a
// UTF-8 byte-order mark precede). Throws JsonError, and std::bad_alloc.
QZUTIL_JSON_API Anything valueFromJson(std::string_view text,
                                       const JsonReadOptions& options = JsonReadOptions());

// The values of the JSON documents in `text`, one after another. A document that is a
// number ends at white space or at the end of the text; the others end by themselves.
// Throws JsonError when the text holds none, and std::bad_alloc.
QZUTIL_JSON_API std::vector<Anything> valuesFromJson(
    std::string_view text, const JsonReadOptions& options = JsonReadOptions());

// `value` as one JSON document, without a line break at the end. Throws JsonError for
// a text that is not UTF-8, a key that begins with a single '~', a map whose comments
// and entry "~comments" would need one member, and an entry "~comments" that would
// read back as comments; std::length_error for containers nested deeper than
// Anything::kMaxDepth.
QZUTIL_JSON_API std::string jsonFromValue(const Anything& value,
                                          JsonLayout layout = JsonLayout::kIndented);
QZUTIL_JSON_API std::string jsonFromValue(const Anything& value, const JsonWriteOptions& options);

// The same, appended to `out`; on failure `out` is left as it was.
QZUTIL_JSON_API void appendJson(std::string& out, const Anything& value,
                                JsonLayout layout = JsonLayout::kIndented);
QZUTIL_JSON_API void appendJson(std::string& out, const Anything& value,
                                const JsonWriteOptions& options);

}  // namespace qzutil

#endif  // QZUTIL_JSON_H_
