// What the JSON reader and writer share: the tagged forms, JSON strings and numbers,
// and JSON paths for messages.
#ifndef QZUTIL_JSON_JSONTEXT_H_
#define QZUTIL_JSON_JSONTEXT_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qzutil {
namespace jsontext {

constexpr char kTagMark = '~';
constexpr std::string_view kIntegerTag = "~integer:";
constexpr std::string_view kMemoryTag = "~memory:";
constexpr std::string_view kPointerTag = "~pointer:0x";
constexpr std::string_view kDoubleTag = "~double:";
constexpr std::string_view kStringTag = "~string:";
constexpr std::string_view kCommentsKey = "~comments";
constexpr size_t kLongestEntryText = 126;  // what the binary form's length byte allows

inline bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

inline bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether two keys are one key of a map: equal with ASCII letters folded.
bool equalIgnoringAsciiCase(std::string_view a, std::string_view b);

// Begins with exactly one '~': the texts that the tagged forms stand for.
inline bool beginsWithSingleTag(std::string_view text) {
  return !text.empty() && text[0] == kTagMark && (text.size() == 1 || text[1] != kTagMark);
}

// -?(0|[1-9][0-9]*): the digits of a JSON integer.
bool isIntegerSyntax(std::string_view text);

// Whether the JSON integer `digits` is one that neither an int nor a double holds
// exactly, so that its value is the text "~integer:<digits>". An integer beyond the
// range of a double is not: JSON text cannot carry it.
bool needsIntegerTag(std::string_view digits);

// Whether a value's text is "~integer:<digits>" as reading JSON makes it.
inline bool isIntegerTagText(std::string_view text) {
  if (!startsWith(text, kIntegerTag)) return false;
  std::string_view digits = text.substr(kIntegerTag.size());
  return isIntegerSyntax(digits) && needsIntegerTag(digits);
}

// Whether a JSON string is one of the tagged forms exactly as they are written:
// "~memory:<lower-case hex bytes>", "~pointer:0x<16 lower-case hex digits>",
// "~double:nan", "~double:inf", "~double:-inf", or "~string:" and a text that needs it.
bool isTaggedForm(std::string_view jsonText);

// Whether a value's text is written as "~string:" and the text: one that begins with a
// single '~' (unless it is "~integer:<digits>" as reading JSON makes it), or with "~~"
// where dropping one '~' would spell a tagged form.
bool needsStringTag(std::string_view text);

// The length of the UTF-8 sequence at `text[at]` (a byte of 0x80 or above); 0 when it
// is not one: a stray continuation byte, an overlong form, a surrogate, beyond U+10FFFF
// or cut short.
size_t utf8SequenceLength(std::string_view text, size_t at);

// Appends `text` as a JSON string to `out`, a std::string or the writer's JsonOutput.
// Returns false when the text is not UTF-8, unless `replaceInvalid` asks for U+FFFD in
// place of each byte that is not (for messages).
template <class Out>
bool appendQuoted(Out& out, std::string_view text, bool replaceInvalid) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  size_t at = 0;
  while (at < text.size()) {
    // A stretch that goes out as it is, in one piece: plain ASCII and whole UTF-8
    // sequences.
    size_t plain = at;
    while (plain < text.size()) {
      auto c = static_cast<unsigned char>(text[plain]);
      if (c >= 0x80) {
        size_t length = utf8SequenceLength(text, plain);
        if (length == 0) break;
        plain += length;
        continue;
      }
      if (c < 0x20 || c == '"' || c == '\\') break;
      ++plain;
    }
    out.append(text.data() + at, plain - at);
    at = plain;
    if (at == text.size()) break;
    auto c = static_cast<unsigned char>(text[at]);
    if (c >= 0x80) {  // no UTF-8 sequence starts here
      if (!replaceInvalid) return false;
      out.append("\xEF\xBF\xBD", 3);
      ++at;
      continue;
    }
    out += '\\';
    switch (c) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '\b': out += 'b'; break;
      case '\f': out += 'f'; break;
      case '\n': out += 'n'; break;
      case '\r': out += 'r'; break;
      case '\t': out += 't'; break;
      default:
        out.append("u00", 3);
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    ++at;
  }
  out += '"';
  return true;
}

// One step of a JSON path: a member of an object or an element of an array.
struct PathStep {
  bool isKey;
  std::string_view key;  // members: the JSON key
  size_t index;          // elements
};

// The path "$" followed by the steps: .name for plain names, ["..."] for other keys,
// [3] for elements. With `shortened`, long keys are cut after their excerpt and long
// paths in the middle.
std::string pathText(const std::vector<PathStep>& steps, bool shortened);

// Messages show at most this many bytes of a key, a text or a token of the input, so
// that a message stays short however large what it names.
constexpr size_t kLongestTextShown = 60;

// `text` as a message shows it: whole when it has at most kLongestTextShown bytes; else
// at most that many of its bytes, its beginning and its last `endShown` bytes, with
// "..." between them, and no UTF-8 sequence cut in two.
std::string excerptForMessage(std::string_view text, size_t endShown = 0);

// A JSON string for messages, whatever the bytes of `text`; cut, with "...", when it is
// long.
std::string quotedForMessage(std::string_view text);

}  // namespace jsontext
}  // namespace qzutil

#endif  // QZUTIL_JSON_JSONTEXT_H_
