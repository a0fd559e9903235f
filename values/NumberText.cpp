/*
 * Parses and prints numbers without the C library's locale. Integers are read by a hand loop;
 * doubles are read by std::from_chars, with the sign and the hexadecimal prefix handled here;
 * output goes through std::to_chars. The readers report where they stopped and whether they
 * clamped, while the text conversions skip white space and keep only the value.
 */
#include "values/NumberText.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

namespace qzutil {

namespace {

// Accepts the blank and the six characters from tab through carriage return.
bool isSpace(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) noexcept {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

const char* afterSpace(const char* text) noexcept {
  while (isSpace(*text)) ++text;
  return text;
}

// Whether a number that std::from_chars found out of range, [first, last) without its
// sign, lies above the range of a double rather than below it: its order of magnitude,
// in digits (or hexadecimal digits as four bits each) plus its exponent, is positive.
bool aboveRange(const char* first, const char* last, bool hexadecimal) noexcept {
  // Example: "1e400" has one whole digit and exponent 400, so 1 + 400 > 0 and it is above.
  // "0.001e-400" has two leading fraction zeros, so -2 - 400 < 0 and it is below.
  auto digit = hexadecimal ? isHexDigit : isDigit;
  int64_t wholeDigits = 0;
  int64_t leadingFractionZeros = 0;
  bool seenNonzero = false;
  const char* p = first;
  for (; p < last && digit(*p); ++p) {
    if (*p != '0') seenNonzero = true;
    if (seenNonzero) ++wholeDigits;
  }
  if (p < last && *p == '.') {
    for (++p; p < last && digit(*p); ++p) {
      if (*p != '0') seenNonzero = true;
      if (!seenNonzero) ++leadingFractionZeros;
    }
  }
  int64_t exponent = 0;
  if (p < last) {  // the exponent letter: from_chars took only a complete exponent
    ++p;
    bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    for (; p < last && isDigit(*p); ++p) {
      // Capping the exponent keeps it from overflowing however many digits follow.
      if (exponent < 1000000000) exponent = exponent * 10 + (*p - '0');
    }
    if (negative) exponent = -exponent;
  }
  int64_t magnitude = wholeDigits > 0 ? wholeDigits : -leadingFractionZeros;
  return magnitude * (hexadecimal ? 4 : 1) + exponent > 0;
}

}  // namespace

ReadNumber<int> readInteger(const char* first, const char* last) noexcept {
  const char* p = first;
  bool negative = false;
  if (p < last && (*p == '+' || *p == '-')) negative = *p++ == '-';
  if (p == last || !isDigit(*p)) return {0, first, false};
  int64_t magnitude = 0;
  // A negative number may reach INT_MIN's magnitude, one more than INT_MAX; int64 holds both.
  const int64_t limit = negative ? -int64_t{INT_MIN} : INT_MAX;
  bool outOfRange = false;
  for (; p < last && isDigit(*p); ++p) {
    magnitude = magnitude * 10 + (*p - '0');
    // Clamping keeps the magnitude within int64 while the loop still consumes every digit, so end
    // lies past the whole run.
    if (magnitude > limit) outOfRange = true, magnitude = limit;
  }
  // Example: "-99999999999" clamps to INT_MIN's magnitude, is negated to INT_MIN, and is flagged
  // out of range.
  return {static_cast<int>(negative ? -magnitude : magnitude), p, outOfRange};
}

ReadNumber<double> readDouble(const char* first, const char* last) noexcept {
  const char* p = first;
  bool negative = false;
  if (p < last && (*p == '+' || *p == '-')) negative = *p++ == '-';
  // std::from_chars reads no sign of its own here: a second one ends the number.
  if (p == last || *p == '+' || *p == '-') return {0.0, first, false};
  double value = 0.0;
  // Only "0x" followed by a hex digit, or by a point and a hex digit, counts as hexadecimal. "0x"
  // alone falls to the general format, which reads just the 0.
  bool hexadecimal = last - p >= 3 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
                     (isHexDigit(p[2]) || (p[2] == '.' && last - p >= 4 && isHexDigit(p[3])));
  std::from_chars_result read{};
  if (hexadecimal) {
    // std::from_chars in hex format takes no "0x" prefix, so the prefix is skipped.
    p += 2;
    read = std::from_chars(p, last, value, std::chars_format::hex);
  } else {
    read = std::from_chars(p, last, value, std::chars_format::general);
  }
  if (read.ec == std::errc::invalid_argument) return {0.0, first, false};
  bool outOfRange = read.ec == std::errc::result_out_of_range;
  // On out of range, std::from_chars leaves value untouched, so it is set here: HUGE_VAL when
  // above and zero when below, with the sign applied next.
  if (outOfRange) value = aboveRange(p, read.ptr, hexadecimal) ? HUGE_VAL : 0.0;
  return {negative ? -value : value, read.ptr, outOfRange};
}

int integerOfText(const char* text) noexcept {
  const char* first = afterSpace(text);
  return readInteger(first, first + std::strlen(first)).value;
}

double doubleOfText(const char* text) noexcept {
  const char* first = afterSpace(text);
  return readDouble(first, first + std::strlen(first)).value;
}

char* writeInteger(char* out, int value) noexcept {
  char digits[kIntegerTextSize];
  // std::to_chars adds no zero byte, so one is appended after the digits are copied.
  char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  size_t length = static_cast<size_t>(end - digits);
  std::memcpy(out, digits, length);
  out[length] = '\0';
  return out + length;
}

char* writeFixed(char* out, double value, int decimals) noexcept {
  if (std::isnan(value)) value = std::fabs(value);  // no sign for a NaN
  if (decimals > kMaxDecimals) decimals = kMaxDecimals;
  // The last byte of the room is kept for the zero byte.
  char* end = std::to_chars(out, out + kNumberTextSize - 1, value, std::chars_format::fixed,
                            decimals).ptr;
  *end = '\0';
  return end;
}

char* writeHex32(char* out, unsigned value) noexcept {
  static const char kDigits[] = "0123456789ABCDEF";
  *out++ = '0';
  *out++ = 'x';
  // Nibbles go from the highest down: 255 gives "0x000000FF".
  for (int shift = 28; shift >= 0; shift -= 4) *out++ = kDigits[(value >> shift) & 0xFu];
  *out = '\0';
  return out;
}

}  // namespace qzutil
