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

#include "json/JsonOutput.h"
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

// A string value's text, read where asConstVoidPtr shows it (the value's own text
// pointer; its size counts the terminating zero): unlike asString, that is no formatting,
// and it leaves the mutex "Anything" alone.
std::string_view stringText(const iface_Anything& value) {
  return std::string_view(*static_cast<const char* const*>(value.asConstVoidPtr()),
                          static_cast<size_t>(value.getSize() - 1));
}

// A fault found while writing, on its way up to appendJson: each container it leaves
// adds its step to the path, so that no path is kept while all goes well.
struct WriteFault {
  std::string reason;
  size_t offset;                // in the text written
  std::vector<PathStep> steps;  // innermost first
};

class Writer {
 public:
  Writer(std::string& out, const JsonWriteOptions& options)
      : out(out),
        outStart(out.size()),
        compact(options.layout == JsonLayout::kCompact),
        indent(static_cast<size_t>(std::clamp(options.indent, 0, JsonWriteOptions::kMostIndent))),
        withComments(options.comments) {}

  // Cuts the string to what was written.
  void finish() { out.finish(); }

  void write(const Anything& value, int level) {
    CommentsEntry* collecting = std::exchange(collectingEntry, nullptr);
    size_t start = out.size();
    // The text of a JSON string written, as reading it would see it; the tagged forms
    // of the other kinds are plain ASCII and need no escapes.
    size_t textLength = 0;
    switch (value->getType()) {
      case Anything::ANY_NULL:
        out += "null";
        break;
      case Anything::ANY_CHAR: {
        auto code = static_cast<signed char>(*value->asCharPtr());
        if (code == 0 || code == 1) {
          out += code ? "true" : "false";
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
        textLength = writeText(stringText(*value.operator->()));
        break;
      case Anything::ANY_VOIDPTR: {
        char text[40];
        std::snprintf(text, sizeof text, "\"%s%016" PRIxPTR "\"", kPointerTag.data(),
                      reinterpret_cast<uintptr_t>(value->asVoidPtr()));
        out += text;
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
        fail("a value of the unknown type " + std::to_string(value->getType()), out.size());
    }
    if (collecting) {
      bool isString = out[start] == '"';
      if (value->getType() != Anything::ANY_STRING) textLength = out.size() - start - 2;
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
    throw WriteFault{reason, at - outStart, {}};
  }

  template <class Integer>
  void appendInteger(Integer number) {
    char text[24];
    out.append(text, std::to_chars(text, text + sizeof text, number).ptr);
  }

  // A whole number beyond 32 bits up to 2^53 keeps all its digits (at most 16), so that
  // the integers JSON readers take as exact come back from JSON as integers; every other
  // double is written in its shortest text that reads back as the same double, with an
  // exponent where that is shorter (1e+300). Each reads back as a double: a plain
  // integer within 32 bits gets ".0", and the plain integers beyond are the exact digits
  // of a double (of two texts of one length, std::to_chars takes the nearer).
  void appendNumber(double number) {
    constexpr double kLargestExactWhole = 9007199254740992.0;  // 2^53
    if (std::isnan(number)) {
      appendTag("nan");
    } else if (std::isinf(number)) {
      appendTag(number < 0 ? "-inf" : "inf");
    } else {
      bool within32Bits = number >= INT32_MIN && number <= INT32_MAX;
      bool whole = number == std::trunc(number);
      char text[32];  // the shortest text of a double has at most 24 characters
      char* end;
      if (!within32Bits && whole && std::fabs(number) <= kLargestExactWhole) {
        end = std::to_chars(text, text + sizeof text, number, std::chars_format::fixed, 0).ptr;
      } else {
        end = std::to_chars(text, text + sizeof text, number).ptr;
        // Only a whole number can be written without a '.' or an exponent.
        if (within32Bits && whole &&
            std::find_if(text, end, [](char c) { return c == '.' || c == 'e'; }) == end) {
          *end++ = '.';
          *end++ = '0';
        }
      }
      out.append(text, end);
    }
  }

  void appendTag(const char* word) {
    out += '"';
    out += kDoubleTag;
    out += word;
    out += '"';
  }

  void appendString(std::string_view text) {
    size_t at = out.size();
    if (!appendQuoted(out, text, /*replaceInvalid=*/false)) {
      fail("the text " + quotedForMessage(text) + " is not UTF-8, and JSON text must be", at);
    }
  }

  // Returns the length of the JSON string's text (0 when an integer is written).
  size_t writeText(std::string_view text) {
    std::string_view json;
    if (!jsonStringOf(text, scratch, json)) {
      out += text.substr(kIntegerTag.size());
      return 0;
    }
    appendString(json);
    return json.size();
  }

  void writeMemory(const char* bytes, int size) {
    static const char kHex[] = "0123456789abcdef";
    out += '"';
    out += kMemoryTag;
    for (int i = 0; i < size; ++i) {
      auto byte = static_cast<unsigned char>(bytes[i]);
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
    out += '"';
  }

  void newLine(int level) {
    if (compact) return;
    out += '\n';
    out.appendSpaces(indent * static_cast<size_t>(level));
  }

  // Containers nested deeper than values may be are refused as every walk of a value
  // refuses them; a value that contains itself reaches the limit too.
  static void enterContainer(int level) {
    if (level >= Anything::kMaxDepth) {
      throw std::length_error("value nested deeper than Anything::kMaxDepth");
    }
  }

  // Containers are walked through the iteration functions rather than elementsOf and
  // entriesOf, whose ranges hold a handle of their own (two atomic updates of a hold
  // count per container): the value being written holds them all.
  void writeSequence(const Anything& sequence, int level) {
    enterContainer(level);
    out += '[';
    size_t count = 0;
    const Anything* elements = iteration::sequenceElements(sequence, count);
    for (size_t index = 0; index < count; ++index) {
      if (index) out += ',';
      newLine(level + 1);
      try {
        write(elements[index], level + 1);
      } catch (WriteFault& fault) {
        fault.steps.push_back(PathStep{false, {}, index});
        throw;
      }
    }
    if (count) newLine(level);
    out += ']';
  }

  // The JSON key of a stored key: a stored "~~" loses one '~'.
  static std::string_view jsonKeyOf(std::string_view key) {
    return startsWith(key, "~~") ? key.substr(1) : key;
  }

  // The same, refusing a single '~', which is not something reading JSON makes, and
  // would clash with the tagged forms.
  std::string_view jsonKey(std::string_view key) {
    if (beginsWithSingleTag(key)) {
      fail("the key " + quotedForMessage(key) + " begins with a single '~', which JSON keys reserve",
           out.size());
    }
    return jsonKeyOf(key);
  }

  void writeMember(std::string_view key, int level, bool first) {
    if (!first) out += ',';
    newLine(level + 1);
    appendString(key);
    out += ':';
    if (!compact) out += ' ';
  }

  // `collect`: the map is an entry "~comments", whose members are noted there.
  void writeMap(const Anything& map, int level, CommentsEntry* collect = nullptr) {
    enterContainer(level);
    std::vector<std::pair<std::string_view, std::string_view>> comments;  // the map's own
    CommentsEntry commentsEntry;
    bool holdsCommentsEntry = false;
    bool first = true;
    out += '{';
    void* position;
    void* end;
    iteration::mapBounds(map, position, end);
    for (; position != end; position = iteration::nextEntry(position)) {
      MapEntry<Anything> entry = iteration::entryAt(position);
      std::string_view key = entry.key;
      const Anything& element = entry.value;
      std::string_view comment = entry.comment;
      try {
        std::string_view member = jsonKey(key);
        writeMember(member, level, first);
        first = false;
        holdsCommentsEntry = holdsCommentsEntry || equalIgnoringAsciiCase(member, kCommentsKey);
        if (collect) collect->members.emplace_back(member, 0);
        if (member == kCommentsKey && element->getType() == Anything::ANY_MAP) {
          if (collect) collect->holdsStringsOnly = false;
          writeMap(element, level + 1, &commentsEntry);
        } else {
          collectingEntry = collect;
          write(element, level + 1);
        }
        if (withComments && !comment.empty()) comments.emplace_back(member, comment);
      } catch (WriteFault& fault) {
        fault.steps.push_back(PathStep{true, jsonKeyOf(key), 0});
        throw;
      }
    }
    if (!comments.empty() && holdsCommentsEntry) {
      fail("the map has comments and an entry " + quotedForMessage(kCommentsKey) +
               ", and JSON would hold both under one key",
           out.size());
    }
    if (readsAsComments(commentsEntry, map)) {
      fail("the map's entry " + quotedForMessage(kCommentsKey) +
               " would read back as the comments of its entries",
           out.size());
    }
    if (!comments.empty()) {
      // Comments are written as an object member: they are no comment texts themselves.
      if (collect) collect->holdsStringsOnly = false;
      writeMember(kCommentsKey, level, first);
      out += '{';
      try {
        for (size_t i = 0; i < comments.size(); ++i) {
          writeMember(comments[i].first, level + 1, i == 0);
          appendString(comments[i].second);
        }
      } catch (WriteFault& fault) {
        fault.steps.push_back(PathStep{true, kCommentsKey, 0});
        throw;
      }
      newLine(level + 1);
      out += '}';
      first = false;
    }
    if (!first) newLine(level);
    out += '}';
  }

  // Whether reading JSON would take what an entry "~comments" holds for the comments of
  // `map`: non-empty strings of up to 126 bytes under keys of that map other than
  // "~comments".
  bool readsAsComments(const CommentsEntry& entry, const Anything& map) {
    if (!entry.holdsStringsOnly || entry.members.empty()) return false;
    std::vector<std::string_view> keys;
    for (auto other : entriesOf(map)) keys.push_back(jsonKey(other.key));
    std::sort(keys.begin(), keys.end());
    return std::all_of(entry.members.begin(), entry.members.end(), [&](const auto& member) {
      return member.first != kCommentsKey && member.second > 0 &&
             member.second <= kLongestEntryText &&
             std::binary_search(keys.begin(), keys.end(), std::string_view(member.first));
    });
  }

  JsonOutput out;
  size_t outStart;
  bool compact;
  size_t indent;
  bool withComments;
  std::string scratch;
  // Set while a string of an entry "~comments" is written.
  CommentsEntry* collectingEntry = nullptr;
};

}  // namespace

void appendJson(std::string& out, const Anything& value, const JsonWriteOptions& options) {
  size_t before = out.size();
  try {
    Writer writer(out, options);
    writer.write(value, 0);
    writer.finish();
  } catch (WriteFault& fault) {
    out.resize(before);
    std::reverse(fault.steps.begin(), fault.steps.end());
    throw JsonError(pathText(fault.steps, /*shortened=*/true) + ": " + fault.reason,
                    pathText(fault.steps, /*shortened=*/false), fault.offset);
  } catch (...) {
    out.resize(before);
    throw;
  }
}

void appendJson(std::string& out, const Anything& value, JsonLayout layout) {
  JsonWriteOptions options;
  options.layout = layout;
  appendJson(out, value, options);
}

std::string jsonFromValue(const Anything& value, const JsonWriteOptions& options) {
  std::string out;
  appendJson(out, value, options);
  return out;
}

std::string jsonFromValue(const Anything& value, JsonLayout layout) {
  std::string out;
  appendJson(out, value, layout);
  return out;
}

}  // namespace qzutil
