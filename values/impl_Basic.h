// Scalar, string, pointer and memory-block values: one template, instantiated for
// each payload type. The string (const char*, 7) owns a copy of its text with its
// zero byte, made in the same allocation as the object, just behind it (a text that
// replaces it later gets an allocation of its own); the memory block (char*, 9) owns a
// copy of its bytes.
#ifndef QZUTIL_VALUES_IMPL_BASIC_H_
#define QZUTIL_VALUES_IMPL_BASIC_H_

#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "bytes/ShortBytes.h"
#include "values/impl_Anything.h"

namespace qzutil {

// The length in bytes that a string (with its zero byte) or a memory block stores; a
// fixed-width value has its width, and no room taken for it.
template <class T, bool kStored = std::is_same<T, const char*>::value ||
                                  std::is_same<T, char*>::value>
struct StoredLength {
  int32_t size = 0;
};
template <class T>
struct StoredLength<T, false> {
  static constexpr int32_t size = sizeof(T);
};

template <class T, int code>
class impl_Basic : public impl_Anything, private StoredLength<T> {
 public:
  // Scalars and pointers store `value`. The memory block copies `length` bytes at
  // `value`. Strings are made by withText.
  explicit impl_Basic(T value, int length = -1);
  ~impl_Basic() override;

  // A string value holding the text, or with a length of 0 or more, the text within the
  // first `length` bytes (it need not end in a zero byte there).
  static impl_Basic* withText(const char* text, int length = -1);
  // A string value holding the text up to its first zero byte, if it has one;
  // std::length_error for a text that a string value cannot hold (2 GiB or more).
  static impl_Basic* withText(std::string_view text);

  // A string's own text and its length (without the zero byte behind it).
  std::string_view ownText() const noexcept {
    if constexpr (std::is_same<T, const char*>::value) {
      return std::string_view(value, static_cast<size_t>(this->size - 1));
    } else {
      return std::string_view();
    }
  }

  int getType() const override { return code; }
  char asBool() const override;
  int asInt() const override;
  short asShort() const override;
  float asFloat() const override;
  double asDouble() const override;
  const char* formatText(const char* format) const override;
  const char* asString() const override;
  void* asVoidPtr() const override;
  const void* asConstVoidPtr() const override;
  char* asCharPtr() const override;
  int getSize() const override { return this->size; }
  int append(Anything value) override;
  void insertAt(int index, Anything value) override;
  Anything& byKey(const char* key) override;
  const Anything& byKey(const char* key) const override;
  Anything& byIndex(int index) override;
  const Anything& byIndex(int index) const override;
  void asciiSizeIndented(int& count, int indent) const override;
  void binarySize(int& count) const override;
  void binaryWrite(char*& position) const override;
  void binaryPrint(std::ostream& out) const override;
  void writeText(TextSink& sink, int indent) const override;
  Anything deepCopy() const override;

  // Equality with a value of this class's type code (for the pointer code, of either
  // pointer class), as values/Equality.h decides it once the codes agree.
  bool equalsSameType(const impl_Anything& other) const noexcept;

 protected:
  // A string whose text is copied behind the object, into memory allocated for it.
  struct TextBehind {};
  impl_Basic(TextBehind, const char* text, size_t textLength) noexcept;

 private:
  template <class Value, class... Arguments>
  friend Value* withRoomBehind(size_t room, Arguments&&... arguments);
  const char* textBehind() const noexcept { return reinterpret_cast<const char*>(this + 1); }

  // Writes the text that asString gives a value other than a string at `out` (room for
  // kNumberTextSize characters), zero-terminated, and returns it; touches neither the
  // text buffers nor the mutex "Anything".
  std::string_view writeOwnText(char* out) const noexcept;

  void replace(const Anything& source);
  // The bytes of the binary payload and their count.
  const char* payload() const;
  int payloadLength() const;

  T value;
};

template <class T, int code>
inline bool impl_Basic<T, code>::equalsSameType(const impl_Anything& other) const noexcept {
  if constexpr (std::is_same<T, void*>::value || std::is_same<T, const void*>::value) {
    return value == other.asVoidPtr();
  } else {
    // Otherwise one class has the type code, and the other's conversion to the type is
    // its value.
    const impl_Basic& same = static_cast<const impl_Basic&>(other);
    if constexpr (std::is_same<T, const char*>::value) {
      // A string holds no zero byte before its end: equal sizes and bytes are equal
      // texts. (The caller makes the formatting that reading their text is.)
      return this->size == same.size &&
             sameBytes(value, same.value, static_cast<size_t>(this->size));
    } else if constexpr (std::is_same<T, char*>::value) {
      return this->size == same.size &&
             sameBytes(value, same.value, static_cast<size_t>(this->size));
    } else {
      return value == same.value;
    }
  }
}

// A char value holds its byte signed, whatever the compiler's char is (signed on x86-64
// and Windows, unsigned on ARM64), so that its number, text and equality are the same on
// every processor the binary form travels between.
using impl_Char = impl_Basic<signed char, Anything::ANY_CHAR>;
using impl_Int = impl_Basic<int, Anything::ANY_INT>;
using impl_Short = impl_Basic<short, Anything::ANY_SHORT>;
using impl_Float = impl_Basic<float, Anything::ANY_FLOAT>;
using impl_Double = impl_Basic<double, Anything::ANY_DOUBLE>;
using impl_String = impl_Basic<const char*, Anything::ANY_STRING>;
using impl_VoidPtr = impl_Basic<void*, Anything::ANY_VOIDPTR>;
using impl_ConstVoidPtr = impl_Basic<const void*, Anything::ANY_VOIDPTR>;
using impl_Memory = impl_Basic<char*, Anything::ANY_MEMORY>;

}  // namespace qzutil

#endif  // QZUTIL_VALUES_IMPL_BASIC_H_
