// Numbers read from text and written as text by the library's own rules, with the
// standard library's locale-independent conversions (std::from_chars, std::to_chars), so
// that both targets give the same results whatever the process's locale.
//
// Reading follows C's atoi and strtod in the "C" locale, with the faults of the C
// libraries taken out: an integer too large for an int clamps to INT_MAX or INT_MIN, and
// every target reads hexadecimal numbers, infinities and NaNs alike.
#ifndef QZUTIL_VALUES_NUMBER_TEXT_H_
#define QZUTIL_VALUES_NUMBER_TEXT_H_

#include <cstddef>

namespace qzutil {

// A number read at the start of a text: `end` is just past it, or the start of the text
// when no number begins there (then `value` is 0). `outOfRange` tells that the number
// lies beyond what the type holds and `value` is the nearest that it does.
template <class Number>
struct ReadNumber {
  Number value;
  const char* end;
  bool outOfRange;
};

// An optional sign and decimal digits.
ReadNumber<int> readInteger(const char* first, const char* last) noexcept;

// An optional sign, then one of: decimal digits with an optional point and an optional
// exponent ("e" and a decimal integer); "0x" and hexadecimal digits with an optional
// point and an optional binary exponent ("p" and a decimal integer); "inf", "infinity";
// "nan", optionally followed by letters, digits and underscores in parentheses. Letters
// in any case. A number beyond the range of a double reads as an infinity of its sign, a
// nonzero one too small for it as a zero of its sign (both out of range).
ReadNumber<double> readDouble(const char* first, const char* last) noexcept;

// The conversions of a string value: white space (" \t\n\v\f\r") skipped, then the number
// at the start of the rest; 0 when there is none.
int integerOfText(const char* text) noexcept;
double doubleOfText(const char* text) noexcept;

// Room enough for any number text: a double's fixed-point digits (up to 309 before the
// point), a sign, a point and the decimals asked for (at most kMaxDecimals).
constexpr int kMaxDecimals = 32;
constexpr size_t kNumberTextSize = 400;

// Each writes the number at `out`, ends it with a zero byte and returns the position of
// that byte.
// In decimal: room for kIntegerTextSize characters.
constexpr size_t kIntegerTextSize = 12;
char* writeInteger(char* out, int value) noexcept;
// In fixed-point notation with `decimals` digits after the point, rounded to nearest:
// "-2.500"; "inf" and "-inf"; any NaN as "nan". Room for kNumberTextSize characters.
char* writeFixed(char* out, double value, int decimals) noexcept;
// "0x" and the eight upper-case hexadecimal digits of the number: room for 11 characters.
char* writeHex32(char* out, unsigned value) noexcept;

}  // namespace qzutil

#endif  // QZUTIL_VALUES_NUMBER_TEXT_H_
