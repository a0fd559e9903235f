// The members of Anything that read a value without changing it: type checks, lookups
// that never insert, and conversions that say when they cannot convert exactly.
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>

#include "values/NumberText.h"
#include "values/impl_Basic.h"
#include "values/impl_Map.h"
#include "values/impl_Sequence.h"

namespace qzutil {
namespace {

// Returns null unless the handle holds a map, which the lookups below turn into a missing element.
impl_Map* mapOf(const Anything& handle) noexcept {
  return handle->getType() == Anything::ANY_MAP ? static_cast<impl_Map*>(handle.get()) : nullptr;
}

// The sequence counterpart of mapOf.
impl_Sequence* sequenceOf(const Anything& handle) noexcept {
  return handle->getType() == Anything::ANY_SEQUENCE ? static_cast<impl_Sequence*>(handle.get())
                                                     : nullptr;
}

// The number a value holds, if it is a number or a string whose whole text is one: an
// integer (`whole`) or a double. Strings are read by the rules of `Target`: a decimal
// integer for the integer types, any number for the floating-point types.
struct HeldNumber {
  // Set for the integer kinds and for strings read as integers; it selects which of the two
  // numbers below holds the value.
  bool whole;
  int integer;
  double floating;
};

template <class Target>
std::optional<HeldNumber> heldNumber(const Anything& handle) noexcept {
  const refc_Anything& value = *handle.operator->();
  switch (value.getType()) {
    case Anything::ANY_CHAR:
    case Anything::ANY_SHORT:
    case Anything::ANY_INT:
      // Char, short and int all come through asInt.
      return HeldNumber{true, value.asInt(), 0.0};
    case Anything::ANY_FLOAT:
    case Anything::ANY_DOUBLE:
      return HeldNumber{false, 0, value.asDouble()};
    case Anything::ANY_STRING: {
      std::string_view text = static_cast<const impl_String&>(value).ownText();
      const char* last = text.data() + text.size();
      if constexpr (std::is_integral<Target>::value) {
        ReadNumber<int> read = readInteger(text.data(), last);
        // The whole text must be the number. "12abc", "", " 12" and any value outside int all
        // yield nothing, since readInteger neither skips space nor accepts trailing text.
        if (read.end != last || text.empty() || read.outOfRange) return std::nullopt;
        return HeldNumber{true, read.value, 0.0};
      } else {
        ReadNumber<double> read = readDouble(text.data(), last);
        // The same holds for doubles: "1e999" is out of range and yields nothing, while "inf" and
        // "nan" are read.
        if (read.end != last || text.empty() || read.outOfRange) return std::nullopt;
        return HeldNumber{false, 0, read.value};
      }
    }
    default:
      return std::nullopt;
  }
}

// Converts only when the value survives unchanged. Int 300 fails for signed char, 2.5 fails for
// int, and the string "2e3" fails for int because integers read decimal digits only.
template <class Target>
std::optional<Target> exactly(const Anything& handle) noexcept {
  std::optional<HeldNumber> number = heldNumber<Target>(handle);
  if (!number) return std::nullopt;
  using Limits = std::numeric_limits<Target>;
  if constexpr (std::is_integral<Target>::value) {
    if (number->whole) {
      // Checks against the target's limits; for int it never fails.
      if (number->integer < Limits::min() || number->integer > Limits::max()) return std::nullopt;
      return static_cast<Target>(number->integer);
    }
    double floating = number->floating;
    // NaN fails both comparisons; a fraction fails the second.
    if (!(floating >= Limits::min() && floating <= Limits::max())) return std::nullopt;
    if (std::trunc(floating) != floating) return std::nullopt;
    // The value is within range and whole, so the conversion is exact.
    return static_cast<Target>(floating);
  } else {
    // Integers widen to double exactly; NaN and infinities pass through for both float and double.
    double floating = number->whole ? number->integer : number->floating;
    if constexpr (std::is_same<Target, float>::value) {
      // From half a unit above the largest float on, a finite number rounds to infinity.
      constexpr double kFloatOverflow = 0x1p128 - 0x1p104;
      // Infinities are exempt, since they stay infinities as float.
      if (std::isfinite(floating) && std::fabs(floating) >= kFloatOverflow) return std::nullopt;
    }
    return static_cast<Target>(floating);
  }
}

}  // namespace
}  // namespace qzutil

using qzutil::exactly;
using qzutil::impl_String;
using qzutil::keyText;
using qzutil::mapOf;
using qzutil::sequenceOf;

bool Anything::isNull() const { return (*this)->getType() == ANY_NULL; }
bool Anything::isMap() const { return (*this)->getType() == ANY_MAP; }
bool Anything::isSequence() const { return (*this)->getType() == ANY_SEQUENCE; }
bool Anything::isString() const { return (*this)->getType() == ANY_STRING; }

bool Anything::isNumber() const {
  int type = (*this)->getType();
  return type == ANY_CHAR || type == ANY_SHORT || type == ANY_INT || type == ANY_FLOAT ||
         type == ANY_DOUBLE;
}

// Only maps have keys; any other value gives nullptr rather than throwing or inserting.
Anything* Anything::find(std::string_view key) {
  qzutil::impl_Map* map = mapOf(*this);
  return map ? map->find(keyText(key)) : nullptr;
}

const Anything* Anything::find(std::string_view key) const {
  // The non-const find changes nothing, so the const overloads reuse it.
  return const_cast<Anything*>(this)->find(key);
}

Anything* Anything::find(int index) {
  qzutil::impl_Sequence* sequence = sequenceOf(*this);
  return sequence ? sequence->find(index) : nullptr;
}

const Anything* Anything::find(int index) const {
  return const_cast<Anything*>(this)->find(index);
}

// Present means find succeeds, whatever the element's value, null included.
bool Anything::contains(std::string_view key) const { return find(key) != nullptr; }

bool Anything::contains(int index) const { return find(index) != nullptr; }

Anything Anything::get(std::string_view key, const Anything& fallback) const {
  const Anything* element = find(key);
  // Returns a handle copy of the element, or of the fallback when the element is absent.
  return element ? *element : fallback;
}

Anything Anything::get(int index, const Anything& fallback) const {
  const Anything* element = find(index);
  return element ? *element : fallback;
}

// Absent elements read as the null value from nullHandle.
Anything Anything::get(std::string_view key) const { return get(key, qzutil::nullHandle()); }

Anything Anything::get(int index) const { return get(index, qzutil::nullHandle()); }

// Using signed char bounds the range to -128..127, whether or not plain char is signed.
std::optional<char> Anything::toChar() const { return exactly<signed char>(*this); }
std::optional<short> Anything::toShort() const { return exactly<short>(*this); }
std::optional<int> Anything::toInt() const { return exactly<int>(*this); }
std::optional<float> Anything::toFloat() const { return exactly<float>(*this); }
std::optional<double> Anything::toDouble() const { return exactly<double>(*this); }

// A string gives its own text unchanged; every other value gives its asString form.
std::string Anything::toString() const {
  if (isString()) return std::string(static_cast<const impl_String&>(*operator->()).ownText());
  return std::string((*this)->asString());
}
