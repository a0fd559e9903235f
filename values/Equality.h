// Equality of values: the rules of every value class in one place, read by each value's
// equals and by the loops over containers' elements, which compare two elements of one
// type code in place instead of through a virtual call or two per element.
#ifndef QZUTIL_VALUES_EQUALITY_H_
#define QZUTIL_VALUES_EQUALITY_H_

#include "values/impl_Basic.h"
#include "values/impl_Map.h"
#include "values/impl_Sequence.h"

namespace qzutil {

// Never equal across different type codes; within one, by the rule of the type: nulls
// are equal, scalars compare their values (floating point as IEEE does, so a NaN equals
// nothing), strings and memory blocks their bytes, pointers their addresses, sequences
// their elements position by position and maps their entries key by key. `depth`: the
// containers entered so far (NestingGuard::deeper).
// A string's text is read as asString gives it, as a Formatting. `mutexNotOwned` is
// walk::mutexKnownNotOwned as the run read it at its start, kept up to date here and
// handed down to the containers' loops: no code of the caller's runs inside ==, so once
// the run knows that the thread does not own the mutex, the strings compared after that
// make no formatting at all.
// Inlined into the loops over elements (as a compiler left to itself does not), so that
// an element costs no call unless it is a container.
[[gnu::always_inline]] inline bool equalValues(const impl_Anything& mine,
                                               const impl_Anything& theirs, int depth,
                                               bool& mutexNotOwned) {
  int code = mine.typeCode();
  if (theirs.typeCode() != code) return false;
  switch (code) {
    case Anything::ANY_NULL:
      return true;
    case Anything::ANY_CHAR:
      return static_cast<const impl_Char&>(mine).equalsSameType(theirs);
    case Anything::ANY_INT:
      return static_cast<const impl_Int&>(mine).equalsSameType(theirs);
    case Anything::ANY_SHORT:
      return static_cast<const impl_Short&>(mine).equalsSameType(theirs);
    case Anything::ANY_FLOAT:
      return static_cast<const impl_Float&>(mine).equalsSameType(theirs);
    case Anything::ANY_DOUBLE:
      return static_cast<const impl_Double&>(mine).equalsSameType(theirs);
    case Anything::ANY_STRING:
      if (!mutexNotOwned) {
        { Formatting readingTheirText; }
        mutexNotOwned = walk::mutexKnownNotOwned();
      }
      return static_cast<const impl_String&>(mine).equalsSameType(theirs);
    case Anything::ANY_VOIDPTR:
      // Two classes share this code; either gives its own pointer as asVoidPtr.
      return mine.asVoidPtr() == theirs.asVoidPtr();
    case Anything::ANY_MEMORY:
      return static_cast<const impl_Memory&>(mine).equalsSameType(theirs);
    case Anything::ANY_SEQUENCE:
      return static_cast<const impl_Sequence&>(mine).equalElements(
          static_cast<const impl_Sequence&>(theirs), depth, mutexNotOwned);
    case Anything::ANY_MAP:
      return static_cast<const impl_Map&>(mine).equalEntries(static_cast<const impl_Map&>(theirs),
                                                             depth, mutexNotOwned);
  }
  return false;  // no value class has another code
}

}  // namespace qzutil

#endif  // QZUTIL_VALUES_EQUALITY_H_
