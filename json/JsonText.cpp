/*
 * Helpers shared by the JSON reader and writer: UTF-8 validation, tests for the tagged forms and
 * the integer tag, and the path and excerpt texts that error messages show. needsStringTag and
 * isTaggedForm call each other through "~string:", each time on a shorter text. For example,
 * "~~string:~x" needs the tag because "~string:~x" is itself a tagged form. pathText builds on
 * stepText, which quotes awkward keys through appendQuoted.
 */
#include "json/JsonText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <utility>

#include "qzutil/Json.h"

namespace qzutil {

// The message becomes what(); the full path and the byte offset are kept apart from it.
JsonError::JsonError(const std::string& message, std::string path, size_t offset)
    : std::runtime_error(message), faultPath(std::move(path)), faultOffset(offset) {}

namespace jsontext {

size_t utf8SequenceLength(std::string_view text, size_t at) {
  // Bytes past the end read as 0, which fails every continuation test, so a sequence cut short
  // yields 0.
  auto byte = [&](size_t i) { return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u; };
  auto continuation = [](unsigned c, unsigned low = 0x80, unsigned high = 0xBF) {
    return c >= low && c <= high;
  };
  unsigned lead = byte(0);
  // Leads 0xC0 and 0xC1 fall outside every range here, which rejects overlong two-byte forms.
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(byte(1)) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    // Narrowed second-byte ranges reject overlong forms after 0xE0 and surrogates after 0xED; for
    // example, ED A0 80 fails because A0 is above 0x9F.
    unsigned low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
    return continuation(byte(1), low, high) && continuation(byte(2)) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    // After 0xF0 the second byte must be 0x90 or above (no overlong form), and after 0xF4 it must
    // be 0x8F or below (nothing beyond U+10FFFF).
    unsigned low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
    return continuation(byte(1), low, high) && continuation(byte(2)) && continuation(byte(3))
               ? 4
               : 0;
  }
  return 0;
}

namespace {


bool isPlainName(std::string_view key) {
  // An empty key or one that starts with a digit is not a plain name, so it is written in
  // brackets, for example [""].
  if (key.empty() || (key[0] >= '0' && key[0] <= '9')) return false;
  for (char c : key) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
          c == '_')) {
      return false;
    }
  }
  return true;
}

// Long paths in messages keep this many steps at either end.
constexpr size_t kPathEndsShown = 6;

std::string stepText(const PathStep& step, bool shortened) {
  if (!step.isKey) return "[" + std::to_string(step.index) + "]";
  std::string key = shortened ? excerptForMessage(step.key) : std::string(step.key);
  // The plain-name test uses the whole key, while the text shown may be its excerpt.
  if (isPlainName(step.key)) return "." + key;
  std::string text = "[";
  appendQuoted(text, key, /*replaceInvalid=*/true);
  return text + "]";
}

}  // namespace

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
  // Only A–Z are folded; bytes of 0x80 and above must match exactly.
  auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
           return fold(x) == fold(y);
         });
}

bool isIntegerSyntax(std::string_view text) {
  size_t at = !text.empty() && text[0] == '-' ? 1 : 0;
  if (at >= text.size()) return false;
  // A leading zero must stand alone: "0" and "-0" pass, "01" fails, and "-" alone fails at the
  // check above.
  if (text[at] == '0') return at + 1 == text.size();
  // A loop, not find_first_not_of, which searches its set once per byte.
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

bool needsIntegerTag(std::string_view digits) {
  const char* first = digits.data();
  const char* last = first + digits.size();
  int64_t small = 0;
  auto integer = std::from_chars(first, last, small);
  if (integer.ec == std::errc() && integer.ptr == last && small >= INT32_MIN &&
      small <= INT32_MAX) {
    return false;
  }
  double nearest = 0;
  // Digits beyond the range of a double fail here and get no tag.
  if (std::from_chars(first, last, nearest).ec != std::errc() || !std::isfinite(nearest)) {
    return false;
  }
  char exact[320];  // the digits of the largest double, 309, and a sign
  // For "9007199254740993" the nearest double prints as "9007199254740992", which differs, so the
  // tag is needed; "4294967296" prints back unchanged.
  auto written = std::to_chars(exact, exact + sizeof exact, nearest, std::chars_format::fixed, 0);
  return std::string_view(exact, static_cast<size_t>(written.ptr - exact)) != digits;
}

bool isTaggedForm(std::string_view jsonText) {
  auto isLowerHex = [](std::string_view digits) {
    return digits.find_first_not_of("0123456789abcdef") == std::string_view::npos;
  };
  if (startsWith(jsonText, kMemoryTag)) {
    std::string_view hex = jsonText.substr(kMemoryTag.size());
    // The byte count, half the hex length, has to fit an int.
    return hex.size() % 2 == 0 && hex.size() / 2 <= INT32_MAX && isLowerHex(hex);
  }
  if (startsWith(jsonText, kPointerTag)) {
    std::string_view hex = jsonText.substr(kPointerTag.size());
    return hex.size() == 16 && isLowerHex(hex);
  }
  if (startsWith(jsonText, kDoubleTag)) {
    std::string_view word = jsonText.substr(kDoubleTag.size());
    return word == "nan" || word == "inf" || word == "-inf";
  }
  return startsWith(jsonText, kStringTag) && needsStringTag(jsonText.substr(kStringTag.size()));
}

bool needsStringTag(std::string_view text) {
  if (beginsWithSingleTag(text)) return !isIntegerTagText(text);
  return startsWith(text, "~~") && isTaggedForm(text.substr(1));
}

std::string pathText(const std::vector<PathStep>& steps, bool shortened) {
  std::string text = "$";
  size_t count = steps.size();
  for (size_t i = 0; i < count; ++i) {
    // With 6 ends kept, shortening starts at 14 steps. For 20 steps it shows steps 0–5, then
    // "...(8 levels)...", then steps 14–19.
    if (shortened && count > 2 * kPathEndsShown + 1 && i == kPathEndsShown) {
      text += "...(" + std::to_string(count - 2 * kPathEndsShown) + " levels)...";
      i = count - kPathEndsShown - 1;
      continue;
    }
    text += stepText(steps[i], shortened);
  }
  return text;
}

std::string excerptForMessage(std::string_view text, size_t endShown) {
  if (text.size() <= kLongestTextShown) return std::string(text);
  auto continues = [&](size_t at) { return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; };
  // A UTF-8 sequence is at most four bytes: at most three steps to its first byte.
  size_t headEnd = kLongestTextShown - endShown;
  // With the text longer than kLongestTextShown, headEnd is a valid index; stepping back over
  // continuation bytes leaves the cut at a sequence's first byte.
  for (int step = 0; step < 3 && continues(headEnd); ++step) --headEnd;
  size_t tailStart = text.size() - endShown;
  // Moving forward instead drops the partial sequence, so the tail begins on a whole character.
  for (int step = 0; step < 3 && tailStart < text.size() && continues(tailStart); ++step) {
    ++tailStart;
  }
  return std::string(text.substr(0, headEnd)) + "..." + std::string(text.substr(tailStart));
}

std::string quotedForMessage(std::string_view text) {
  std::string quoted;
  appendQuoted(quoted, excerptForMessage(text), /*replaceInvalid=*/true);
  return quoted;
}

}  // namespace jsontext
}  // namespace qzutil
