// The C interface of the core library (qzutil/qzutil_c.h) over the public C++ API.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capi/Files.h"
#include "capi/Guard.h"
#include "qzutil/Anything.h"
#include "qzutil/Iteration.h"
#include "qzutil/LogWrapper.h"
#include "qzutil/qzutil_c.h"

using qzutil::capi::borrowed;
using qzutil::capi::copyText;
using qzutil::capi::fail;
using qzutil::capi::guarded;
using qzutil::capi::handleOf;
using qzutil::capi::mallocCopy;
using qzutil::capi::newReference;

namespace {

// Trivially destructible, so that no thread's exit runs code of the library's.
constexpr size_t kLastErrorCapacity = 512;
// Each thread has its own buffer, zeroed before first use, so one thread's failure never
// overwrites what another thread reads through qz_last_error.
thread_local char lastError[kLastErrorCapacity];

// These messages have static storage, so the pointers handed to fail, and kept in a
// qz_decode_result by the decode calls, stay valid for the life of the program.
constexpr const char kNullArgument[] = "a required argument is NULL";
constexpr const char kNotMap[] = "the value is not a map";
constexpr const char kNotSequence[] = "the value is not a sequence";
constexpr const char kNoEntry[] = "the map has no entry under that key";
constexpr const char kPastEnd[] = "the position is past the end";

// A null value counts as matching no type, so callers can test before checking for null and get
// false instead of a dereference.
bool isType(const qz_value* value, int type) noexcept {
  return value != nullptr && handleOf(value)->getType() == type;
}

bool isContainer(const qz_value* value) noexcept {
  return isType(value, Anything::ANY_SEQUENCE) || isType(value, Anything::ANY_MAP);
}

// The element under `key` of a map, or null: a lookup that never adds an entry.
Anything* findEntry(const qz_value* map, const char* key) noexcept {
  // The key must not be null, because string_view measures it with strlen; every caller runs
  // keyFault first. The const_cast gives the mutable access that qz_get needs for its result.
  return const_cast<Anything*>(handleOf(map).find(std::string_view(key)));
}

// Why a by-key call on `map` with `key` cannot go on, or null when it can.
const char* keyFault(const qz_value* map, const char* key) noexcept {
  // The null test runs first, so a null map reports kNullArgument rather than kNotMap.
  if (map == nullptr || key == nullptr) return kNullArgument;
  if (!isType(map, Anything::ANY_MAP)) return kNotMap;
  return nullptr;
}

// Why a by-position call on `container` at `index` cannot go on, or null when it can.
const char* positionFault(const qz_value* container, size_t index) noexcept {
  if (container == nullptr) return kNullArgument;
  if (!isContainer(container)) return "the value is neither a sequence nor a map";
  // Every index at or past the size is rejected: with size 3, index 3 gives kPastEnd. Since a
  // passing index is below an int size, the later casts of index to int cannot overflow.
  if (index >= static_cast<size_t>(handleOf(container)->getSize())) return kPastEnd;
  return nullptr;
}

// The result of a store that took over the caller's reference to `item`: given up now,
// whether the store kept it or failed.
int takingOver(qz_value* item, int stored) noexcept {
  // The store runs as an argument before this body, so the item is still held while it is being
  // stored; only the caller's own reference is dropped afterwards. A null item is skipped because
  // the store has already reported it.
  if (item) qzutil::capi::objectOf(item)->dropHold();
  return stored;
}

template <class Value>
qz_value* make(Value value) noexcept {
  // Each qz_char … qz_pointer call picks the Anything constructor that matches its argument's
  // type, with nullptr as the result when the work does not complete.
  return guarded<qz_value*>(nullptr, [&] { return newReference(Anything(value)); });
}

template <class Number>
int exportNumbers(qz_log* log, const char* message, const Number* values, int count) noexcept {
  // Null values pass only with a count of 0; the sign of the count is checked after the null
  // tests, so a null log with a negative count reports kNullArgument.
  if (log == nullptr || message == nullptr || (values == nullptr && count > 0)) {
    return fail(-1, kNullArgument);
  }
  if (count < 0) return fail(-1, "the count is negative");
  return guarded(-1, [&] {
    reinterpret_cast<LogWrapper*>(log)->dataexport(message, values, count);
    return 0;
  });
}

}  // namespace

extern "C" {

// The pointer stays the same for the thread, but its text changes with the next message set on
// that thread.
const char* qz_last_error(void) { return lastError; }

// Null is stored as an empty text.
void qz_set_last_error(const char* text) {
  if (text == nullptr) text = "";
  size_t length = std::strlen(text);
  // Longer texts are cut so the zero byte still fits: 600 characters keep the first 511, with the
  // zero at position 511.
  if (length >= kLastErrorCapacity) length = kLastErrorCapacity - 1;
  std::memmove(lastError, text, length);  // text may be lastError itself
  lastError[length] = '\0';
}

// ---- Making and releasing ----------------------------------------------------------

qz_value* qz_null(void) {
  // Anything() with no argument is the value qz_typeof reports for null.
  return guarded<qz_value*>(nullptr, [] { return newReference(Anything()); });
}
qz_value* qz_char(char value) { return make(value); }
qz_value* qz_short(short value) { return make(value); }
qz_value* qz_int(int value) { return make(value); }
qz_value* qz_float(float value) { return make(value); }
qz_value* qz_double(double value) { return make(value); }
qz_value* qz_string(const char* text) { return make(text); }
qz_value* qz_pointer(void* pointer) { return make(pointer); }

// A null block is allowed only when it is empty. The size limit exists because the Anything
// constructor takes an int length, so 2^31 bytes would not survive the cast.
qz_value* qz_memory(const void* data, size_t size) {
  if (data == nullptr && size > 0) return fail<qz_value*>(nullptr, kNullArgument);
  if (size > static_cast<size_t>(INT_MAX)) {
    return fail<qz_value*>(nullptr, "a memory block holds at most INT_MAX bytes");
  }
  return guarded<qz_value*>(nullptr, [&] {
    return newReference(Anything(static_cast<char*>(const_cast<void*>(data)), static_cast<int>(size)));
  });
}

qz_value* qz_sequence(void) {
  return guarded<qz_value*>(nullptr, [] { return newReference(AnySequence()); });
}

qz_value* qz_map(void) {
  return guarded<qz_value*>(nullptr, [] { return newReference(AnyMap()); });
}

// Both results are new references; qz_ref wraps the same handle, while qz_copy wraps what clone()
// returns.
qz_value* qz_ref(const qz_value* value) {
  if (value == nullptr) return fail<qz_value*>(nullptr, kNullArgument);
  return guarded<qz_value*>(nullptr, [&] { return newReference(handleOf(value)); });
}

qz_value* qz_copy(const qz_value* value) {
  if (value == nullptr) return fail<qz_value*>(nullptr, kNullArgument);
  return guarded<qz_value*>(nullptr, [&] { return newReference(handleOf(value)->clone()); });
}

// Null is ignored, which matches takingOver.
void qz_release(qz_value* value) {
  if (value) qzutil::capi::objectOf(value)->dropHold();
}

// ---- Type, size, equality ------------------------------------------------------------

qz_type qz_typeof(const qz_value* value) {
  if (value == nullptr) return fail(QZ_NO_TYPE, kNullArgument);
  return static_cast<qz_type>(handleOf(value)->getType());
}

// Only sequences, maps, strings and memory blocks report a size. Every other type gives 0, as an
// empty string does, so a caller uses qz_typeof to tell them apart. A null value also gives 0, but
// it records an error as well.
size_t qz_size(const qz_value* value) {
  if (value == nullptr) return fail<size_t>(0, kNullArgument);
  int type = handleOf(value)->getType();
  bool sized = type == Anything::ANY_SEQUENCE || type == Anything::ANY_MAP ||
               type == Anything::ANY_STRING || type == Anything::ANY_MEMORY;
  return sized ? static_cast<size_t>(handleOf(value)->getSize()) : 0;
}

// The result is 1 or 0 from Anything's operator== on the two handles, and -1 when the comparison
// does not complete.
int qz_equal(const qz_value* a, const qz_value* b) {
  if (a == nullptr || b == nullptr) return fail(-1, kNullArgument);
  return guarded(-1, [&] { return handleOf(a) == handleOf(b) ? 1 : 0; });
}

// ---- Conversions ---------------------------------------------------------------------

int qz_as_bool(const qz_value* value) {
  // These conversions are unchecked. A null value gives 0 and records no error. The qz_to_* calls
  // below report values that do not convert.
  return value != nullptr && static_cast<char>(handleOf(value)) != 0;
}
short qz_as_short(const qz_value* value) {
  return value ? static_cast<short>(handleOf(value)) : static_cast<short>(0);
}
int qz_as_int(const qz_value* value) { return value ? static_cast<int>(handleOf(value)) : 0; }
float qz_as_float(const qz_value* value) {
  return value ? static_cast<float>(handleOf(value)) : 0.0f;
}
double qz_as_double(const qz_value* value) {
  return value ? static_cast<double>(handleOf(value)) : 0.0;
}

}  // extern "C"

namespace {

// The checked conversion `convert` of the value into *result.
template <class Number, class Convert>
int convertExactly(const qz_value* value, Number* result, Convert convert) noexcept {
  // convert returns something that tests false on failure. *result is written only on success, so
  // on failure it keeps whatever the caller put there.
  if (value == nullptr || result == nullptr) return fail(-1, kNullArgument);
  return guarded(-1, [&] {
    auto converted = convert(handleOf(value));
    if (!converted) return fail(-1, "the value does not convert exactly to that type");
    *result = *converted;
    return 0;
  });
}

}  // namespace

extern "C" {

int qz_to_char(const qz_value* value, char* result) {
  return convertExactly(value, result, [](const Anything& v) { return v.toChar(); });
}
int qz_to_short(const qz_value* value, short* result) {
  return convertExactly(value, result, [](const Anything& v) { return v.toShort(); });
}
int qz_to_int(const qz_value* value, int* result) {
  return convertExactly(value, result, [](const Anything& v) { return v.toInt(); });
}
int qz_to_float(const qz_value* value, float* result) {
  return convertExactly(value, result, [](const Anything& v) { return v.toFloat(); });
}
int qz_to_double(const qz_value* value, double* result) {
  return convertExactly(value, result, [](const Anything& v) { return v.toDouble(); });
}

// A null buffer is allowed only with size 0. The text is the const char* form of the value,
// measured with strlen.
size_t qz_text(const qz_value* value, char* buffer, size_t size) {
  if (value == nullptr || (buffer == nullptr && size > 0)) return fail(QZ_ERROR_SIZE, kNullArgument);
  return guarded(QZ_ERROR_SIZE, [&] {
    const char* text = static_cast<const char*>(handleOf(value));
    return copyText(text, std::strlen(text), buffer, size);
  });
}

// At most size bytes are copied, but the whole length is returned, so a short buffer still tells
// the caller how much there is. With a 10-byte block and size 4, 4 bytes are copied and 10 is
// returned. No zero byte is added.
size_t qz_memory_bytes(const qz_value* value, void* buffer, size_t size) {
  if (value == nullptr || (buffer == nullptr && size > 0)) return fail(QZ_ERROR_SIZE, kNullArgument);
  if (!isType(value, Anything::ANY_MEMORY)) return fail(QZ_ERROR_SIZE, "the value is not a memory block");
  size_t length = static_cast<size_t>(handleOf(value)->getSize());
  if (length > 0 && size > 0) {
    std::memcpy(buffer, handleOf(value)->asCharPtr(), length < size ? length : size);
  }
  return length;
}

// A value that is not a pointer, or is null, gives nullptr without recording an error, the same as
// a stored null pointer.
void* qz_pointer_value(const qz_value* value) {
  if (!isType(value, Anything::ANY_VOIDPTR)) return nullptr;
  return handleOf(value)->asVoidPtr();
}

// ---- Containers by key -------------------------------------------------------------

qz_value* qz_get(qz_value* map, const char* key) {
  // The element is returned through borrowed, not through newReference as in qz_ref.
  if (const char* fault = keyFault(map, key)) return fail<qz_value*>(nullptr, fault);
  Anything* element = findEntry(map, key);
  return element ? borrowed(*element) : fail<qz_value*>(nullptr, kNoEntry);
}

int qz_set(qz_value* map, const char* key, const qz_value* item) {
  // The item is checked before the map, so a null item reports kNullArgument even when the map is
  // also at fault.
  if (item == nullptr) return fail(-1, kNullArgument);
  if (const char* fault = keyFault(map, key)) return fail(-1, fault);
  return guarded(-1, [&] {
    // byKey is used here because the key may not exist yet. qz_remove and the comment calls check
    // with findEntry first instead.
    handleOf(map)->byKey(key) = handleOf(item);
    return 0;
  });
}

int qz_set_new(qz_value* map, const char* key, qz_value* item) {
  return takingOver(item, qz_set(map, key, item));
}

int qz_remove(qz_value* map, const char* key) {
  if (const char* fault = keyFault(map, key)) return fail(-1, fault);
  // The existence check makes a missing key fail with kNoEntry before removeKey runs.
  if (findEntry(map, key) == nullptr) return fail(-1, kNoEntry);
  handleOf(map)->removeKey(key);
  return 0;
}

size_t qz_comment(const qz_value* map, const char* key, char* buffer, size_t size) {
  // The checks run in a fixed order: buffer, then map and key, then entry. Whichever fails first
  // is the one reported.
  if (buffer == nullptr && size > 0) return fail(QZ_ERROR_SIZE, kNullArgument);
  if (const char* fault = keyFault(map, key)) return fail(QZ_ERROR_SIZE, fault);
  if (findEntry(map, key) == nullptr) return fail(QZ_ERROR_SIZE, kNoEntry);
  // The entry exists, so getComment adds none.
  const char* comment = handleOf(map)->getComment(key);
  return copyText(comment, std::strlen(comment), buffer, size);
}

int qz_set_comment(qz_value* map, const char* key, const char* text) {
  if (const char* fault = keyFault(map, key)) return fail(-1, fault);
  if (findEntry(map, key) == nullptr) return fail(-1, kNoEntry);
  return guarded(-1, [&] {
    // A null text is stored as an empty comment.
    handleOf(map)->setComment(key, text ? text : "");
    return 0;
  });
}

// ---- Containers by position -------------------------------------------------------

qz_value* qz_get_at(qz_value* container, size_t index) {
  // positionFault accepts maps as well, so a map's elements can also be read by position.
  if (const char* fault = positionFault(container, index)) return fail<qz_value*>(nullptr, fault);
  return borrowed(handleOf(container)->byIndex(static_cast<int>(index)));
}

int qz_set_at(qz_value* container, size_t index, const qz_value* item) {
  if (item == nullptr) return fail(-1, kNullArgument);
  if (const char* fault = positionFault(container, index)) return fail(-1, fault);
  // Only existing positions can be replaced, because positionFault has already rejected index ==
  // size. Growing a sequence goes through qz_insert_at.
  handleOf(container)->byIndex(static_cast<int>(index)) = handleOf(item);
  return 0;
}

int qz_set_at_new(qz_value* container, size_t index, qz_value* item) {
  return takingOver(item, qz_set_at(container, index, item));
}

int qz_remove_at(qz_value* container, size_t index) {
  if (const char* fault = positionFault(container, index)) return fail(-1, fault);
  handleOf(container)->removeAt(static_cast<int>(index));
  return 0;
}

const char* qz_key_at(const qz_value* map, size_t index) {
  // The type is tested first because positionFault would let a sequence through, and keyAt is a
  // call on maps.
  if (!isType(map, Anything::ANY_MAP)) return fail<const char*>(nullptr, kNotMap);
  if (const char* fault = positionFault(map, index)) return fail<const char*>(nullptr, fault);
  return handleOf(map)->keyAt(static_cast<int>(index));
}

size_t qz_comment_at(const qz_value* map, size_t index, char* buffer, size_t size) {
  // qz_key_at has already recorded why it failed, so a null key returns QZ_ERROR_SIZE without a
  // second fail that would replace the message.
  const char* key = qz_key_at(map, index);
  return key ? qz_comment(map, key, buffer, size) : QZ_ERROR_SIZE;
}

int qz_set_comment_at(qz_value* map, size_t index, const char* text) {
  // qz_key_at has already recorded the error, so a null key only turns into -1 here.
  const char* key = qz_key_at(map, index);
  return key ? qz_set_comment(map, key, text) : -1;
}

int qz_append(qz_value* sequence, const qz_value* item) {
  // The null check must come first because getSize is called on the sequence before qz_insert_at
  // can check anything. A map passes this point, and qz_insert_at then rejects it with
  // kNotSequence.
  if (sequence == nullptr || item == nullptr) return fail(-1, kNullArgument);
  return qz_insert_at(sequence, static_cast<size_t>(handleOf(sequence)->getSize()), item);
}

int qz_append_new(qz_value* sequence, qz_value* item) {
  return takingOver(item, qz_append(sequence, item));
}

int qz_insert_at_new(qz_value* sequence, size_t index, qz_value* item) {
  return takingOver(item, qz_insert_at(sequence, index, item));
}

int qz_insert_at(qz_value* sequence, size_t index, const qz_value* item) {
  if (sequence == nullptr || item == nullptr) return fail(-1, kNullArgument);
  if (!isType(sequence, Anything::ANY_SEQUENCE)) return fail(-1, kNotSequence);
  size_t count = static_cast<size_t>(handleOf(sequence)->getSize());
  if (index > count) return fail(-1, kPastEnd);
  // After the insert, the new size must still fit the int that getSize returns.
  if (count >= static_cast<size_t>(INT_MAX)) return fail(-1, "the sequence is full");
  return guarded(-1, [&] {
    // An index equal to the count appends. With count 3, index 3 appends, index 1 goes through
    // insertAt, and index 4 has already failed with kPastEnd.
    if (index == count) {
      handleOf(sequence)->append(handleOf(item));
    } else {
      handleOf(sequence)->insertAt(static_cast<int>(index), handleOf(item));
    }
    return 0;
  });
}

// ---- Walking a map ---------------------------------------------------------------------
// An entry is the map's opaque tree position (qzutil/Iteration.h).

qz_map_entry* qz_map_first(const qz_value* map) {
  if (map == nullptr) return fail<qz_map_entry*>(nullptr, kNullArgument);
  void* first = nullptr;
  void* end = nullptr;
  // mapBounds fills first and end with tree positions for this map.
  qzutil::iteration::mapBounds(handleOf(map), first, end);
  // An empty map gives nullptr without recording an error. Only a null map records one.
  return first == end ? nullptr : static_cast<qz_map_entry*>(first);
}

qz_map_entry* qz_map_next(const qz_value* map, qz_map_entry* entry) {
  if (map == nullptr || entry == nullptr) return fail<qz_map_entry*>(nullptr, kNullArgument);
  if (!isType(map, Anything::ANY_MAP)) return fail<qz_map_entry*>(nullptr, kNotMap);
  void* first = nullptr;
  void* end = nullptr;
  // end is taken from `map` on every call, so the walk stops only when `entry` belongs to that
  // same map.
  qzutil::iteration::mapBounds(handleOf(map), first, end);
  void* next = qzutil::iteration::nextEntry(entry);
  // Reaching end gives nullptr, which ends a loop written as `for (e = qz_map_first(m); e; e =
  // qz_map_next(m, e))`.
  return next == end ? nullptr : static_cast<qz_map_entry*>(next);
}

const char* qz_entry_key(const qz_map_entry* entry) {
  if (entry == nullptr) return fail<const char*>(nullptr, kNullArgument);
  // entryAt reads the key, value and comment at the tree position. The const_cast only matches its
  // parameter type.
  return qzutil::iteration::entryAt(const_cast<qz_map_entry*>(entry)).key;
}

qz_value* qz_entry_value(const qz_map_entry* entry) {
  if (entry == nullptr) return fail<qz_value*>(nullptr, kNullArgument);
  // Like qz_get, this hands out the element through borrowed.
  return borrowed(qzutil::iteration::entryAt(const_cast<qz_map_entry*>(entry)).value);
}

const char* qz_entry_comment(const qz_map_entry* entry) {
  if (entry == nullptr) return fail<const char*>(nullptr, kNullArgument);
  return qzutil::iteration::entryAt(const_cast<qz_map_entry*>(entry)).comment;
}

// ---- The text form and the binary form -----------------------------------------------

}  // extern "C"

namespace {

// Writes the value's text form at `into` when `room` bytes (with the zero byte) fit in
// `capacity`, else into `whole`; returns where it is.
const char* writeTextForm(const Anything& value, char* into, size_t capacity,
                          std::vector<char>& whole) {
  // asciiSize gives room enough, which may be more than the text takes.
  int room = 0;
  // asciiSize adds into room, so room has to start at 0.
  value->asciiSize(room);
  // The text goes into `into` only when room is below capacity, which leaves space for the zero
  // byte. With capacity 100, room 99 fits and room 100 moves to `whole`. A capacity of 0 always
  // uses `whole`.
  if (static_cast<size_t>(room) >= capacity) {
    whole.resize(static_cast<size_t>(room) + 1);
    into = whole.data();
  }
  char* cursor = into;
  // asciiWrite moves its argument forward, so it gets a copy and `into` still points at the start.
  value->asciiWrite(cursor);
  return into;
}

}  // namespace

extern "C" {

size_t qz_text_form(const qz_value* value, char* buffer, size_t size) {
  if (value == nullptr || (buffer == nullptr && size > 0)) return fail(QZ_ERROR_SIZE, kNullArgument);
  return guarded(QZ_ERROR_SIZE, [&] {
    // whole lives in this lambda, so text is still valid when copyText reads it.
    std::vector<char> whole;
    const char* text = writeTextForm(handleOf(value), buffer, size, whole);
    // When the text fits in the caller's buffer it is already there, and only its length is
    // needed. Otherwise it is copied from `whole` through copyText.
    return text == buffer ? std::strlen(buffer) : copyText(text, std::strlen(text), buffer, size);
  });
}

char* qz_text_form_dumps(const qz_value* value) {
  if (value == nullptr) return fail<char*>(nullptr, kNullArgument);
  return guarded<char*>(nullptr, [&] {
    std::vector<char> whole;
    // Passing no buffer and capacity 0 forces the text into `whole`. The malloc'd copy is then
    // released with qz_free.
    const char* text = writeTextForm(handleOf(value), nullptr, 0, whole);
    return mallocCopy(text, std::strlen(text));
  });
}

// qz_free releases the blocks from qz_text_form_dumps and qz_binary_dumps, which come from malloc.
void qz_free(void* memory) { std::free(memory); }

size_t qz_binary_size(const qz_value* value) {
  if (value == nullptr) return fail(QZ_ERROR_SIZE, kNullArgument);
  return guarded(QZ_ERROR_SIZE, [&] {
    int count = 0;
    // binarySize adds into count, so it must start at 0.
    handleOf(value)->binarySize(count);
    return static_cast<size_t>(count);
  });
}

size_t qz_binary_write(const qz_value* value, void* buffer, size_t size) {
  if (value == nullptr || buffer == nullptr) return fail(QZ_ERROR_SIZE, kNullArgument);
  // The size is worked out first, so a short buffer fails before any byte is written. The count
  // returned is this size, not the distance the cursor moved.
  size_t needed = qz_binary_size(value);
  if (needed == QZ_ERROR_SIZE) return QZ_ERROR_SIZE;
  if (needed > size) return fail(QZ_ERROR_SIZE, "the buffer is too small for the record");
  return guarded(QZ_ERROR_SIZE, [&] {
    char* cursor = static_cast<char*>(buffer);
    handleOf(value)->binaryWrite(cursor);
    return needed;
  });
}

void* qz_binary_dumps(const qz_value* value, size_t* size) {
  // *size is cleared before any check, so it reads 0 after every failure.
  if (size) *size = 0;
  if (value == nullptr || size == nullptr) return fail<void*>(nullptr, kNullArgument);
  size_t needed = qz_binary_size(value);
  if (needed == QZ_ERROR_SIZE) return nullptr;
  return guarded<void*>(nullptr, [&] {
    // The extra byte keeps the request above zero, so an empty record still gets a block that is
    // not null. unique_ptr frees the block if binaryWrite throws.
    std::unique_ptr<char, void (*)(void*)> bytes(static_cast<char*>(std::malloc(needed + 1)), std::free);
    if (!bytes) throw std::bad_alloc();
    char* cursor = bytes.get();
    handleOf(value)->binaryWrite(cursor);
    *size = needed;
    // release hands the block to the caller only after the write has completed.
    return static_cast<void*>(bytes.release());
  });
}

int qz_binary_dump_file(const qz_value* value, const char* path) {
  if (path == nullptr) return fail(-1, kNullArgument);
  size_t size = 0;
  // A null value is reported inside qz_binary_dumps.
  void* bytes = qz_binary_dumps(value, &size);
  if (bytes == nullptr) return -1;
  bool written = qzutil::capi::writeWholeFile(path, static_cast<const char*>(bytes), size);
  // The block is freed whether or not the file was written.
  std::free(bytes);
  return written ? 0 : -1;
}

qz_value* qz_binary_load_file(const char* path, qz_decode_result* result) {
  constexpr const char kUnreadable[] = "the file could not be read";
  std::string bytes;
  // A null path is never passed to readWholeFile.
  bool read = guarded(false, [&] { return path != nullptr && qzutil::capi::readWholeFile(path, bytes); });
  if (!read) {
    if (result) *result = qz_decode_result{0, 0, path ? kUnreadable : kNullArgument};
    // Only a null path is recorded through fail here. For a file that cannot be read, *result
    // still gets kUnreadable.
    return path ? nullptr : fail<qz_value*>(nullptr, kNullArgument);
  }
  return qz_binary_decode(bytes.data(), bytes.size(), result);
}

qz_value* qz_binary_decode(const void* data, size_t size, qz_decode_result* result) {
  // A null data pointer is allowed only with size 0.
  if (data == nullptr && size > 0) {
    if (result) *result = qz_decode_result{0, 0, kNullArgument};
    return fail<qz_value*>(nullptr, kNullArgument);
  }
  return guarded<qz_value*>(nullptr, [&]() -> qz_value* {
    Anything value;
    Anything::DecodeStatus status =
        Anything::decodeBounded(static_cast<const char*>(data), size, value);
    // *result is filled on success and on failure, with the bytes used, the offset of the error
    // and the reason. On failure the reason also becomes the last error.
    if (result) *result = qz_decode_result{status.used, status.errorOffset, status.reason};
    if (!status.ok) return fail<qz_value*>(nullptr, status.reason);
    return newReference(std::move(value));
  });
}

// ---- Logging -------------------------------------------------------------------------
// A qz_log is a LogWrapper on the heap.

qz_log* qz_log_enter(const char* component, const char* module, const char* function) {
  if (component == nullptr || module == nullptr || function == nullptr) {
    return fail<qz_log*>(nullptr, kNullArgument);
  }
  return guarded<qz_log*>(nullptr, [&] {
    // The handle is the LogWrapper itself, so each qz_log_enter must be paired with exactly one
    // qz_log_leave.
    return reinterpret_cast<qz_log*>(new LogWrapper(component, module, function));
  });
}

// delete on null does nothing, so leaving a failed enter is harmless.
void qz_log_leave(qz_log* log) { delete reinterpret_cast<LogWrapper*>(log); }

int qz_log_write(qz_log* log, int level, const char* message) {
  if (log == nullptr || message == nullptr) return fail(-1, kNullArgument);
  // Writers are indexed by level - QZ_LOG_ERROR, so their order must match the levels from
  // QZ_LOG_ERROR to QZ_LOG_DEBUGALL. For example, QZ_LOG_ERROR + 2 selects info.
  static void (LogWrapper::*const kWriters[])(const char*) = {
      &LogWrapper::error, &LogWrapper::warn, &LogWrapper::info, &LogWrapper::debug,
      &LogWrapper::debugall};
  // The range check comes before the table is indexed, so an out-of-range level never reads past
  // its five entries.
  if (level < QZ_LOG_ERROR || level > QZ_LOG_DEBUGALL) return fail(-1, "no such log level");
  return guarded(-1, [&] {
    (reinterpret_cast<LogWrapper*>(log)->*kWriters[level - QZ_LOG_ERROR])(message);
    return 0;
  });
}

int qz_log_vwritef(qz_log* log, int level, const char* format, va_list arguments) {
  if (log == nullptr || format == nullptr) return fail(-1, kNullArgument);
  if (level < QZ_LOG_ERROR || level > QZ_LOG_DEBUGALL) return fail(-1, "no such log level");
  return guarded(-1, [&] {
    // vlogf receives the level unchanged, after the same range check as qz_log_write.
    reinterpret_cast<LogWrapper*>(log)->vlogf(level, format, arguments);
    return 0;
  });
}

int qz_log_writef(qz_log* log, int level, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // The va_list is used once and then closed by va_end.
  int written = qz_log_vwritef(log, level, format, arguments);
  va_end(arguments);
  return written;
}

// The call is passed on without a check or a result, unlike qz_log_set_config_text, which runs
// under guarded and discards what it returns.
void qz_log_set_config_file(const char* path) { LogWrapper::setConfigFile(path); }

void qz_log_set_config_text(const char* text, size_t length) {
  guarded(0, [&] {
    LogWrapper::setConfigText(text, length);
    return 0;
  });
}

int qz_log_set_component(const char* component, const qz_log_settings* settings) {
  if (component == nullptr || settings == nullptr) return fail(-1, kNullArgument);
  return guarded(-1, [&] {
    // Some 6 KiB: on the heap rather than a client thread's stack.
    const auto held = std::make_unique<LogWrapper::Settings>();
    LogWrapper::Settings& converted = *held;
    // A null name becomes empty. A name is rejected when its length plus the zero byte does not
    // fit `into`.
    auto copyName = [](const char* name, char (&into)[LogWrapper::kFileNameCapacity]) {
      const std::string_view text = name ? name : "";
      if (text.size() >= sizeof into) return false;
      text.copy(into, text.size());
      into[text.size()] = '\0';
      return true;
    };
    // The checks stop at the first name that is too long, leaving the later names uncopied.
    // Nothing is set in that case.
    if (!copyName(settings->log_file, converted.logFile) ||
        !copyName(settings->error_file, converted.errorFile) ||
        !copyName(settings->export_file, converted.exportFile)) {
      return fail(-1, "a file name of 2048 characters or more");
    }
    converted.level = settings->level;
    converted.mode = settings->mode;
    // The C ints become bools: any value other than 0 turns the setting on.
    converted.exportScrambled = settings->export_scrambled != 0;
    converted.maxSize = settings->max_size;
    converted.rotateDaily = settings->rotate_daily != 0;
    converted.keep = settings->keep;
    // The converted settings only take effect if setComponentSettings accepts them. Otherwise the
    // call fails without a partial change made here.
    return LogWrapper::setComponentSettings(component, converted)
               ? 0
               : fail(-1, "a component's settings out of range");
  });
}

void qz_log_set_file_problem_handler(qz_log_file_problem_func handler, void* data) {
  // The handler and its data pointer are passed on as a pair, with no null check.
  LogWrapper::setFileProblemHandler(handler, data);
}

int qz_log_export_doubles(qz_log* log, const char* message, const double* values, int count) {
  return exportNumbers(log, message, values, count);
}

int qz_log_export_ints(qz_log* log, const char* message, const int* values, int count) {
  return exportNumbers(log, message, values, count);
}

int qz_log_line(const char* component, const char* module, const char* function, int level,
                const char* message) {
  // The level is checked before a LogWrapper is made, so a bad level never enters or leaves a log.
  if (level < QZ_LOG_ERROR || level > QZ_LOG_DEBUGALL) return fail(-1, "no such log level");
  qz_log* log = qz_log_enter(component, module, function);
  if (log == nullptr) return -1;
  int written = qz_log_write(log, level, message);
  // The log is left whether or not the write succeeded, and the result of the write is returned.
  qz_log_leave(log);
  return written;
}

}  // extern "C"
