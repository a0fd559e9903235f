// Internal base of every value class: the defaults of the value interface, the
// per-thread text buffers, and the helpers shared by the value classes.
#ifndef QZUTIL_VALUES_IMPL_ANYTHING_H_
#define QZUTIL_VALUES_IMPL_ANYTHING_H_

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <new>
#include <utility>

#include "memory/SmallObjects.h"
#include "platform/platform.h"
#include "qzutil/Anything.h"

namespace qzutil {

class impl_Anything;

// Each thread formats into a ring of kTextBuffers buffers of its own, so that a text
// stays valid while the same thread makes kTextBuffers - 1 more (and whatever other
// threads do).
constexpr int kTextBufferSize = 8192;
constexpr int kTextBuffers = 8;

// The one empty text that every operation hands out when it has no text to return.
extern const char kEmptyText[];

// The calling thread's next text buffer, of kTextBufferSize bytes.
char* nextTextBuffer() noexcept;

// Formats with the C library's vsnprintf into the calling thread's next text buffer (cut
// to fit, always zero-terminated), as one Formatting, and returns the buffer.
const char* formatToTextBuffer(const char* format, ...);

// What element access returns when there is no element: invalidAnything, holding the
// invalid value again if a caller replaced it through an earlier reference.
Anything& invalidElement() noexcept;

// What the walks of a thread share, in one word of its own: the containers entered
// (NestingGuard) in its low 16 bits, the formatting runs open (FormattingRun) in the
// next 16, and in bit 32 whether the outermost run learned that the thread does not own
// the mutex "Anything" since its caller's code last ran.
namespace walk {
// Made at its first use, so that values made by static initialisers of other code
// linked with the library find it, in whatever order those run.
inline platform::ThreadWord& state() noexcept {
  static platform::ThreadWord word;
  return word;
}
constexpr std::uintptr_t kOneNesting = 1;
constexpr std::uintptr_t kNestingMask = 0xFFFF;
constexpr std::uintptr_t kOneRun = std::uintptr_t{1} << 16;
constexpr std::uintptr_t kRunMask = std::uintptr_t{0xFFFF} << 16;
constexpr std::uintptr_t kMutexNotOwned = std::uintptr_t{1} << 32;
// The word with one more run open: the first forgets what an earlier one learned.
constexpr std::uintptr_t withRunOpened(std::uintptr_t word) noexcept {
  return ((word & kRunMask) == 0 ? word & ~kMutexNotOwned : word) + kOneRun;
}
// Whether a run is open that learned that the thread does not own the mutex.
inline bool mutexKnownNotOwned() noexcept {
  std::uintptr_t word = state().get();
  return (word & kRunMask) != 0 && (word & kMutexNotOwned) != 0;
}
}  // namespace walk

// One formatting of a value's text, for as long as it lives: however the formatting
// ends, by an exception too, it gives up one level of the mutex "Anything" (for a thread
// that owns it; for any other, nothing changes), and it never waits on it. Every
// formatting holds one; nothing else releases the mutex but the unloading of the
// library. Inline, since == and the binary form make one per string: within a run that
// has learned the answer, a formatting costs the read of the thread's word.
class Formatting {
 public:
  Formatting() noexcept = default;
  ~Formatting() {
    if (!walk::mutexKnownNotOwned()) giveUpOneLevel();
  }
  Formatting(const Formatting&) = delete;
  Formatting& operator=(const Formatting&) = delete;

 private:
  static void giveUpOneLevel() noexcept;
};

// One operation that makes many formattings before it returns to its caller (==, the
// text form, the binary form, walking a tree). A thread comes to own the mutex
// "Anything" only by waiting on it, which the operation never does: once one of its
// formattings finds that the thread does not own the mutex, the later ones need not ask
// again, unless code of the caller's ran in between (a stream's, told by
// callerCodeMayHaveRun). Asking is a system call on Windows, one per string compared or
// number written. Runs nest: the outermost one of the thread counts.
class FormattingRun {
 public:
  FormattingRun() noexcept : state(walk::state()) {
    state.set(walk::withRunOpened(state.get()));
  }
  ~FormattingRun() { state.set(state.get() - walk::kOneRun); }
  FormattingRun(const FormattingRun&) = delete;
  FormattingRun& operator=(const FormattingRun&) = delete;

  static void callerCodeMayHaveRun() noexcept {
    platform::ThreadWord& state = walk::state();
    state.set(state.get() & ~walk::kMutexNotOwned);
  }
  // Whether writing to `out` may run code of the caller's: it does not when the stream
  // writes through the standard library's own string or file buffer, under the classic
  // locale, and flushes no other stream first.
  static bool mayRunCallerCode(const std::ostream& out);

 private:
  platform::ThreadWord& state;
};

// Conversions shared by several value classes.
int truncateToInt(double value) noexcept;            // NaN or out of range: INT_MIN
int low32(const void* pointer) noexcept;             // low 32 bits as a signed int
void* pointerFromInt(int value) noexcept;            // sign-extended to pointer width
// Parses [text, end) as strtoul with base 0 does, clamped to 32 bits, and returns the
// result sign-extended to a pointer. Never reads at or past `end`.
void* parsePointer(const char* text, const char* end) noexcept;

// The shared null handle: compared against, never changed.
const Anything& nullHandle() noexcept;

// Counts the containers that a recursive walk (text form, binary form, equality, deep
// copy) has entered on this thread, and throws std::length_error past kMaxDepth, so
// that a value nested too deeply, or one that contains itself, cannot overflow the
// stack. Each walk is also one formatting run.
class NestingGuard {
 public:
  // Inline: every container of every walk takes one.
  NestingGuard() : state(walk::state()) {
    std::uintptr_t word = state.get();
    deeper(static_cast<int>(word & walk::kNestingMask));
    state.set(walk::withRunOpened(word) + walk::kOneNesting);
  }
  ~NestingGuard() { state.set(state.get() - walk::kOneRun - walk::kOneNesting); }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;

  // For a walk that passes its depth down its calls instead of counting on the thread
  // (equality, whose containers are many and small): the depth at which it starts, and
  // the depth one container further in.
  static int current() noexcept {
    return static_cast<int>(walk::state().get() & walk::kNestingMask);
  }
  static int deeper(int depth) {
    if (depth >= Anything::kMaxDepth) throwTooDeep();
    return depth + 1;
  }

 private:
  [[noreturn]] static void throwTooDeep();

  platform::ThreadWord& state;
};

class TextSink;

// Constructs a Value in one allocation with `room` more bytes just behind it (for a
// string's text, a container's first elements); the memory goes back if the constructor
// throws. Value objects are freed by impl_Anything's operator delete.
template <class Value, class... Arguments>
Value* withRoomBehind(size_t room, Arguments&&... arguments) {
  void* memory = Value::operator new(sizeof(Value) + room);
  try {
    return ::new (memory) Value(std::forward<Arguments>(arguments)...);
  } catch (...) {
    Value::operator delete(memory);
    throw;
  }
}

// A container's allocator: memory from a room of the container's own where the room has
// it (Room::take gives room for `count` objects of `size` bytes, or null; Room::give
// takes back what it gave and returns false for anything else), from the pages
// otherwise.
template <class T, class Room>
class RoomAllocator {
 public:
  using value_type = T;
  explicit RoomAllocator(Room* room) noexcept : room(room) {}
  template <class U>
  RoomAllocator(const RoomAllocator<U, Room>& other) noexcept : room(other.room) {}
  T* allocate(size_t count) {
    static_assert(alignof(T) <= alignof(void*), "rooms are aligned for pointers");
    if (void* memory = room->take(count, sizeof(T))) return static_cast<T*>(memory);
    return SmallObjectAllocator<T>().allocate(count);
  }
  void deallocate(T* memory, size_t count) noexcept {
    if (!room->give(memory)) SmallObjectAllocator<T>().deallocate(memory, count);
  }
  bool operator==(const RoomAllocator& other) const noexcept { return room == other.room; }
  bool operator!=(const RoomAllocator& other) const noexcept { return room != other.room; }

  Room* room;
};

class impl_Anything : public refc_Anything {
 public:
  // Value objects, with whatever room is allocated behind them (withRoomBehind), come
  // from the small-object pages when they fit, so that a tree's objects lie together and
  // take no more than their size; larger ones from the heap. The unsized delete: the
  // pages know each object's size, and the heap its blocks'.
  static void* operator new(size_t size) {
    return size <= kLargestSmallObject ? allocateSmallObject(size) : ::operator new(size);
  }
  static void operator delete(void* object) noexcept {
    if (!freeSmallObject(object)) ::operator delete(object);
  }

  // Equality by the rules of the two values' classes (values/Equality.h), which read
  // each other's type code where the loops over containers read it: in the tag.
  bool equals(const Anything& other) const final;

  bool isNull() const override { return false; }
  bool isNotNull() const override { return !isNull(); }
  char asBool() const override { return 0; }
  void removeKey(const char*) override {}
  void removeAt(int) override {}
  const char* keyAt(int) const override { return kEmptyText; }
  void setComment(const char*, const char*) override {}
  const char* getComment(const char*) override { return kEmptyText; }
  void asciiSize(int& count) const override;
  void asciiWrite(char*& position) const override;
  void asciiPrint(std::ostream& out) const override;
  void asciiWriteIndented(char*& position, int indent) const override;
  void asciiPrintIndented(std::ostream& out, int indent) const override;
  Anything clone() const override;

  // Writes the text form of this value at `indent` into a sink; the buffer and stream
  // variants of the text form share it.
  virtual void writeText(TextSink& sink, int indent) const = 0;
  // A deep copy made directly from the tree, equal to what encoding and decoding give.
  virtual Anything deepCopy() const = 0;

  // The type code, read without a virtual call: every value class tags its objects
  // with the code that getType gives.
  int typeCode() const noexcept { return classTag(); }

 protected:
  explicit impl_Anything(int typeCode) noexcept { setClassTag(static_cast<uint8_t>(typeCode)); }
};

static_assert(sizeof(RefCount) == 2 * sizeof(void*),
              "the class tag lies in room that the count leaves: no value object grows");

// The value object behind a handle, as the library's own value classes see it.
inline const impl_Anything& valueOf(const Anything& handle) noexcept {
  return *static_cast<const impl_Anything*>(handle.operator->());
}

// A value without a number, pointer or bytes of its own, null and the containers: its
// numbers are zero and its pointers null.
class impl_WithoutScalar : public impl_Anything {
 public:
  using impl_Anything::impl_Anything;
  int asInt() const override { return 0; }
  short asShort() const override { return 0; }
  float asFloat() const override { return 0.0f; }
  double asDouble() const override { return 0.0; }
  void* asVoidPtr() const override { return nullptr; }
  const void* asConstVoidPtr() const override { return nullptr; }
  char* asCharPtr() const override { return nullptr; }
};

// The base of sequences and maps. Containers are torn down from a list threaded through
// them rather than recursively, so that destroying a value nested a million levels deep
// needs constant stack space.
class impl_Container : public impl_WithoutScalar {
 public:
  using impl_WithoutScalar::impl_WithoutScalar;
  void destroy() noexcept final;

 private:
  impl_Container* nextToDestroy = nullptr;
};

class impl_Null : public impl_WithoutScalar {
 public:
  impl_Null() noexcept : impl_WithoutScalar(Anything::ANY_NULL) {}
  int getType() const override { return Anything::ANY_NULL; }
  bool isNull() const override { return true; }
  const char* formatText(const char* format) const override;
  const char* asString() const override { return "Null"; }
  int getSize() const override { return 0; }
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
};

}  // namespace qzutil

#endif  // QZUTIL_VALUES_IMPL_ANYTHING_H_
