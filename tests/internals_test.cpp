// Reference counting, sequence capacities, the text mutex and the copies and
// comparisons of short texts, seen from inside.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>
#include <stdexcept>
#include <thread>

#include "encoding/RecordBytes.h"
#include "platform/platform.h"
#include "qzutil/Anything.h"
#include "bytes/ShortBytes.h"
#include "values/impl_Sequence.h"

namespace {

int destroyed = 0;

struct ProbeValue : qzutil::impl_Null {
  ~ProbeValue() override { ++destroyed; }
};

TEST(ReferenceCounting, DestroysExactlyOnceWhenTheLastHoldGoes) {
  destroyed = 0;
  {
    Anything first(new ProbeValue);
    EXPECT_EQ(first.get()->holdCount(), 1);
    Anything second = first;
    Anything third;
    third = second;
    EXPECT_EQ(first.get()->holdCount(), 3);
    first = Anything();
    Anything& sameAsSecond = second;
    second = sameAsSecond;
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(third.get()->holdCount(), 2);
    AnySequence holder;
    holder->append(third);
    second = Anything();
    third = Anything();
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);
}

TEST(ReferenceCounting, ContainersDropTheirElements) {
  destroyed = 0;
  {
    Anything element(new ProbeValue);
    AnySequence sequence;
    sequence->append(element);
    sequence->append(element);
    AnyMap map;
    map["a"] = element;
    EXPECT_EQ(element.get()->holdCount(), 4);
    sequence->removeAt(0);
    map->removeKey("A");
    EXPECT_EQ(element.get()->holdCount(), 2);
  }
  EXPECT_EQ(destroyed, 1);
}

const qzutil::impl_Sequence& sequenceOf(const Anything& handle) {
  return *static_cast<const qzutil::impl_Sequence*>(handle.get());
}

TEST(SequenceCapacity, FollowsTheReachRule) {
  struct Step {
    int index;
    int capacity;
    int growStep;
  };
  struct {
    int reserve;  // -1: AnySequence()
    std::vector<Step> steps;
  } cases[] = {
      {-1, {{0, 16, 32}, {16, 32, 64}, {32, 64, 128}, {40, 64, 128}}},
      {-1, {{100, 112, 32}, {112, 128, 64}}},
      {-1, {{5, 16, 32}, {3, 16, 32}}},
      {100, {{111, 112, 16}, {112, 128, 32}}},
  };
  for (const auto& c : cases) {
    Anything sequence = c.reserve < 0 ? AnySequence() : AnySequence(c.reserve);
    if (c.reserve >= 0) {
      EXPECT_EQ(sequenceOf(sequence).capacity(), 112);
    }
    for (const Step& step : c.steps) {
      sequence->byIndex(step.index);
      EXPECT_EQ(sequenceOf(sequence).capacity(), step.capacity) << step.index;
      EXPECT_EQ(sequenceOf(sequence).getGrowStep(), step.growStep) << step.index;
      EXPECT_GE(sequence->getSize(), step.index + 1);
    }
  }
}

TEST(SequenceCapacity, ConstructorReservations) {
  struct {
    int argument;
    int capacity;
  } cases[] = {{0, 16}, {15, 16}, {16, 32}, {31, 32}, {100, 112}, {-1, 16}, {-15, 16},
               {-16, 0}, {-31, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(sequenceOf(AnySequence(c.argument)).capacity(), c.capacity) << c.argument;
    EXPECT_EQ(sequenceOf(AnySequence(c.argument)).getGrowStep(), 16);
  }
}

TEST(SequenceCapacity, DecodedAndClonedSequencesHoldRoomForTheirElementsOnly) {
  // 4096 elements is where the room that a count from the input may take at first ends.
  for (int count : {0, 1, 2, 17, 4096, 4100}) {
    AnySequence source;
    for (int i = 0; i < count; ++i) source->append(Anything(i));
    std::string bytes = qzutil::recordBytes(source);
    std::vector<char> memory(bytes.begin(), bytes.end());
    char* cursor = memory.data();
    std::istringstream in(bytes);
    Anything bounded;
    ASSERT_TRUE(Anything::decodeBounded(bytes.data(), bytes.size(), bounded).ok);
    const Anything copies[] = {Anything(&cursor, true), Anything(in, true), bounded,
                               source->clone()};
    for (const Anything& copy : copies) {
      EXPECT_TRUE(copy == source) << count;
      EXPECT_EQ(sequenceOf(copy).capacity(), count) << count;
      EXPECT_EQ(sequenceOf(copy).getGrowStep(), 16) << count;
    }
  }
}

TEST(SequenceCapacity, ACountReadFromAStreamTakesRoomOnlyAsItsElementsArrive) {
  AnySequence three;
  for (int i = 0; i < 3; ++i) three->append(Anything(i));
  std::string bytes = qzutil::recordBytes(three);
  int32_t claimed = 1 << 30;
  std::memcpy(&bytes[8], &claimed, 4);
  std::istringstream in("x" + bytes);  // not at offset 0: no check of the stream's length
  in.get();
  Anything decoded(in, true);
  EXPECT_EQ(decoded->getSize(), 4);  // the three, and the null of the record that was missing
  EXPECT_EQ(sequenceOf(decoded).capacity(), 4096);
}

TEST(SequenceCapacity, InsertAtAppliesTheReachRuleAndRemovalKeepsCapacity) {
  AnySequence sequence;
  sequence->insertAt(0, Anything(1));
  EXPECT_EQ(sequenceOf(sequence).capacity(), 16);
  EXPECT_EQ(sequenceOf(sequence).getGrowStep(), 32);
  sequence->removeAt(0);
  EXPECT_EQ(sequenceOf(sequence).capacity(), 16);
  EXPECT_EQ(sequenceOf(sequence).getGrowStep(), 32);
}

TEST(SequenceCapacity, UnrepresentableCapacityThrowsAndLeavesTheSequence) {
  AnySequence sequence;
  sequence->append(Anything(1));
  EXPECT_THROW(sequence->byIndex(2147483647), std::length_error);
  EXPECT_EQ(sequence->getSize(), 1);
  EXPECT_EQ(sequenceOf(sequence).getGrowStep(), 16);
}

qzutil::platform::ThreadWord threadWord;  // made at start, as the library makes its own

// Every length up to past where the C runtime takes over, at every alignment: the copy
// writes exactly its bytes, the comparison finds a difference at any position, and the
// blanks fill exactly their room.
TEST(ShortBytes, CopyCompareAndFillEveryLengthAtEveryAlignment) {
  std::vector<char> source(200), copy(source.size() + 16);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>(i * 7 + 1);
  for (size_t length = 0; length <= 130; ++length) {
    for (size_t align = 0; align < 8; ++align) {
      SCOPED_TRACE(testing::Message() << "length " << length << ", alignment " << align);
      std::fill(copy.begin(), copy.end(), '\x55');
      char* to = copy.data() + 8 + align;
      const char* from = source.data() + align;
      qzutil::copyBytes(to, from, length);
      ASSERT_EQ(std::memcmp(to, from, length), 0);
      ASSERT_EQ(to[-1], '\x55');
      ASSERT_EQ(to[length], '\x55');
      ASSERT_TRUE(qzutil::sameBytes(to, from, length));
      for (size_t at = 0; at < length; ++at) {
        to[at] ^= 0x20;
        ASSERT_FALSE(qzutil::sameBytes(to, from, length)) << "differing at " << at;
        to[at] ^= 0x20;
      }
      std::fill(copy.begin(), copy.end(), '\x55');
      qzutil::fillBlanks(to, length);
      ASSERT_EQ(std::string(to, length), std::string(length, ' '));
      ASSERT_EQ(to[-1], '\x55');
      ASSERT_EQ(to[length], '\x55');
    }
  }
}

TEST(ThreadWord, EachThreadHasItsOwnStartingAtZero) {
  threadWord.set(7);
  std::uintptr_t seen[2] = {1, 1};
  for (std::uintptr_t& word : seen) {
    std::thread([&word] {
      word = threadWord.get();
      threadWord.set(~std::uintptr_t{0});
    }).join();
  }
  EXPECT_EQ(seen[0], 0u);
  EXPECT_EQ(seen[1], 0u);
  EXPECT_EQ(threadWord.get(), 7u);
  threadWord.set(0);
}

// The mutex "Anything", owned by this thread through a handle of its own; whatever
// fails, no level is left owned when it is closed, as other processes of the user share
// it.
class TextMutex : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(mine.isOpen()); }
  void TearDown() override {
    for (int level = 0; level < 8; ++level) mine.release();
  }
  // Whether another thread can take the mutex now, that is, this one no longer owns it.
  static bool takenElsewhere() {
    bool taken = false;
    std::thread([&taken] {
      qzutil::platform::NamedMutex other("Anything");
      taken = other.tryWait();
      if (taken) other.release();
    }).join();
    return taken;
  }

  qzutil::platform::NamedMutex mine{"Anything"};
};

TEST_F(TextMutex, EachFormattingGivesUpOneLevelOfOwnership) {
  mine.wait();
  mine.wait();
  Anything(1)->asString();  // formats: gives up one level
  Anything()->asString();   // "Null": nothing formatted, nothing given up
  EXPECT_FALSE(takenElsewhere());
  Anything("text")->asString();  // a string's own text gives up one level too
  EXPECT_TRUE(takenElsewhere());
  mine.release();  // not owned any more: no effect
  EXPECT_TRUE(takenElsewhere());

  // Equality reads the other string's text as asString gives it: one level per pair of
  // strings compared, wherever they are, and none where the kinds differ.
  AnySequence strings;
  strings->append(Anything("a"));
  strings->append(Anything("b"));
  Anything sameStrings = strings->clone();
  mine.wait();
  mine.wait();
  mine.wait();
  EXPECT_TRUE(strings == sameStrings);
  EXPECT_FALSE(Anything(1) == Anything("1"));
  EXPECT_FALSE(Anything("1") == Anything(1));
  EXPECT_FALSE(takenElsewhere());
  EXPECT_FALSE(Anything("a") == Anything("b"));
  EXPECT_TRUE(takenElsewhere());
}

// A walk that formats many values asks whether the thread owns the mutex only until it
// learns that it does not, but it asks again after a stream may have run code of the
// caller's, which may have taken the mutex: here a stream buffer that takes it when its
// `takeAt`-th byte is written, after the walk's first formatting has found it not owned.
TEST_F(TextMutex, AWalkGivesUpWhatAStreamTookInTheMiddleOfIt) {
  struct TakingOnce : std::streambuf {
    TakingOnce(qzutil::platform::NamedMutex& mutex, int takeAt) : mutex(mutex), takeAt(takeAt) {}
    int_type overflow(int_type c) override {
      if (++written == takeAt) mutex.wait();
      return traits_type::not_eof(c);
    }
    qzutil::platform::NamedMutex& mutex;
    int takeAt;
    int written = 0;
  };
  AnySequence numbers;  // "{  (3)\n  1" formats 1, then the line break is byte 11
  for (int i = 1; i <= 3; ++i) numbers->append(Anything(i));
  AnySequence nested;  // 12 bytes of the outer record (measured), then the inner one's
  for (const char* text : {"a", "b"}) {
    AnySequence inner;
    inner->append(Anything(text));
    nested->append(inner);
  }
  struct Case {
    const char* what;
    Anything value;
    int takeAt;
    void (*write)(std::ostream&, const Anything&);
  };
  const Case cases[] = {
      {"text form", numbers, 11,
       [](std::ostream& out, const Anything& value) { out << value; }},
      {"binary form to a stream that cannot seek", nested, 13,
       [](std::ostream& out, const Anything& value) { value->binaryPrint(out); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TakingOnce buffer(mine, c.takeAt);
    std::ostream out(&buffer);
    c.write(out, c.value);
    ASSERT_GT(buffer.written, c.takeAt);
    EXPECT_TRUE(takenElsewhere());
  }
}

TEST_F(TextMutex, AFormattingThatThrowsGivesUpItsLevelToo) {
  struct Refusing : std::streambuf {};  // every write fails
  Refusing refusing;
  std::ostream out(&refusing);
  out.exceptions(std::ios::badbit);
  mine.wait();
  EXPECT_THROW(out << Anything(5), std::ios_base::failure);
  EXPECT_TRUE(takenElsewhere());
}

}  // namespace

namespace {

TEST(Decoders, RefuseTheTextFormOnStandardError) {
  std::ostringstream captured;
  std::streambuf* original = std::cerr.rdbuf(captured.rdbuf());
  std::istringstream in("anything");
  Anything fromStream(in, false);
  char bytes[8] = {};
  char* cursor = bytes;
  Anything fromMemory(&cursor, false);
  std::istringstream atEnd("");
  atEnd.peek();
  Anything nothingRead(atEnd, false);
  std::cerr.rdbuf(original);
  EXPECT_EQ(captured.str(),
            "this version does not yet support ASCII anything.\n"
            "this version does not yet support ASCII anything.\n");
  EXPECT_EQ(fromStream.get(), nullptr);
  EXPECT_EQ(fromMemory.get(), nullptr);
  EXPECT_EQ(cursor, bytes);
  EXPECT_EQ(in.tellg(), std::streampos(0));
  EXPECT_TRUE(nothingRead->isNull());
  EXPECT_NE(nothingRead.get(), nullptr);
}

}  // namespace
