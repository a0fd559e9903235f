// Values to JSON text, written straight into a string.
#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "json/JsonText.h"
#include "qzutil/Iteration.h"
#include "qzutil/Json.h"

namespace qzutil {
namespace {

using namespace jsontext;

// The JSON string that stands for a value's text, or false when a JSON integer does
// ("~integer:<digits>" as reading JSON makes it).
bool jsonStringOf(std::string_view text, std::string& scratch, std::string_view& jsonText) {
  if (needsStringTag(text)) {
    scratch.assign(kStringTag);
    scratch += text;
    jsonText = scratch;
  } else if (startsWith(text, "~~")) {
    jsonText = text.substr(1);
  } else if (beginsWithSingleTag(text)) {
    return false;
  } else {
    jsonText = text;
  }
  return true;
}

class Writer {
 public:
  Writer(std::string& out, bool compact) : out_(out), start_(out.size()), compact_(compact) {}

  void write(const Anything& value, int level) {
    CommentsEntry* collecting = std::exchange(collecting_, nullptr);
    size_t start = out_.size();
    // The text of a JSON string written, as reading it would see it; the tagged forms
    // of the other kinds are plain ASCII and need no escapes.
    size_t textLength = 0;
    switch (value->getType()) {
      case Anything::ANY_NULL:
        out_ += "null";
        break;
      case Anything::ANY_CHAR: {
        auto code = static_cast<signed char>(*value->asCharPtr());
        if (code == 0 || code == 1) {
          out_ += code ? "true" : "false";
        } else {
          appendInteger(code);
        }
        break;
      }
      case Anything::ANY_SHORT:
      case Anything::ANY_INT:
        appendInteger(value->asInt());
        break;
      case Anything::ANY_FLOAT:
        appendNumber(value->asFloat());
        break;
      case Anything::ANY_DOUBLE:
        appendNumber(value->asDouble());
        break;
      case Anything::ANY_STRING:
        textLength = writeText(value->asString());
        break;
      case Anything::ANY_VOIDPTR: {
        char text[40];
        std::snprintf(text, sizeof text, "\"%s%016" PRIxPTR "\"", kPointerTag.data(),
                      reinterpret_cast<uintptr_t>(value->asVoidPtr()));
        out_ += text;
        break;
      }
      case Anything::ANY_MEMORY:
        writeMemory(value->asCharPtr(), value->getSize());
        break;
      case Anything::ANY_SEQUENCE:
        writeSequence(value, level);
        break;
      case Anything::ANY_MAP:
        writeMap(value, level);
        break;
      default:
        fail("a value of the unknown type " + std::to_string(value->getType()), out_.size());
    }
    if (collecting) {
      bool isString = out_[start] == '"';
      if (value->getType() != Anything::ANY_STRING) textLength = out_.size() - start - 2;
      collecting->members.back().second = isString ? textLength : 0;
      collecting->holdsStringsOnly = collecting->holdsStringsOnly && isString;
    }
  }

 private:
  // What a map's entry "~comments" holds, for telling whether it would read back as
  // the comments of its map.
  struct CommentsEntry {
    bool holdsStringsOnly = true;
    std::vector<std::pair<std::string, size_t>> members;  // key, length of the string
  };

  [[noreturn]] void fail(const std::string& reason, size_t at) const {
    throw JsonError(pathText(path_, /*shortened=*/true) + ": " + reason,
                    pathText(path_, /*shortened=*/false), at - start_);
  }

  template <class Integer>
  void appendInteger(Integer number) {
    char text[16];
    out_.append(text, std::to_chars(text, text + sizeof text, number).ptr);
  }

  void appendNumber(double number) {
    if (std::isnan(number)) {
      appendTag("nan");
    } else if (std::isinf(number)) {
      appendTag(number < 0 ? "-inf" : "inf");
    } else {
      char text[320];  // a whole double written out: up to 309 digits and a sign
      char* end;
      if (number == std::trunc(number) && (number < INT32_MIN || number > INT32_MAX)) {
        end = std::to_chars(text, text + sizeof text, number, std::chars_format::fixed, 0).ptr;
      } else {
        end = std::to_chars(text, text + sizeof text, number).ptr;
        // The shortest form of a whole number has neither; JSON would read an integer.
        if (std::find_if(text, end, [](char c) { return c == '.' || c == 'e'; }) == end) {
          *end++ = '.';
          *end++ = '0';
        }
      }
      out_.append(text, end);
    }
  }

  void appendTag(const char* word) {
    out_ += '"';
    out_ += kDoubleTag;
    out_ += word;
    out_ += '"';
  }

  void appendString(std::string_view text) {
    size_t at = out_.size();
    if (!appendQuoted(out_, text, /*replaceInvalid=*/false)) {
      fail("the text " + quotedForMessage(text) + " is not UTF-8, and JSON text must be", at);
    }
  }

  // Returns the length of the JSON string's text (0 when an integer is written).
  size_t writeText(std::string_view text) {
    std::string_view json;
    if (!jsonStringOf(text, scratch_, json)) {
      out_ += text.substr(kIntegerTag.size());
      return 0;
    }
    appendString(json);
    return json.size();
  }

  void writeMemory(const char* bytes, int size) {
    static const char kHex[] = "0123456789abcdef";
    out_ += '"';
    out_ += kMemoryTag;
    for (int i = 0; i < size; ++i) {
      auto byte = static_cast<unsigned char>(bytes[i]);
      out_ += kHex[byte >> 4];
      out_ += kHex[byte & 15];
    }
    out_ += '"';
  }

  void newLine(int level) {
    if (compact_) return;
    out_ += '\n';
    out_.append(2 * static_cast<size_t>(level), ' ');
  }

  // Containers nested deeper than values may be are refused as every walk of a value
  // refuses them; a value that contains itself reaches the limit too.
  static void enterContainer(int level) {
    if (level >= Anything::kMaxDepth) {
      throw std::length_error("value nested deeper than Anything::kMaxDepth");
    }
  }

  void writeSequence(const Anything& sequence, int level) {
    enterContainer(level);
    size_t index = 0;
    out_ += '[';
    for (const Anything& element : elementsOf(sequence)) {
      if (index) out_ += ',';
      newLine(level + 1);
      path_.push_back(PathStep{false, {}, index++});
      write(element, level + 1);
      path_.pop_back();
    }
    if (index) newLine(level);
    out_ += ']';
  }

  // The JSON key of a stored key: a stored "~~" loses one '~'; a single '~' is not
  // something reading JSON makes, and would clash with the tagged forms.
  std::string_view jsonKey(std::string_view key) {
    if (startsWith(key, "~~")) return key.substr(1);
    if (beginsWithSingleTag(key)) {
      fail("the key " + quotedForMessage(key) + " begins with a single '~', which JSON keys reserve",
           out_.size());
    }
    return key;
  }

  void writeMember(std::string_view key, int level, bool first) {
    if (!first) out_ += ',';
    newLine(level + 1);
    appendString(key);
    out_ += compact_ ? ":" : ": ";
  }

  // `collect`: the map is an entry "~comments", whose members are noted there.
  void writeMap(const Anything& map, int level, CommentsEntry* collect = nullptr) {
    enterContainer(level);
    size_t keysBefore = keySpans_.size(), arenaBefore = keyArena_.size();
    std::vector<std::pair<std::string_view, std::string_view>> comments;  // the map's own
    CommentsEntry commentsEntry;
    bool holdsCommentsEntry = false;
    bool first = true;
    out_ += '{';
    for (auto entry : entriesOf(map)) {
      std::string_view key = entry.key;
      const Anything& element = entry.value;
      std::string_view comment = entry.comment;
      path_.push_back(PathStep{true, key, 0});
      std::string_view member = jsonKey(key);
      path_.back().key = member;
      keySpans_.emplace_back(keyArena_.size(), member.size());
      keyArena_ += member;
      writeMember(member, level, first);
      first = false;
      holdsCommentsEntry = holdsCommentsEntry || equalIgnoringAsciiCase(member, kCommentsKey);
      if (collect) collect->members.emplace_back(member, 0);
      if (member == kCommentsKey && element->getType() == Anything::ANY_MAP) {
        if (collect) collect->holdsStringsOnly = false;
        writeMap(element, level + 1, &commentsEntry);
      } else {
        collecting_ = collect;
        write(element, level + 1);
      }
      path_.pop_back();
      if (!comment.empty()) comments.emplace_back(member, comment);
    }
    if (!comments.empty() && holdsCommentsEntry) {
      fail("the map has comments and an entry " + quotedForMessage(kCommentsKey) +
               ", and JSON would hold both under one key",
           out_.size());
    }
    if (readsAsComments(commentsEntry, keysBefore)) {
      fail("the map's entry " + quotedForMessage(kCommentsKey) +
               " would read back as the comments of its entries",
           out_.size());
    }
    keySpans_.resize(keysBefore);
    keyArena_.resize(arenaBefore);
    if (!comments.empty()) {
      // Comments are written as an object member: they are no comment texts themselves.
      if (collect) collect->holdsStringsOnly = false;
      path_.push_back(PathStep{true, kCommentsKey, 0});
      writeMember(kCommentsKey, level, first);
      out_ += '{';
      for (size_t i = 0; i < comments.size(); ++i) {
        writeMember(comments[i].first, level + 1, i == 0);
        appendString(comments[i].second);
      }
      newLine(level + 1);
      out_ += '}';
      path_.pop_back();
      first = false;
    }
    if (!first) newLine(level);
    out_ += '}';
  }

  // Whether reading JSON would take what an entry "~comments" holds for the comments of
  // the map whose keys are keySpans_ from `firstKey` on: non-empty strings of up to 126
  // bytes under keys of that map other than "~comments".
  bool readsAsComments(const CommentsEntry& entry, size_t firstKey) const {
    if (!entry.holdsStringsOnly || entry.members.empty()) return false;
    std::vector<std::string_view> keys;
    for (size_t i = firstKey; i < keySpans_.size(); ++i) {
      keys.push_back(std::string_view(keyArena_).substr(keySpans_[i].first, keySpans_[i].second));
    }
    std::sort(keys.begin(), keys.end());
    return std::all_of(entry.members.begin(), entry.members.end(), [&](const auto& member) {
      return member.first != kCommentsKey && member.second > 0 &&
             member.second <= kLongestEntryText &&
             std::binary_search(keys.begin(), keys.end(), std::string_view(member.first));
    });
  }

  std::string& out_;
  size_t start_;
  bool compact_;
  std::vector<PathStep> path_;
  std::string scratch_;
  // The JSON keys of the maps being written, outermost first.
  std::string keyArena_;
  std::vector<std::pair<size_t, size_t>> keySpans_;
  // Set while a string of an entry "~comments" is written.
  CommentsEntry* collecting_ = nullptr;
};

}  // namespace

void appendJson(std::string& out, const Anything& value, JsonLayout layout) {
  size_t before = out.size();
  try {
    Writer(out, layout == JsonLayout::kCompact).write(value, 0);
  } catch (...) {
    out.resize(before);
    throw;
  }
}

std::string jsonFromValue(const Anything& value, JsonLayout layout) {
  std::string out;
  appendJson(out, value, layout);
  return out;
}

}  // namespace qzutil
