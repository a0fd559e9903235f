// The quick reader of JSON text. It reads well-formed documents only, and gives up,
// without saying why, at the first byte it does not accept; the reader built on
// nlohmann's parser then reads that document again and names the fault. So it must
// accept nothing that parser refuses, while it may refuse more (then only time is lost),
// and it must hand its handler the events that parser would, with the same values.
// What it gains: numbers read by std::from_chars, no copy of each token for messages, no
// per-byte bookkeeping of lines and columns.
#ifndef QZUTIL_JSON_JSONSCANNER_H
#define QZUTIL_JSON_JSONSCANNER_H

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "json/JsonText.h"

namespace qzutil::jsontext {

// Handler: the SAX interface of nlohmann's parser, which the scanner calls as that parser
// does (start_object and start_array with a size of -1, integers with a minus sign as
// number_integer and the others as number_unsigned, numbers beyond 64 bits as
// number_float with their text), plus `void progress(const char* at)`, told where
// reading has come to before each value, and `void tokenRead(const char* end)`, told
// before the event of each string, key, number, literal and opening bracket where its
// text ends. The handler's answers are not consulted: the
// scanner finds the end of a document itself. `Deepest` containers may nest; deeper
// nesting is given up.
template <class Handler, size_t Deepest>
class JsonScanner {
 public:
  JsonScanner(const char* end, Handler& handler) : end(end), handler(handler) {}

  // Reads the document that begins at `at` (not at white space). Returns just past its
  // end, or null where it gives up.
  const char* document(const char* at) {
    bool inObject[Deepest];
    size_t depth = 0;
    const char* p = at;
    enum { kValue, kMember, kAfterValue } next = kValue;
    for (;;) {
      switch (next) {
        case kValue:
          handler.progress(p);
          if (p == end) return nullptr;
          switch (*p) {
            case '{':
            case '[': {
              if (depth == Deepest) return nullptr;
              const bool object = *p == '{';
              handler.tokenRead(p + 1);
              if (object) {
                handler.start_object(static_cast<size_t>(-1));
              } else {
                handler.start_array(static_cast<size_t>(-1));
              }
              p = skipSpace(p + 1);
              if (p != end && *p == (object ? '}' : ']')) {
                endContainer(object);
                ++p;
                next = kAfterValue;
              } else {
                inObject[depth++] = object;
                next = object ? kMember : kValue;
              }
              continue;
            }
            case '"':
              p = string(p + 1);
              if (!p) return nullptr;
              handler.tokenRead(p);
              handler.string(text);
              break;
            case 't':
              if (!literal(p, "true")) return nullptr;
              p += 4;
              handler.tokenRead(p);
              handler.boolean(true);
              break;
            case 'f':
              if (!literal(p, "false")) return nullptr;
              p += 5;
              handler.tokenRead(p);
              handler.boolean(false);
              break;
            case 'n':
              if (!literal(p, "null")) return nullptr;
              p += 4;
              handler.tokenRead(p);
              handler.null();
              break;
            default:
              p = number(p);
              if (!p) return nullptr;
          }
          next = kAfterValue;
          continue;
        case kMember:
          if (p == end || *p != '"') return nullptr;
          p = string(p + 1);
          if (!p) return nullptr;
          handler.tokenRead(p);
          handler.key(text);
          p = skipSpace(p);
          if (p == end || *p != ':') return nullptr;
          p = skipSpace(p + 1);
          next = kValue;
          continue;
        case kAfterValue:
          if (depth == 0) return p;
          p = skipSpace(p);
          if (p == end) return nullptr;
          if (*p == ',') {
            p = skipSpace(p + 1);
            next = inObject[depth - 1] ? kMember : kValue;
            continue;
          }
          if (*p != (inObject[depth - 1] ? '}' : ']')) return nullptr;
          endContainer(inObject[depth - 1]);
          --depth;
          ++p;
          continue;
      }
    }
  }

 private:
  const char* skipSpace(const char* p) const {
    while (p != end && isJsonSpace(*p)) ++p;
    return p;
  }

  void endContainer(bool object) {
    if (object) {
      handler.end_object();
    } else {
      handler.end_array();
    }
  }

  bool literal(const char* p, std::string_view word) const {
    return static_cast<size_t>(end - p) >= word.size() &&
           std::memcmp(p, word.data(), word.size()) == 0;
  }

  static bool isDigit(char c) { return c >= '0' && c <= '9'; }

  const char* digits(const char* p) const {
    while (p != end && isDigit(*p)) ++p;
    return p;
  }

  // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
  const char* number(const char* start) {
    const char* p = start;
    bool negative = *p == '-';
    if (negative) ++p;
    if (p == end || !isDigit(*p)) return nullptr;
    p = *p == '0' ? p + 1 : digits(p);
    bool integer = true;
    if (p != end && *p == '.') {
      if (++p == end || !isDigit(*p)) return nullptr;
      p = digits(p);
      integer = false;
    }
    if (p != end && (*p == 'e' || *p == 'E')) {
      if (++p != end && (*p == '+' || *p == '-')) ++p;
      if (p == end || !isDigit(*p)) return nullptr;
      p = digits(p);
      integer = false;
    }
    handler.tokenRead(p);
    if (integer) {
      if (negative) {
        int64_t value;
        if (std::from_chars(start, p, value).ec == std::errc()) {
          handler.number_integer(value);
          return p;
        }
      } else {
        uint64_t value;
        if (std::from_chars(start, p, value).ec == std::errc()) {
          handler.number_unsigned(value);
          return p;
        }
      }
    }
    // Beyond a double's range, or too small for one, the parser names the fault.
    double value;
    auto read = std::from_chars(start, p, value);
    if (read.ec != std::errc() || read.ptr != p) return nullptr;
    handler.number_float(value, std::string_view(start, static_cast<size_t>(p - start)));
    return p;
  }

  static int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // The four hex digits of a \u escape at `p`; -1 if they are not.
  int escapedUnit(const char* p) const {
    if (end - p < 4) return -1;
    int unit = 0;
    for (int i = 0; i < 4; ++i) {
      int digit = hexValue(p[i]);
      if (digit < 0) return -1;
      unit = unit * 16 + digit;
    }
    return unit;
  }

  void appendUtf8(uint32_t code) {
    if (code < 0x80) {
      text += static_cast<char>(code);
    } else if (code < 0x800) {
      text += static_cast<char>(0xC0 | (code >> 6));
      text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      text += static_cast<char>(0xE0 | (code >> 12));
      text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      text += static_cast<char>(0xF0 | (code >> 18));
      text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  // The escape after a backslash at `p`, added to the text; null if it is not one.
  const char* escape(const char* p) {
    if (p == end) return nullptr;
    switch (*p) {
      case '"': case '\\': case '/': text += *p; return p + 1;
      case 'b': text += '\b'; return p + 1;
      case 'f': text += '\f'; return p + 1;
      case 'n': text += '\n'; return p + 1;
      case 'r': text += '\r'; return p + 1;
      case 't': text += '\t'; return p + 1;
      case 'u': break;
      default: return nullptr;
    }
    int unit = escapedUnit(p + 1);
    if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return nullptr;
    p += 5;
    if (unit < 0xD800 || unit > 0xDBFF) {
      appendUtf8(static_cast<uint32_t>(unit));
      return p;
    }
    if (end - p < 2 || p[0] != '\\' || p[1] != 'u') return nullptr;
    int low = escapedUnit(p + 2);
    if (low < 0xDC00 || low > 0xDFFF) return nullptr;
    appendUtf8(0x10000 + ((static_cast<uint32_t>(unit) - 0xD800) << 10) +
               (static_cast<uint32_t>(low) - 0xDC00));
    return p + 6;
  }

  // The string whose opening quote is just before `p`, into `text`; returns just past
  // its closing quote.
  const char* string(const char* p) {
    text.clear();
    for (;;) {
      const char* run = p;
      while (p != end) {
        auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
        ++p;
      }
      text.append(run, static_cast<size_t>(p - run));
      if (p == end) return nullptr;
      auto c = static_cast<unsigned char>(*p);
      if (c == '"') return p + 1;
      if (c == '\\') {
        p = escape(p + 1);
        if (!p) return nullptr;
      } else {
        size_t length =
            c >= 0x80 ? utf8SequenceLength(std::string_view(p, static_cast<size_t>(end - p)), 0) : 0;
        if (length == 0) return nullptr;
        text.append(p, length);
        p += length;
      }
    }
  }

  const char* const end;
  Handler& handler;
  std::string text;  // of the last string or key read
};

}  // namespace qzutil::jsontext

#endif  // QZUTIL_JSON_JSONSCANNER_H
