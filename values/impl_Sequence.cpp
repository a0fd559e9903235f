/*
 * Sequence values: an ElementArray of handles that supports access, insertion and removal by
 * position, text and binary encoding, equality and deep copy. Capacity grows in two ways: reach,
 * used by insertAt and byIndex, reserves in steps that double each time, and appendOneOf grows
 * toward a known final count. byIndex pads the sequence with nulls up to the index, but byKey
 * never extends it. Each encoder holds a NestingGuard, walks the elements in order and recurses
 * into each one.
 */
#include "values/impl_Sequence.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "values/BinaryRecord.h"
#include "values/Equality.h"
#include "values/NumberText.h"
#include "values/TextForm.h"

namespace qzutil {

namespace {

constexpr int64_t kMaxCount = ElementArray::kMaxCount;

// A null key counts as position 0, so removeKey(nullptr) removes the first element when there is
// one.
int positionOfKey(const char* key) { return key ? integerOfText(key) : 0; }

}  // namespace

impl_Sequence::impl_Sequence(int expected) : impl_Sequence() {
  // Division truncates toward zero. For example, expected 20 gives (1 + 1) * 16 = 32, expected -20
  // gives 0 and reserves nothing, and expected -40 gives -16, which throws. The 64-bit arithmetic
  // cannot overflow here.
  int64_t reserved = (int64_t{expected} / 16 + 1) * 16;
  if (reserved < 0 || reserved > kMaxCount) {
    throw std::length_error("AnySequence: reserved size out of range");
  }
  if (reserved > 0) elements.reserve(static_cast<size_t>(reserved));
}

impl_Sequence::~impl_Sequence() = default;

Anything impl_Sequence::withRoomFor(int count) {
  int behind = count > 0 ? count : 0;
  return Anything(withRoomBehind<impl_Sequence>(sizeof(Anything) * static_cast<size_t>(behind),
                                                static_cast<uint32_t>(behind)));
}

void impl_Sequence::appendOneOf(int expected, Anything&& value) {
  size_t room = elements.capacity();
  // The room grows only when it is full. With expected 5 it goes 0, 1, 3, then min(7, 5) = 5. When
  // the room already meets expected, pushBack grows the array by its own rule.
  if (elements.size() == room && room < static_cast<size_t>(expected)) {
    elements.reserve(std::min(2 * room + 1, static_cast<size_t>(expected)));
  }
  elements.pushBack(std::move(value));
}

void impl_Sequence::reach(int index) {
  if (index < capacity()) return;
  int64_t needed = int64_t{index} + 1;
  // The result is always strictly above needed. With growStep 16, index 20 gives needed 21 and
  // reserves 21 + 16 - 5 = 32. Index 31 gives needed 32 and reserves 48. After either call the
  // step is 32.
  int64_t reserved = needed + growStep - needed % growStep;
  if (reserved > kMaxCount) throw std::length_error("AnySequence: capacity out of range");
  elements.reserve(static_cast<size_t>(reserved));
  // Doubling stops before the int32 step could overflow.
  if (growStep <= std::numeric_limits<int32_t>::max() / 2) growStep *= 2;
}

const char* impl_Sequence::formatText(const char* format) const {
  return formatToTextBuffer(format, asString());
}

int impl_Sequence::append(Anything value) {
  elements.pushBack(std::move(value));
  return getSize();
}

void impl_Sequence::insertAt(int index, Anything value) {
  // An out-of-range index is ignored. An index equal to the size appends, and reach has already
  // made the capacity larger than that index.
  if (index < 0 || index > getSize()) return;
  reach(index);
  elements.insert(static_cast<uint32_t>(index), std::move(value));
}

Anything& impl_Sequence::byKey(const char* key) {
  int position = positionOfKey(key);
  if (position < 0 || position >= getSize()) return invalidElement();
  return elements[static_cast<size_t>(position)];
}

const Anything& impl_Sequence::byKey(const char* key) const {
  return const_cast<impl_Sequence*>(this)->byKey(key);
}

Anything& impl_Sequence::byIndex(int index) {
  if (index < 0) return invalidElement();
  reach(index);
  uint32_t sizeBefore = elements.size();
  try {
    while (getSize() <= index) elements.pushBack(Anything());
  } catch (...) {
    // Every null costs an allocation; when one fails, the sequence stays as it was.
    elements.truncate(sizeBefore);
    throw;
  }
  return elements[static_cast<size_t>(index)];
}

const Anything& impl_Sequence::byIndex(int index) const {
  return const_cast<impl_Sequence*>(this)->byIndex(index);
}

void impl_Sequence::removeKey(const char* key) { removeAt(positionOfKey(key)); }

void impl_Sequence::removeAt(int index) {
  if (index < 0 || index >= getSize()) return;
  elements.erase(static_cast<uint32_t>(index));
}

void impl_Sequence::asciiSizeIndented(int& count, int indent) const {
  NestingGuard guard;
  int elementCount = getSize();
  char line[kCountLineSize];
  count += writeHeaderLine(line, elementCount);
  for (const Anything& element : elements) {
    // These counts follow writeText one step at a time: the spaces before each element, the
    // element itself, the line break, and the closing spaces. A change to the layout must be made
    // in both.
    count += 2 * indent + 2;
    element->asciiSizeIndented(count, indent + 1);
    count += 3;
  }
  count += 2 * indent;
  count += writeCloserLine(line, elementCount);
  if (indent == 0) count += 2;
}

void impl_Sequence::writeText(TextSink& sink, int indent) const {
  NestingGuard guard;
  int elementCount = getSize();
  sink.header(elementCount);
  for (const Anything& element : elements) {
    sink.spaces(2 * indent + 2);
    valueOf(element).writeText(sink, indent + 1);
    sink.lineBreak();
  }
  sink.spaces(2 * indent);
  sink.closer(elementCount);
  if (indent == 0) sink.finish();
}

void impl_Sequence::binarySize(int& count) const {
  NestingGuard guard;
  binary::addToSize(count, binary::kHeaderSize + 4);
  for (const Anything& element : elements) element->binarySize(count);
}

void impl_Sequence::binaryWrite(char*& position) const {
  NestingGuard guard;
  // beginContainer hands back the place of the length field. endContainer can fill it only after
  // every element has been written.
  char* lengthField = binary::beginContainer(position, getType(), getSize());
  for (const Anything& element : elements) element->binaryWrite(position);
  binary::endContainer(lengthField, position);
}

void impl_Sequence::binaryPrint(std::ostream& out) const {
  NestingGuard guard;
  binary::ContainerPrinter printer(out, *this, getType(), getSize());
  for (const Anything& element : elements) element->binaryPrint(out);
  printer.finish();
}

bool impl_Sequence::equalElements(const impl_Sequence& other, int depth,
                                  bool& mutexNotOwned) const {
  // Checking the sizes first keeps the walk over `theirs` within their array.
  if (other.elements.size() != elements.size()) return false;
  int inside = NestingGuard::deeper(depth);
  const Anything* theirs = other.elements.begin();
  for (const Anything& mine : elements) {
    if (!equalValues(valueOf(mine), valueOf(*theirs++), inside, mutexNotOwned)) return false;
  }
  return true;
}

Anything impl_Sequence::deepCopy() const {
  NestingGuard guard;
  // The copy gets room for exactly this many elements in the same allocation, so the pushBack
  // calls below fill that room in order.
  Anything result = withRoomFor(getSize());
  auto* copy = static_cast<impl_Sequence*>(result.get());
  for (const Anything& element : elements) {
    copy->elements.pushBack(valueOf(element).deepCopy());
  }
  return result;
}

}  // namespace qzutil
