// Sequence values: an array of handles addressed by position from 0.
#ifndef QZUTIL_VALUES_IMPL_SEQUENCE_H_
#define QZUTIL_VALUES_IMPL_SEQUENCE_H_

#include <cstddef>
#include <cstdint>

#include "values/ElementArray.h"
#include "values/impl_Anything.h"

namespace qzutil {

class impl_Sequence final : public impl_Container {
 public:
  impl_Sequence() noexcept : impl_Container(Anything::ANY_SEQUENCE) {}
  // Reserves exactly (expected / 16 + 1) * 16 elements; std::length_error when that
  // is negative or does not fit an int.
  explicit impl_Sequence(int expected);
  ~impl_Sequence() override;

  // For the decoders and the deep copy, which know how many elements follow: room for
  // exactly `count` elements (none for a count below 1), in the same allocation as the
  // sequence, just behind it.
  static Anything withRoomFor(int count);

  // Appends one element of `expected` that arrive one by one. Once the room is full it
  // grows toward `expected`, never past it, so that n elements end in room for n.
  void appendOneOf(int expected, Anything&& value);

  int getType() const override { return Anything::ANY_SEQUENCE; }
  const char* formatText(const char* format) const override;
  const char* asString() const override { return "{AnySequence}"; }
  int getSize() const override { return static_cast<int>(elements.size()); }
  int append(Anything value) override;
  void insertAt(int index, Anything value) override;
  // The element at the position that the key's leading number names; invalidAnything
  // when that position holds no element.
  Anything& byKey(const char* key) override;
  const Anything& byKey(const char* key) const override;
  // The element at `index`, extending the sequence with nulls up to it;
  // invalidAnything for a negative index.
  Anything& byIndex(int index) override;
  const Anything& byIndex(int index) const override;
  void removeKey(const char* key) override;
  void removeAt(int index) override;
  void asciiSizeIndented(int& count, int indent) const override;
  void binarySize(int& count) const override;
  void binaryWrite(char*& position) const override;
  void binaryPrint(std::ostream& out) const override;
  void writeText(TextSink& sink, int indent) const override;
  Anything deepCopy() const override;

  // Element-wise equality with another sequence, at `depth` (values/Equality.h).
  bool equalElements(const impl_Sequence& other, int depth, bool& mutexNotOwned) const;

  // The element at `index`, or null when there is none; never extends the sequence.
  Anything* find(int index) noexcept {
    if (index < 0 || static_cast<size_t>(index) >= elements.size()) return nullptr;
    return &elements[static_cast<size_t>(index)];
  }

  // Range iteration (qzutil/Iteration.h): the element array and its length.
  Anything* elementArray(size_t& count) noexcept {
    count = elements.size();
    return elements.data();
  }
  int capacity() const { return static_cast<int>(elements.capacity()); }
  int getGrowStep() const { return growStep; }

 private:
  // An index at or past the capacity reserves up to the next multiple of growStep
  // above it, and doubles the step.
  void reach(int index);

  template <class Value, class... Arguments>
  friend Value* withRoomBehind(size_t room, Arguments&&... arguments);

  // Its elements start in the room for `behind` elements just behind the object.
  explicit impl_Sequence(uint32_t behind) noexcept
      : impl_Container(Anything::ANY_SEQUENCE), elements(reinterpret_cast<Anything*>(this + 1), behind) {}

  ElementArray elements;
  int32_t growStep = 16;
};

}  // namespace qzutil

#endif  // QZUTIL_VALUES_IMPL_SEQUENCE_H_
