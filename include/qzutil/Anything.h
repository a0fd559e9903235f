// Dynamic values: `Anything` is a reference-counted handle to a value whose type is
// chosen at run time (null, char, short, int, float, double, string, pointer, memory
// block, sequence, case-insensitive map with comments).
//
// Thread safety, as for std::shared_ptr: hold counts are atomic, so any number of
// threads may copy, assign, move and destroy handles to one value, and compare, print,
// encode, clone, walk (qzutil/Iteration.h) and read it (find, get, contains, the type
// checks and conversions, element access that finds its element), all at once, as long
// as no thread changes that value meanwhile. Changing a value needs the caller's own
// synchronisation against every other use of it: storing through an element reference
// or find, subscripts that create an element or turn a handle into a container, append,
// insertAt, removeKey, removeAt, setComment, and getComment of a missing key. So does
// assigning to one handle object that another thread uses (as with one shared_ptr
// object). invalidAnything may be handed out and copied on every thread at once. Text
// conversions format into buffers of the calling thread (see operator const char*). A
// map remembers per thread where access by position (byIndex, keyAt, removeAt) last
// stopped, so that walking it by increasing or decreasing position costs one step per
// entry; qzutil/Iteration.h walks containers by range.
//
// The named mutex "Anything": the library opens a system-wide mutex of that name when it
// is loaded and never waits on it. formatText, asString of a number, pointer or memory
// block, asString and binarySize of a string, == (once for each pair of strings it
// compares, wherever they lie) and the text form (once for each number, pointer and
// memory block it shows and, measured or written into a buffer, once for the first and
// the last line of each container) end with one release of it, also when they end by an
// exception, and so does unloading the library. A thread that owns the
// mutex through a handle of its own, opened by that name, gives up one level of
// ownership at each such release; for any other thread a release does nothing. Programs
// that do not open the mutex themselves need not care. Releasing asks the system on
// Windows, so one operation that releases many times (==, the text form, the binary
// form) stops asking once a release has found the thread without ownership: the thread
// cannot take the mutex before the operation returns. It asks again after writing to a
// stream whose buffer, locale or tied stream may run code of the caller's.
//
// Limits: containers may nest without limit, and destroying a value, however deep,
// needs constant stack space. The operations that walk a tree (text form, binary form,
// equality, clone) throw std::length_error beyond Anything::kMaxDepth (512) nested
// containers, and the decoders turn deeper records into the null value (decodeBounded
// rejects them); either way the stack never overflows. Map keys and comments longer
// than 126 characters cannot be written in the binary form: binarySize, binaryWrite
// and binaryPrint throw std::length_error for them.
//
// A value must not contain itself. If it does, every walk of it reaches the depth
// limit and throws std::length_error, and since it holds a reference to itself it is
// never freed: remove the element that closes the cycle before dropping the last
// handle.
//
// Allocation failure: the only exception an allocation failure raises is
// std::bad_alloc. Constructing a value, append, insertAt, the subscript operators,
// setComment, the decoders and clone either succeed or throw it, leaving the values
// they were given as they were (the memory decoder's cursor included) and nothing
// allocated behind. A stream decoder that throws may have read part of the stream.
#ifndef QZUTIL_ANYTHING_H_
#define QZUTIL_ANYTHING_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "qzutil/export.h"

class Anything;

// Intrusive reference count, atomic as std::shared_ptr's is. `destroy` runs exactly once,
// when the last hold is dropped.
class QZUTIL_API RefCount {
 public:
  void takeHold() noexcept {
    // An object nobody holds yet is known to this thread alone: its first hold needs no
    // atomic write. Any further hold is taken through one that keeps the object alive,
    // so nothing needs ordering: a relaxed increment.
    if (count.load(std::memory_order_relaxed) == 0) {
      count.store(1, std::memory_order_relaxed);
    } else {
      count.fetch_add(1, std::memory_order_relaxed);
    }
  }
  void dropHold() noexcept {
    // The only hold left is the caller's: no other thread can take one (that would mean
    // copying the caller's own handle while it goes away), so no atomic write. Acquire,
    // as the decrement's acq_rel: what other threads did with the object before they
    // dropped their holds happens before it is destroyed.
    if (count.load(std::memory_order_acquire) == 1 ||
        count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      destroy();
    }
  }
  int32_t holdCount() const noexcept { return count.load(std::memory_order_relaxed); }
  // The tag that the object's class gave it, 0 if none: kept beside the count, in room
  // that the count's alignment leaves, so that code knowing the classes tells them apart
  // without a virtual call. Value objects keep their type code here.
  uint8_t classTag() const noexcept { return tag; }

  virtual void destroy() noexcept;
  virtual ~RefCount();

 protected:
  RefCount() noexcept = default;
  RefCount(const RefCount& other) noexcept : tag(other.tag) {}
  RefCount& operator=(const RefCount&) noexcept { return *this; }
  void setClassTag(uint8_t value) noexcept { tag = value; }

 private:
  std::atomic<int32_t> count{0};
  uint8_t tag = 0;
};

// The operations every value object implements. Per-type behaviour lives with the
// value classes; defaults come from impl_Anything.
class QZUTIL_API iface_Anything {
 public:
  virtual int getType() const = 0;
  virtual bool isNull() const = 0;
  virtual bool isNotNull() const = 0;
  virtual char asBool() const = 0;
  virtual int asInt() const = 0;
  virtual short asShort() const = 0;
  virtual float asFloat() const = 0;
  virtual double asDouble() const = 0;
  // Formats the value with a printf format into the calling thread's next text buffer
  // (cut at 8191 characters) and returns the buffer. This is the C library's printf: a
  // floating-point conversion in it follows the target's C library and the process's
  // locale, unlike asString.
  virtual const char* formatText(const char* format) const = 0;
  virtual const char* asString() const = 0;
  virtual void* asVoidPtr() const = 0;
  virtual const void* asConstVoidPtr() const = 0;
  virtual char* asCharPtr() const = 0;
  virtual int getSize() const = 0;
  virtual int append(Anything value) = 0;
  virtual void insertAt(int index, Anything value) = 0;
  virtual Anything& byKey(const char* key) = 0;
  virtual const Anything& byKey(const char* key) const = 0;
  virtual Anything& byIndex(int index) = 0;
  virtual const Anything& byIndex(int index) const = 0;
  virtual void removeKey(const char* key) = 0;
  virtual void removeAt(int index) = 0;
  virtual const char* keyAt(int index) const = 0;
  virtual void setComment(const char* key, const char* text) = 0;
  virtual const char* getComment(const char* key) = 0;
  // Text form: indented, line-oriented text for people to read (output only).
  virtual void asciiSize(int& count) const = 0;
  virtual void asciiWrite(char*& position) const = 0;
  virtual void asciiPrint(std::ostream& out) const = 0;
  virtual void asciiSizeIndented(int& count, int indent) const = 0;
  virtual void asciiWriteIndented(char*& position, int indent) const = 0;
  virtual void asciiPrintIndented(std::ostream& out, int indent) const = 0;
  // Binary form: records of type code, length and payload.
  virtual void binarySize(int& count) const = 0;
  virtual void binaryWrite(char*& position) const = 0;
  virtual void binaryPrint(std::ostream& out) const = 0;
  // An independent deep copy.
  virtual Anything clone() const = 0;
  virtual bool equals(const Anything& other) const = 0;

 protected:
  iface_Anything() = default;
  iface_Anything(const iface_Anything&) = default;
  iface_Anything& operator=(const iface_Anything&) = default;
  ~iface_Anything() = default;
};

// A value object that can be held by handles.
class QZUTIL_API refc_Anything : public iface_Anything, public virtual RefCount {
 public:
  // The null value that an empty handle's operator-> stands in for. Immutable.
  static refc_Anything* sharedNull() noexcept;
};

// Handle holding one reference on a T, shared with every copy.
template <class T>
class RefPtr {
 public:
  RefPtr() noexcept : ptr(nullptr) {}
  explicit RefPtr(T* object) noexcept : ptr(object) {
    if (ptr) ptr->takeHold();
  }
  RefPtr(const RefPtr& other) noexcept : ptr(other.ptr) {
    if (ptr) ptr->takeHold();
  }
  RefPtr(RefPtr&& other) noexcept : ptr(other.ptr) { other.ptr = nullptr; }
  virtual ~RefPtr() {
    if (ptr) ptr->dropHold();
  }

  RefPtr& operator=(const RefPtr& other) noexcept {
    // The new hold is taken before the old one is dropped: the source may live inside
    // the object that the old hold keeps alive (an element assigned to its container).
    T* old = ptr;
    if (other.ptr) other.ptr->takeHold();
    ptr = other.ptr;
    if (old) old->dropHold();
    return *this;
  }
  RefPtr& operator=(RefPtr&& other) noexcept {
    if (this != &other) {
      T* old = ptr;
      ptr = other.ptr;
      other.ptr = nullptr;
      if (old) old->dropHold();
    }
    return *this;
  }

  // The held object, or null when the handle holds nothing.
  T* get() const noexcept { return ptr; }
  // Never null: a handle that holds nothing behaves as the null value.
  T* operator->() const noexcept { return ptr ? ptr : static_cast<T*>(T::sharedNull()); }

 protected:
  // Mutable: the const subscript operators of Anything turn the handle into a container.
  mutable T* ptr;
};

namespace qzutil {
// Whether a subscript argument of type Key is a text: a char array, char*, std::string
// and whatever else std::string_view is made from, but never the null pointer.
template <class Key>
constexpr bool kIsText =
    std::is_convertible_v<const Key&, std::string_view> && !std::is_null_pointer_v<Key>;
}  // namespace qzutil

class QZUTIL_API Anything : public RefPtr<refc_Anything> {
 public:
  static const int ANY_NULL = 1;
  static const int ANY_CHAR = 2;
  static const int ANY_INT = 3;
  static const int ANY_SHORT = 4;
  static const int ANY_FLOAT = 5;
  static const int ANY_DOUBLE = 6;
  static const int ANY_STRING = 7;
  static const int ANY_VOIDPTR = 8;
  static const int ANY_MEMORY = 9;
  static const int ANY_SEQUENCE = 100;
  static const int ANY_MAP = 101;

  // Containers nested deeper than this cannot be encoded, printed, compared or cloned
  // (std::length_error), and the decoders give the null value for them.
  static const int kMaxDepth = 512;

  Anything();
  // Shares `value` (takes a hold); a null pointer makes a handle without a value.
  explicit Anything(refc_Anything* value);
  Anything(char value);
  Anything(bool value);
  Anything(int value);
  Anything(short value);
  Anything(float value);
  Anything(double value);
  // A copy of the text; a null pointer makes the empty string.
  Anything(const char* text);
  // A copy of the text up to its first zero byte, if it has one.
  Anything(std::string_view text);
  Anything(const std::string& text);
  Anything(const void* pointer);
  Anything(void* pointer);
  // A copy of `length` bytes at `data`. Throws std::invalid_argument for null data
  // with a positive length and std::bad_alloc for a negative length.
  Anything(char* data, int length);
  // Decodes one binary record from a stream (text input is refused on std::cerr).
  // A decode that starts at position 0 takes the stream for a single record: it gives
  // the null value, leaving the stream good just after the record's header, unless the
  // stream holds exactly that one record. To read a stream of several records, start
  // past position 0 or decode them from memory one after another (decodeBounded).
  // Besides std::bad_alloc (also for a negative string or block length) it throws
  // std::length_error for a sequence count of -32 or less, as AnySequence(int) does.
  Anything(std::istream& in, bool binary);
  // Decodes one binary record at *cursor, trusting it to be complete, and advances
  // the cursor past it; throws as the stream decoder does, leaving the cursor. For
  // bytes from outside use decodeBounded.
  Anything(char** cursor, bool binary);

  // Outcome of decodeBounded.
  struct DecodeStatus {
    bool ok;
    size_t used;         // bytes of the record (0 on failure)
    size_t errorOffset;  // offset of the first fault from the start (on failure)
    const char* reason;  // a short static text (on failure); null on success
  };
  // Decodes the record at the start of [data, data + size), bytes that may come from
  // anywhere: it never reads outside that range, checks every length and count against
  // the bytes that remain before it allocates, accepts exactly what the writers produce
  // and rejects anything else. Bytes after the record are left for the caller. On
  // failure `value` is the null value.
  static DecodeStatus decodeBounded(const char* data, size_t size, Anything& value);

  Anything(const Anything&) = default;
  Anything(Anything&&) noexcept = default;
  Anything& operator=(const Anything&) = default;
  Anything& operator=(Anything&&) noexcept = default;
  ~Anything() override = default;

  // The plain conversions never fail (toInt and its siblings say when a value does not
  // convert). Texts and numbers convert by the library's own rules, the same on every
  // target and in every locale: a string converts to int and short as its leading
  // decimal integer after white space (0 without one; clamped to the int range), to
  // double and float as its leading number after white space, which may be decimal
  // ("-2.5e3"), hexadecimal ("0x1A", "0x1.8p1"), "inf", "infinity" or "nan" in any case
  // (0 without one; an infinity beyond a double's range).
  operator char() const;  // the truth test asBool: 1 or 0
  operator int() const;
  operator short() const;
  operator float() const;
  operator double() const;
  // The text of the value: a string's own text (valid while the string lives unchanged),
  // "Null", "{AnySequence}", "{AnyMap}", or the number written into a buffer of the
  // calling thread: "%d" of an integer, a float with 7 and a double with 15 decimals
  // ("2.500000000000000", "inf", "-inf", and "nan" for every NaN), "0x" and 8 hexadecimal
  // digits for a pointer. Such a text stays valid while the same thread makes up to 7
  // more (by this conversion, asString or formatText), so that a few may be used at once:
  // printf("%s %s", (const char*)a, (const char*)b). Other threads never touch it.
  operator const char*() const;
  operator void*();
  operator const void*() const;
  operator char*() const;

  // Turns this handle into a sequence (or map) first when it holds something else; a
  // key missing from a map is added with a null element, through a const handle too.
  // To read without changing anything, use find, get and contains below.
  Anything& operator[](int index);
  const Anything& operator[](int index) const;
  Anything& operator[](const char* key);
  const Anything& operator[](const char* key) const;
  // A key is the text up to its first zero byte, if it has one.
  Anything& operator[](std::string_view key);
  const Anything& operator[](std::string_view key) const;
  // Every other integer type and every other text (a char array, char*, std::string)
  // subscripts as int and std::string_view do, taken as it is: converted, it would meet
  // the built-in subscript of the handle's conversion to char* and be ambiguous. An
  // index outside int's range is no position, as a negative one.
  template <class Index, class = std::enable_if_t<std::is_integral_v<Index>>>
  Anything& operator[](Index index) {
    return (*this)[asPosition(index)];
  }
  template <class Index, class = std::enable_if_t<std::is_integral_v<Index>>>
  const Anything& operator[](Index index) const {
    return (*this)[asPosition(index)];
  }
  template <class Key, class = std::enable_if_t<qzutil::kIsText<Key>>>
  Anything& operator[](const Key& key) {
    return (*this)[std::string_view(key)];
  }
  template <class Key, class = std::enable_if_t<qzutil::kIsText<Key>>>
  const Anything& operator[](const Key& key) const {
    return (*this)[std::string_view(key)];
  }

  // ---- Reading without changing anything ----------------------------------------
  // None of these inserts, converts or changes the value, and none hands out
  // invalidAnything.

  // What the value is. A handle without a value is null. Numbers are char, short, int,
  // float and double values (a bool is stored as the char 0 or 1).
  bool isNull() const;
  bool isMap() const;
  bool isSequence() const;
  bool isString() const;
  bool isNumber() const;

  // The element under a key of a map (keys compare without regard to ASCII case), or at
  // a position of a sequence; null when this is no map (or no sequence) or has no such
  // element. The pointer stays valid as long as an element reference would (Iteration.h:
  // a sequence's elements until its array changes, a map's until its entry is removed).
  // A key given as a char pointer must not be null.
  const Anything* find(std::string_view key) const;
  Anything* find(std::string_view key);
  const Anything* find(int index) const;
  Anything* find(int index);
  bool contains(std::string_view key) const;
  bool contains(int index) const;
  // A handle to that element, or `fallback` when there is none; without a fallback, a
  // handle to the null value (made without allocating). (get() without arguments is the
  // held value object, as for every handle.)
  using RefPtr::get;
  Anything get(std::string_view key) const;
  Anything get(std::string_view key, const Anything& fallback) const;
  Anything get(int index) const;
  Anything get(int index, const Anything& fallback) const;

  // Checked conversions: the number, or nothing when the value does not hold one that
  // the type can take exactly. Numbers convert to an integer type when they are whole and
  // within its range (3.0 to 3, never 3.5 or 3e10 to int) and to a floating-point type
  // when they are within its range (rounded to the nearest float; NaN and the infinities
  // stay what they are). A string converts when its whole text, without white space, is
  // a number as the plain conversions read it: a decimal integer for the integer types
  // ("42", "-7", never "42 apples", "4.2e1" or "abc"), any number for the
  // floating-point types ("2.5", "1e-3", "0x1A", "inf", "nan"). Null, pointers, memory
  // blocks, sequences and maps convert to nothing. toChar gives the number as a char
  // (-128 to 127), unlike the truth test operator char.
  std::optional<char> toChar() const;
  std::optional<short> toShort() const;
  std::optional<int> toInt() const;
  std::optional<float> toFloat() const;
  std::optional<double> toDouble() const;
  // An owned copy of the text that the conversion to const char* gives (the string
  // itself, a number's text, "Null", "{AnyMap}" ...), made as that conversion makes it
  // (a number's text takes one of the thread's text buffers on the way).
  std::string toString() const;

 private:
  // `index` as a position of a sequence: -1 (no position) outside int's range.
  template <class Index>
  static int asPosition(Index index) noexcept {
    constexpr int kLeast = std::numeric_limits<int>::min(), kMost = std::numeric_limits<int>::max();
    if constexpr (std::is_signed_v<Index>) {
      auto wide = static_cast<std::intmax_t>(index);
      return wide >= kLeast && wide <= kMost ? static_cast<int>(wide) : -1;
    } else {
      auto wide = static_cast<std::uintmax_t>(index);
      return wide <= static_cast<std::uintmax_t>(kMost) ? static_cast<int>(wide) : -1;
    }
  }

  // The element at `position` (an index or a key) of the container of `type` that this
  // handle holds. A handle that holds anything else gets a new empty container of that
  // type, but only once the access has succeeded: an access that throws (its
  // allocation failed) leaves the handle as it was.
  template <int type, class Position>
  Anything& subscript(Position position) const;
};

class QZUTIL_API AnySequence : public Anything {
 public:
  AnySequence();
  // Reserves room for (expected / 16 + 1) * 16 elements.
  explicit AnySequence(int expected);
};

class QZUTIL_API AnyMap : public Anything {
 public:
  AnyMap();
  // A map that expects `expected` entries: room for that many (up to
  // kMostReservedEntries) comes with the map in one allocation, so that filling it and
  // dropping it take fewer allocations. The map behaves exactly as AnyMap() otherwise.
  explicit AnyMap(int expected);
  static constexpr int kMostReservedEntries = 4096;
};

QZUTIL_API bool operator==(const Anything& a, const Anything& b);
QZUTIL_API bool operator!=(const Anything& a, const Anything& b);
QZUTIL_API std::ostream& operator<<(std::ostream& out, const Anything& value);

// The reference that element access returns where there is no element to refer to (byKey
// and byIndex of a scalar or the null value; a negative index or a key that names no
// element of a sequence; a position past a map's last entry): always this object, so
// that element access returns a reference without throwing or allocating, and a caller
// tells a miss by the address (&element == &invalidAnything). It holds the string
// "This is THE invalid Anything()!". Whatever a caller assigns to it or changes through
// it, the next failed access hands it out holding that string again; its value is never
// destroyed.
extern QZUTIL_API Anything invalidAnything;

#endif  // QZUTIL_ANYTHING_H_
