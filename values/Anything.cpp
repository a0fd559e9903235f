// The handle, the null value, the defaults of the value interface and the
// process-wide objects of the value system. The members of Anything that decode (the two
// decoding constructors and decodeBounded) are defined with the decoders, in encoding/,
// which builds on the value system and not the other way round.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <locale>
#include <new>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <typeinfo>

#include "platform/platform.h"
#include "values/BinaryRecord.h"
#include "values/Equality.h"
#include "values/TextForm.h"
#include "values/impl_Basic.h"
#include "values/impl_Map.h"
#include "values/impl_Sequence.h"

// ---- Process-wide objects, in the order the library sets them up at load ----------

QZUTIL_API Anything invalidAnything;

namespace qzutil {

const char kEmptyText[] = "";

namespace {

// The containers that this thread is to destroy: the first of them, and in the lowest
// bit (free, objects being aligned to 8 bytes) whether a loop further up the stack is
// destroying them. Made at its first use, as walk::state().
platform::ThreadWord& containersToDestroy() noexcept {
  static platform::ThreadWord word;
  return word;
}
constexpr std::uintptr_t kDismantling = 1;

thread_local char textBuffers[kTextBuffers][kTextBufferSize];
thread_local int nextTextBufferIndex = 0;
platform::NamedMutex* textMutex = nullptr;

// The value that invalidAnything holds, handed out by failed element access on every
// thread: it is never destroyed, and no operation changes its text.
constexpr char kInvalidText[] = "This is THE invalid Anything()!";
class InvalidValue final : public impl_String {
 public:
  InvalidValue() noexcept : impl_String(TextBehind{}, kInvalidText, sizeof kInvalidText - 1) {}
  void destroy() noexcept override {}
  int append(Anything) override { return 0; }
  void insertAt(int, Anything) override {}
};

// Built at load and never destroyed (a handle may still hold it after unload), with its
// text behind it as every string has.
static_assert(sizeof(InvalidValue) == sizeof(impl_String), "the text follows the object");
alignas(InvalidValue) unsigned char invalidValueStorage[sizeof(InvalidValue) + sizeof kInvalidText];
refc_Anything* invalidValue = nullptr;

// Runs at library load after invalidAnything exists, and in reverse at unload.
struct ValueSystemLifetime {
  ValueSystemLifetime() {
    static platform::NamedMutex mutex("Anything");
    textMutex = &mutex;
    invalidValue = ::new (invalidValueStorage) InvalidValue;
    invalidAnything = Anything(invalidValue);
    nullHandle();  // made at load, so that no later use allocates
  }
  ~ValueSystemLifetime() {
    // Gives up a level only for a thread that owns the mutex, as every formatting does.
    textMutex->release();
    textMutex->close();
    invalidAnything = Anything(static_cast<refc_Anything*>(nullptr));
  }
} valueSystemLifetime;

}  // namespace

Anything& invalidElement() noexcept {
  // Written only after a caller replaced the value through an earlier reference, so the
  // common case reads and writes nothing that other threads write.
  if (invalidAnything.get() != invalidValue) invalidAnything = Anything(invalidValue);
  return invalidAnything;
}

void Formatting::giveUpOneLevel() noexcept {
  if (!textMutex) return;
  platform::ThreadWord& walkState = walk::state();
  std::uintptr_t word = walkState.get();
  bool released = textMutex->release();
  walkState.set(released ? word & ~walk::kMutexNotOwned : word | walk::kMutexNotOwned);
}

bool FormattingRun::mayRunCallerCode(const std::ostream& out) {
  const std::streambuf* buffer = out.rdbuf();
  const bool standardBuffer = buffer != nullptr && (typeid(*buffer) == typeid(std::stringbuf) ||
                                                    typeid(*buffer) == typeid(std::filebuf));
  return !standardBuffer || out.tie() != nullptr || !(out.getloc() == std::locale::classic());
}

char* nextTextBuffer() noexcept {
  char* buffer = textBuffers[nextTextBufferIndex];
  nextTextBufferIndex = (nextTextBufferIndex + 1) % kTextBuffers;
  return buffer;
}

const char* formatToTextBuffer(const char* format, ...) {
  Formatting formatting;
  char* buffer = nextTextBuffer();
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(buffer, kTextBufferSize, format, arguments);
  va_end(arguments);
  return buffer;
}

int truncateToInt(double value) noexcept {
  if (!(value > -2147483649.0 && value < 2147483648.0)) return INT_MIN;
  return static_cast<int>(value);
}

int low32(const void* pointer) noexcept {
  return static_cast<int>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)));
}

void* pointerFromInt(int value) noexcept {
  return reinterpret_cast<void*>(static_cast<intptr_t>(value));
}

void* parsePointer(const char* text, const char* end) noexcept {
  auto digitValue = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
  };
  const char* p = text;
  while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  int base = 10;
  if (p < end && *p == '0') {
    base = 8;
    if (end - p >= 3 && (p[1] == 'x' || p[1] == 'X') && digitValue(p[2]) < 16) {
      base = 16;
      p += 2;
    }
  }
  uint64_t number = 0;
  bool overflow = false;
  for (; p < end && digitValue(*p) < base; ++p) {
    number = number * base + digitValue(*p);
    if (number > UINT32_MAX) overflow = true, number = UINT32_MAX;
  }
  uint32_t result = overflow ? UINT32_MAX : static_cast<uint32_t>(number);
  if (negative && !overflow) result = 0u - result;
  return pointerFromInt(static_cast<int32_t>(result));
}

}  // namespace qzutil

// ---- Reference counting ----------------------------------------------------------

void RefCount::destroy() noexcept { delete this; }

RefCount::~RefCount() = default;

const Anything& qzutil::nullHandle() noexcept {
  // Held for the life of the process, so its count never reaches 0.
  static const Anything holder;
  return holder;
}

refc_Anything* refc_Anything::sharedNull() noexcept { return qzutil::nullHandle().get(); }

namespace qzutil {

void NestingGuard::throwTooDeep() {
  throw std::length_error("value nested deeper than Anything::kMaxDepth");
}

void impl_Container::destroy() noexcept {
  platform::ThreadWord& toDestroy = containersToDestroy();
  const std::uintptr_t queue = toDestroy.get();
  nextToDestroy = reinterpret_cast<impl_Container*>(queue & ~kDismantling);
  toDestroy.set(reinterpret_cast<std::uintptr_t>(this) | kDismantling);
  if (queue & kDismantling) return;  // the loop below, further up the stack, deletes it
  while (auto* next = reinterpret_cast<impl_Container*>(toDestroy.get() & ~kDismantling)) {
    toDestroy.set(reinterpret_cast<std::uintptr_t>(next->nextToDestroy) | kDismantling);
    delete next;  // drops its elements, which queue their own containers here
  }
  toDestroy.set(0);
}

// ---- Defaults of impl_Anything ---------------------------------------------------

void impl_Anything::asciiSize(int& count) const {
  count = 0;
  asciiSizeIndented(count, 0);
}

void impl_Anything::asciiWrite(char*& position) const {
  *position = '\0';
  asciiWriteIndented(position, 0);
}

void impl_Anything::asciiPrint(std::ostream& out) const { asciiPrintIndented(out, 0); }

void impl_Anything::asciiWriteIndented(char*& position, int indent) const {
  BufferSink sink(position + std::strlen(position));
  writeText(sink, indent);
}

void impl_Anything::asciiPrintIndented(std::ostream& out, int indent) const {
  if (!LineSink::suits(out)) {
    StreamSink sink(out);
    writeText(sink, indent);
    return;
  }
  LineSink sink(out);
  try {
    writeText(sink, indent);
  } catch (...) {
    sink.drain();  // what was written before the fault, as the stream would have it
    throw;
  }
  sink.drain();
}

Anything impl_Anything::clone() const { return deepCopy(); }

bool impl_Anything::equals(const Anything& other) const {
  FormattingRun run;
  bool mutexNotOwned = walk::mutexKnownNotOwned();
  return equalValues(*this, valueOf(other), NestingGuard::current(), mutexNotOwned);
}

// ---- The null value --------------------------------------------------------------

const char* impl_Null::formatText(const char* format) const {
  return formatToTextBuffer(format, asString());
}

int impl_Null::append(Anything) { return 0; }

void impl_Null::insertAt(int, Anything) {}

Anything& impl_Null::byKey(const char*) { return invalidElement(); }

const Anything& impl_Null::byKey(const char*) const { return invalidElement(); }

Anything& impl_Null::byIndex(int) { return invalidElement(); }

const Anything& impl_Null::byIndex(int) const { return invalidElement(); }

void impl_Null::asciiSizeIndented(int& count, int) const { count += 4; }

void impl_Null::binarySize(int& count) const {
  binary::addToSize(count, binary::kHeaderSize);
}

void impl_Null::binaryWrite(char*& position) const {
  binary::writeRecord(position, Anything::ANY_NULL, nullptr, 0);
}

void impl_Null::binaryPrint(std::ostream& out) const {
  binary::printRecord(out, Anything::ANY_NULL, nullptr, 0);
}

void impl_Null::writeText(TextSink& sink, int) const { sink.text("Null"); }

Anything impl_Null::deepCopy() const { return Anything(); }

}  // namespace qzutil

// ---- The handle ------------------------------------------------------------------

const int Anything::ANY_NULL;
const int Anything::ANY_CHAR;
const int Anything::ANY_INT;
const int Anything::ANY_SHORT;
const int Anything::ANY_FLOAT;
const int Anything::ANY_DOUBLE;
const int Anything::ANY_STRING;
const int Anything::ANY_VOIDPTR;
const int Anything::ANY_MEMORY;
const int Anything::ANY_SEQUENCE;
const int Anything::ANY_MAP;
const int Anything::kMaxDepth;

namespace qzutil {
namespace {

// Hands a new value object to a handle, which takes the first hold.
template <class Value, class... Arguments>
refc_Anything* make(Arguments&&... arguments) {
  return new Value(std::forward<Arguments>(arguments)...);
}

char* checkedBlock(char* data, int length) {
  if (data == nullptr && length > 0) {
    throw std::invalid_argument("Anything: null data for a memory block of positive length");
  }
  return data;
}

Anything& elementAt(refc_Anything* container, int index) { return container->byIndex(index); }
Anything& elementAt(refc_Anything* container, const char* key) { return container->byKey(key); }
Anything& elementAt(refc_Anything* container, std::string_view key) {
  return static_cast<impl_Map*>(container)->byKey(keyText(key));
}

}  // namespace
}  // namespace qzutil

using qzutil::checkedBlock;
using qzutil::elementAt;
using qzutil::impl_Char;
using qzutil::impl_ConstVoidPtr;
using qzutil::impl_Double;
using qzutil::impl_Float;
using qzutil::impl_Int;
using qzutil::impl_Map;
using qzutil::keyText;
using qzutil::impl_Memory;
using qzutil::impl_Null;
using qzutil::impl_Sequence;
using qzutil::impl_Short;
using qzutil::impl_String;
using qzutil::impl_VoidPtr;
using qzutil::make;

Anything::Anything() : RefPtr(make<impl_Null>()) {}
Anything::Anything(refc_Anything* value) : RefPtr(value) {}
Anything::Anything(char value) : RefPtr(make<impl_Char>(static_cast<signed char>(value))) {}
Anything::Anything(bool value) : Anything(static_cast<char>(value ? 1 : 0)) {}
Anything::Anything(int value) : RefPtr(make<impl_Int>(value)) {}
Anything::Anything(short value) : RefPtr(make<impl_Short>(value)) {}
Anything::Anything(float value) : RefPtr(make<impl_Float>(value)) {}
Anything::Anything(double value) : RefPtr(make<impl_Double>(value)) {}
Anything::Anything(const char* text) : RefPtr(impl_String::withText(text ? text : "")) {}
Anything::Anything(std::string_view text) : RefPtr(impl_String::withText(text)) {}
Anything::Anything(const std::string& text) : Anything(std::string_view(text)) {}
Anything::Anything(const void* pointer) : RefPtr(make<impl_ConstVoidPtr>(pointer)) {}
Anything::Anything(void* pointer) : RefPtr(make<impl_VoidPtr>(pointer)) {}

Anything::Anything(char* data, int length)
    : RefPtr(make<impl_Memory>(checkedBlock(data, length), length)) {}

Anything::operator char() const { return (*this)->asBool(); }
Anything::operator int() const { return (*this)->asInt(); }
Anything::operator short() const { return (*this)->asShort(); }
Anything::operator float() const { return (*this)->asFloat(); }
Anything::operator double() const { return (*this)->asDouble(); }
Anything::operator const char*() const { return (*this)->asString(); }
Anything::operator void*() { return (*this)->asVoidPtr(); }
Anything::operator const void*() const { return (*this)->asVoidPtr(); }
Anything::operator char*() const { return (*this)->asCharPtr(); }

template <int type, class Position>
Anything& Anything::subscript(Position position) const {
  if ((*this)->getType() == type) return elementAt(ptr, position);
  Anything container(type == ANY_SEQUENCE ? make<impl_Sequence>() : make<impl_Map>());
  Anything& element = elementAt(container.get(), position);
  refc_Anything* old = ptr;
  ptr = container.get();
  ptr->takeHold();
  if (old) old->dropHold();
  return element;
}

Anything& Anything::operator[](int index) { return subscript<ANY_SEQUENCE>(index); }

const Anything& Anything::operator[](int index) const { return subscript<ANY_SEQUENCE>(index); }

Anything& Anything::operator[](const char* key) { return subscript<ANY_MAP>(key); }

const Anything& Anything::operator[](const char* key) const { return subscript<ANY_MAP>(key); }

Anything& Anything::operator[](std::string_view key) { return subscript<ANY_MAP>(key); }

const Anything& Anything::operator[](std::string_view key) const {
  return subscript<ANY_MAP>(key);
}

AnySequence::AnySequence() : Anything(make<impl_Sequence>()) {}
AnySequence::AnySequence(int expected) : Anything(make<impl_Sequence>(expected)) {}

AnyMap::AnyMap() : Anything(make<impl_Map>()) {}
// A count beyond kMostReservedEntries is taken for a mistake (or a count read from
// untrusted input): the room stops there and further entries take nodes of their own.
AnyMap::AnyMap(int expected)
    : Anything(impl_Map::withRoomFor(expected < kMostReservedEntries ? expected
                                                                       : kMostReservedEntries)) {}

bool operator==(const Anything& a, const Anything& b) { return a->equals(b); }

bool operator!=(const Anything& a, const Anything& b) { return !a->equals(b); }

std::ostream& operator<<(std::ostream& out, const Anything& value) {
  value->asciiPrint(out);
  return out;
}
