/*
 * Defines every member of the impl_Basic template in one body per member, choosing the behaviour
 * for each payload type with if constexpr, and instantiates the nine value classes at the end. A
 * string made by withText keeps its text in the room allocated just behind the object; replace
 * moves it to a heap copy, and the destructor tells the two apart by address. Most number
 * conversions derive from asInt. Text output goes through writeOwnText, into a stack buffer or the
 * thread's next text buffer, under a Formatting. The binary form reads payload and payloadLength.
 */
#include "values/impl_Basic.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <type_traits>

#include "values/BinaryRecord.h"
#include "values/NumberText.h"
#include "values/TextForm.h"

namespace qzutil {

namespace {

template <class T>
constexpr bool kIsString = std::is_same<T, const char*>::value;
template <class T>
constexpr bool kIsMemory = std::is_same<T, char*>::value;
template <class T>
constexpr bool kIsPointer = std::is_same<T, void*>::value || std::is_same<T, const void*>::value;
template <class T>
constexpr bool kIsFloating = std::is_floating_point<T>::value;

// Allocates at least one byte, so a zero length still yields a pointer that delete[] accepts. Only
// `length` bytes are copied and no zero byte is added, so replace passes length + 1 to carry the
// terminator.
char* heapCopyOf(const char* data, size_t length) {
  char* copy = new char[length ? length : 1];
  if (length) std::memcpy(copy, data, length);
  return copy;
}

}  // namespace

template <class T, int code>
impl_Basic<T, code>::impl_Basic(T initial, int length) : impl_Anything(code) {
  if constexpr (kIsMemory<T>) {
    // A negative length fails like an allocation that cannot be satisfied.
    if (length < 0) throw std::bad_alloc();
    // The memory block's size is the count of bytes copied; a length of 0 gives a one-byte
    // allocation with size 0.
    value = heapCopyOf(initial, static_cast<size_t>(length));
    this->size = length;
  } else {
    (void)length;
    value = initial;
  }
}

template <class T, int code>
impl_Basic<T, code>::impl_Basic(TextBehind, const char* text, size_t textLength) noexcept
    : impl_Anything(code) {
  if constexpr (kIsString<T>) {
    // this + 1 is the first byte past the object, where withRoomBehind left textLength + 1 bytes.
    // For "abc", size becomes 4: the text plus its zero byte.
    char* behind = reinterpret_cast<char*>(this + 1);
    copyBytes(behind, text, textLength);
    behind[textLength] = '\0';
    value = behind;
    this->size = static_cast<int32_t>(textLength + 1);
  }
}

template <class T, int code>
impl_Basic<T, code>* impl_Basic<T, code>::withText(const char* text, int length) {
  // With a non-negative length, strnlen stops at the first zero byte within it: withText("ab\0cd",
  // 5) holds "ab" with size 3.
  size_t textLength = length < 0 ? std::strlen(text) : strnlen(text, static_cast<size_t>(length));
  return withRoomBehind<impl_Basic>(textLength + 1, TextBehind{}, text, textLength);
}

template <class T, int code>
impl_Basic<T, code>* impl_Basic<T, code>::withText(std::string_view text) {
  // find gives npos when there is no zero byte, so the minimum is then the whole view. The check
  // keeps textLength + 1 within the int32_t size.
  size_t textLength = std::min(text.size(), text.find('\0'));
  if (textLength >= static_cast<size_t>(INT32_MAX)) {
    throw std::length_error("Anything: text too long for a string value");
  }
  return withRoomBehind<impl_Basic>(textLength + 1, TextBehind{}, text.data(), textLength);
}

template <class T, int code>
impl_Basic<T, code>::~impl_Basic() {
  if constexpr (kIsString<T>) {
    // Text behind the object goes back with the object's own memory through impl_Anything's
    // operator delete; only a heap copy made by replace needs delete[].
    if (value != textBehind()) delete[] value;
  } else if constexpr (kIsMemory<T>) {
    delete[] value;
  }
}

template <class T, int code>
int impl_Basic<T, code>::asInt() const {
  if constexpr (kIsString<T>) {
    return integerOfText(value);
  } else if constexpr (kIsMemory<T> || kIsPointer<T>) {
    // Pointers and memory blocks give the low 32 bits of the address, not anything read from it.
    return low32(value);
  } else if constexpr (kIsFloating<T>) {
    return truncateToInt(value);
  } else {
    return value;
  }
}

template <class T, int code>
char impl_Basic<T, code>::asBool() const {
  if constexpr (kIsString<T> || kIsMemory<T>) {
    return 0;
  } else {
    // Only an integer value of exactly 1 is true: 2 gives 0, while a double 1.9 truncates to 1 and
    // gives 1. Strings and memory blocks are always false.
    return asInt() == 1 ? 1 : 0;
  }
}

template <class T, int code>
short impl_Basic<T, code>::asShort() const {
  // Keeps the low 16 bits of asInt: 40000 becomes -25536, and 65537 becomes 1.
  return static_cast<short>(static_cast<uint16_t>(asInt()));
}

template <class T, int code>
double impl_Basic<T, code>::asDouble() const {
  if constexpr (kIsString<T>) {
    return doubleOfText(value);
  } else if constexpr (kIsFloating<T>) {
    return value;
  } else {
    // Integer, char, pointer and memory values go through asInt, so a pointer's double is its low
    // 32 bits.
    return asInt();
  }
}

template <class T, int code>
float impl_Basic<T, code>::asFloat() const {
  if constexpr (std::is_same<T, float>::value) {
    return value;
  } else if constexpr (kIsString<T> || std::is_same<T, double>::value) {
    return static_cast<float>(asDouble());
  } else {
    return static_cast<float>(asInt());
  }
}

template <class T, int code>
const char* impl_Basic<T, code>::formatText(const char* format) const {
  if constexpr (kIsFloating<T>) {
    // The argument matches printf's promotions: a float is passed as double, and a char or short
    // as int. Strings, memory blocks and pointers pass the pointer itself.
    return formatToTextBuffer(format, static_cast<double>(value));
  } else if constexpr (kIsString<T> || kIsMemory<T> || kIsPointer<T>) {
    return formatToTextBuffer(format, value);
  } else {
    return formatToTextBuffer(format, static_cast<int>(value));
  }
}

template <class T, int code>
std::string_view impl_Basic<T, code>::writeOwnText(char* out) const noexcept {
  char* end = out;
  if constexpr (kIsMemory<T>) {
    end = writeHex32(out, static_cast<unsigned>(asInt()));
    // sizeof " bytes)" also copies the zero byte, which terminates the text; end then advances
    // past the seven visible characters only. A 16-byte block reads as the address's hex, then "
    // (16 bytes)".
    std::memcpy(end, " (", 2);
    end = writeInteger(end + 2, this->size);
    std::memcpy(end, " bytes)", sizeof " bytes)");
    end += sizeof " bytes)" - 1;
  } else if constexpr (kIsPointer<T>) {
    end = writeHex32(out, static_cast<unsigned>(asInt()));
  } else if constexpr (std::is_same<T, float>::value) {
    end = writeFixed(out, static_cast<double>(value), 7);
  } else if constexpr (std::is_same<T, double>::value) {
    end = writeFixed(out, value, 15);
  } else if constexpr (!kIsString<T>) {
    end = writeInteger(out, static_cast<int>(value));
  }
  return {out, static_cast<size_t>(end - out)};
}

template <class T, int code>
const char* impl_Basic<T, code>::asString() const {
  // Made before the branch, so a string's asString counts as one formatting just as a number's
  // does.
  Formatting formatting;  // a string's own text too
  if constexpr (kIsString<T>) {
    return value;
  } else {
    // The returned text stays valid until this thread takes kTextBuffers - 1 more buffers.
    return writeOwnText(nextTextBuffer()).data();
  }
}

template <class T, int code>
void* impl_Basic<T, code>::asVoidPtr() const {
  if constexpr (kIsPointer<T>) {
    return const_cast<void*>(static_cast<const void*>(value));
  } else if constexpr (std::is_same<T, float>::value) {
    return pointerFromInt(asInt());
  } else if constexpr (kIsString<T>) {
    // A string parses its text without the zero byte (size - 1); a memory block parses all of its
    // size bytes. Integer, char and double values give the address of their own stored value.
    return parsePointer(value, value + this->size - 1);
  } else if constexpr (kIsMemory<T>) {
    return parsePointer(value, value + this->size);
  } else {
    return const_cast<T*>(&value);
  }
}

template <class T, int code>
const void* impl_Basic<T, code>::asConstVoidPtr() const {
  if constexpr (std::is_same<T, void*>::value) {
    return value;
  } else if constexpr (std::is_same<T, float>::value || std::is_same<T, double>::value) {
    // Unlike asVoidPtr, a double here also goes through asInt, sign-extended to a pointer, rather
    // than giving its address.
    return pointerFromInt(asInt());
  } else {
    return &value;
  }
}

template <class T, int code>
char* impl_Basic<T, code>::asCharPtr() const {
  if constexpr (kIsMemory<T>) {
    return value;
  } else {
    return reinterpret_cast<char*>(const_cast<T*>(&value));
  }
}

template <class T, int code>
void impl_Basic<T, code>::replace(const Anything& source) {
  const iface_Anything& other = *source.operator->();
  if constexpr (kIsString<T>) {
    const char* text = other.asString();
    size_t length = std::strlen(text);
    // The new text is copied before the old one is freed, so replacing a string with its own
    // handle still reads valid text.
    char* copy = heapCopyOf(text, length + 1);
    if (value != textBehind()) delete[] value;
    value = copy;
    this->size = static_cast<int32_t>(length + 1);
  } else if constexpr (kIsMemory<T>) {
    // A memory block keeps nothing of the source: it becomes empty with size 0.
    delete[] value;
    value = nullptr;
    this->size = 0;
  } else if constexpr (kIsPointer<T>) {
    value = other.asVoidPtr();
  } else if constexpr (std::is_same<T, signed char>::value) {
    // A char takes the source's asBool, so it ends up holding 0 or 1.
    value = other.asBool();
  } else if constexpr (std::is_same<T, short>::value) {
    value = other.asShort();
  } else if constexpr (std::is_same<T, float>::value) {
    value = other.asFloat();
  } else if constexpr (std::is_same<T, double>::value) {
    value = other.asDouble();
  } else {
    value = other.asInt();
  }
}

template <class T, int code>
int impl_Basic<T, code>::append(Anything argument) {
  // On a scalar, append and insertAt overwrite the value with the argument converted to this
  // class's type; the index is ignored.
  replace(argument);
  return 1;
}

template <class T, int code>
void impl_Basic<T, code>::insertAt(int, Anything argument) {
  replace(argument);
}

template <class T, int code>
Anything& impl_Basic<T, code>::byKey(const char*) {
  // Scalars have no elements, so every element access gets the shared invalid element.
  return invalidElement();
}

template <class T, int code>
const Anything& impl_Basic<T, code>::byKey(const char*) const {
  return invalidElement();
}

template <class T, int code>
Anything& impl_Basic<T, code>::byIndex(int) {
  return invalidElement();
}

template <class T, int code>
const Anything& impl_Basic<T, code>::byIndex(int) const {
  return invalidElement();
}

// The text form measures and writes a scalar's text without taking a text buffer from
// the caller's thread, releasing the mutex "Anything" once as asString does.
template <class T, int code>
void impl_Basic<T, code>::asciiSizeIndented(int& count, int) const {
  Formatting formatting;
  if constexpr (kIsString<T>) {
    count += this->size - 1 + 4;
  } else {
    char text[kNumberTextSize];
    // Only the length of the number's text is added; the stack buffer is then discarded.
    count += static_cast<int>(writeOwnText(text).size());
  }
}

template <class T, int code>
void impl_Basic<T, code>::writeText(TextSink& sink, int) const {
  if constexpr (kIsString<T>) {
    sink.quote();
    // The quoted text is the string's size - 1 bytes, leaving out its zero byte.
    sink.text({value, static_cast<size_t>(this->size - 1)});
    sink.quote();
  } else {
    Formatting formatting;
    char text[kNumberTextSize];
    sink.text(writeOwnText(text));
  }
}

template <class T, int code>
const char* impl_Basic<T, code>::payload() const {
  if constexpr (kIsString<T> || kIsMemory<T>) {
    return value;
  } else {
    // A scalar's payload is the bytes of its stored value, sizeof(T) of them, as StoredLength
    // fixes.
    return reinterpret_cast<const char*>(&value);
  }
}

template <class T, int code>
int impl_Basic<T, code>::payloadLength() const {
  // For the string too, the size is the text's length + 1: nothing changes a string's
  // text in place, every change stores a new copy and its size together.
  return this->size;
}

template <class T, int code>
void impl_Basic<T, code>::binarySize(int& count) const {
  std::optional<Formatting> formatting;
  // Only a string takes a Formatting here; other payloads are measured without one.
  if constexpr (kIsString<T>) formatting.emplace();  // measured through its text
  // The sum is made in 64 bits, so a header plus a length near INT32_MAX cannot wrap before
  // addToSize sees it.
  binary::addToSize(count, int64_t{binary::kHeaderSize} + payloadLength());
}

template <class T, int code>
void impl_Basic<T, code>::binaryWrite(char*& position) const {
  if constexpr (kIsString<T> || kIsMemory<T>) {
    binary::writeRecord(position, code, payload(), payloadLength());
  } else {
    // A scalar's size is its width.
    binary::writeScalarRecord(position, code, value);
  }
}

template <class T, int code>
void impl_Basic<T, code>::binaryPrint(std::ostream& out) const {
  binary::printRecord(out, code, payload(), payloadLength());
}

template <class T, int code>
Anything impl_Basic<T, code>::deepCopy() const {
  if constexpr (kIsString<T>) {
    return Anything(value);
  } else if constexpr (kIsMemory<T>) {
    return Anything(value, this->size);
  } else if constexpr (kIsPointer<T>) {
    // The binary form does not keep constness: a copy is always a mutable pointer.
    return Anything(const_cast<void*>(static_cast<const void*>(value)));
  } else if constexpr (std::is_same<T, signed char>::value) {
    return Anything(static_cast<char>(value));  // a signed char would promote to int
  } else {
    return Anything(value);
  }
}

// The member definitions live only in this file, so each value class is instantiated here; both
// pointer classes share the code ANY_VOIDPTR.
template class impl_Basic<signed char, Anything::ANY_CHAR>;
template class impl_Basic<int, Anything::ANY_INT>;
template class impl_Basic<short, Anything::ANY_SHORT>;
template class impl_Basic<float, Anything::ANY_FLOAT>;
template class impl_Basic<double, Anything::ANY_DOUBLE>;
template class impl_Basic<const char*, Anything::ANY_STRING>;
template class impl_Basic<void*, Anything::ANY_VOIDPTR>;
template class impl_Basic<const void*, Anything::ANY_VOIDPTR>;
template class impl_Basic<char*, Anything::ANY_MEMORY>;

}  // namespace qzutil
