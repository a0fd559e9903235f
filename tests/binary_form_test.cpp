// The binary form: writers, the stream and memory decoders, the bounded decoder and
// the deep copy.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "encoding/RecordBytes.h"
#include "qzutil/Anything.h"

namespace {

using Bytes = std::vector<unsigned char>;

// writeRecord calls the lambda once, with the measured size, and writes into the room it returns.
// The end pointer it gives back must match that measure.
Bytes viaBuffer(const Anything& value) {
  std::vector<char> buffer;
  size_t size = 0;
  char* end = qzutil::writeRecord(value, [&](size_t measured) {
    size = measured;
    // Sixteen bytes of 0x5A follow the measured room. If any of them changes, the writer went past
    // its own measure.
    buffer.assign(measured + 16, '\x5A');  // guard bytes after the room measured
    return buffer.data();
  });
  EXPECT_EQ(static_cast<size_t>(end - buffer.data()), size);  // the measure is what was written
  EXPECT_EQ(buffer[size], '\x5A');
  return Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size));
}

Bytes viaStream(const Anything& value) {
  std::stringstream out;
  value->binaryPrint(out);
  // The stream's put position must equal what was written, so the writer never seeks back and
  // leaves a shorter position.
  EXPECT_EQ(out.tellp(), std::streampos(static_cast<std::streamoff>(out.str().size())));
  std::string text = out.str();
  return Bytes(text.begin(), text.end());
}

std::string asString(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// memcpy copies the host's byte order. The byte tables below are little-endian, so these tests
// expect a little-endian host.
Bytes le32(int32_t v) {
  Bytes b(4);
  std::memcpy(b.data(), &v, 4);
  return b;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A record is a 4-byte type code, then a 4-byte payload length, then the payload. record(3,
// le32(5)), for example, is the 12 bytes of the int 5.
Bytes record(int32_t code, const Bytes& payload) {
  return concat({le32(code), le32(static_cast<int32_t>(payload.size())), payload});
}

// A value of every kind, nested and with comments.
Anything everyKind() {
  // These are static so that each call of everyKind holds the same pointer and block. That lets
  // two calls compare equal.
  static char bytes[4] = {0, 1, '\xFF', 'z'};
  static int target;
  AnyMap map;
  map["null"] = Anything();
  map["char"] = Anything('c');
  map["int"] = Anything(-123456);
  map["short"] = Anything(short{-12});
  map["float"] = Anything(1.25f);
  map["double"] = Anything(-2.5e300);
  map["string"] = Anything("text with \"quotes\"");
  map["empty"] = Anything("");
  map["pointer"] = Anything(static_cast<void*>(&target));
  map["memory"] = Anything(bytes, 4);
  map["noBytes"] = Anything(bytes, 0);
  // Index 2 creates a sequence that reaches that index. Keying element 0 then turns it into a map,
  // so the list nests containers two deep.
  map["list"][2] = Anything(7);
  map["list"][0]["Inner"] = Anything(1.0);
  map["Empty map"] = AnyMap();
  map[""] = Anything("empty key");
  map->setComment("int", "a comment");
  // This is a comment of 126 characters. With its zero byte it fills the 127 that one length byte
  // allows; 127 characters throw, as a later test shows.
  map->setComment("list", std::string(126, 'c').c_str());
  return map;
}

std::vector<Anything> sampleValues() {
  // Static for the same reason as in everyKind: the pointer and memory values must stay the same
  // from call to call.
  static char bytes[3] = {1, 2, 3};
  return {Anything(),       Anything(char{1}),   Anything(7),        Anything(short{-2}),
          Anything(0.5f),   Anything(1e-9),  Anything("abc"),    Anything(""),
          Anything(static_cast<void*>(bytes)), Anything(bytes, 3), Anything(bytes, 0),
          AnySequence(),    AnyMap(),        everyKind()};
}

TEST(BinaryForm, WorkedExamplesByteForByte) {
  AnySequence pair;
  pair->append(Anything(5));
  pair->append(Anything());
  AnyMap single;
  single["a"] = Anything('x');
  // Anything(5) is code 3, length 4, payload 5. Null is code 1 with length 0. "" has length 1, for
  // its zero byte. The pair is code 100 (0x64), and its length 24 is 4 for the count, 12 for the
  // int and 8 for the null. The map is code 101 (0x65), and its length 18 is 4 for the count, plus
  // 3 for the key {2,'a',0}, plus 9 for the char record (code 2, length 1, 'x'), plus 2 for the
  // empty comment {1,0}.
  struct {
    Anything value;
    Bytes expected;
  } cases[] = {
      {Anything(5), {3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0}},
      {Anything(), {1, 0, 0, 0, 0, 0, 0, 0}},
      {Anything(""), {7, 0, 0, 0, 1, 0, 0, 0, 0}},
      {pair, concat({{0x64, 0, 0, 0, 0x18, 0, 0, 0, 2, 0, 0, 0},
                     {3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0},
                     {1, 0, 0, 0, 0, 0, 0, 0}})},
      {single, {0x65, 0, 0, 0, 0x12, 0, 0, 0, 1, 0, 0, 0, 2, 0x61, 0, 2, 0, 0, 0, 1, 0, 0, 0,
                0x78, 1, 0}},
      {AnySequence(), {100, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0}},
      {AnyMap(), {101, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(viaBuffer(c.value), c.expected);
    EXPECT_EQ(viaStream(c.value), c.expected);
  }
}

TEST(BinaryForm, ConstAndMutablePointersWriteTheSameRecord) {
  // Const and mutable pointers share one type code, so both write the same bytes.
  int target = 0;
  EXPECT_EQ(viaBuffer(Anything(static_cast<const void*>(&target))),
            viaBuffer(Anything(static_cast<void*>(&target))));
}

TEST(BinaryForm, SizeMatchesBothWritersAndEveryDecoderRoundTrips) {
  for (const Anything& value : sampleValues()) {
    Bytes written = viaBuffer(value);
    EXPECT_EQ(viaStream(value), written);

    std::vector<char> memory(written.begin(), written.end());
    char* cursor = memory.data();
    // The memory decoder moves the cursor to the end of the record it read. The following check
    // expects exactly the whole buffer.
    Anything fromMemory(&cursor, true);
    EXPECT_TRUE(fromMemory == value) << value->asString();
    EXPECT_EQ(cursor - memory.data(), static_cast<ptrdiff_t>(memory.size()));

    std::istringstream in(asString(written));
    Anything fromStream(in, true);
    EXPECT_TRUE(fromStream == value) << value->asString();
    EXPECT_EQ(in.tellg(), std::streampos(static_cast<std::streamoff>(written.size())));

    Anything bounded;
    // `used` is the number of bytes the record took. On failure, errorOffset and reason name the
    // fault.
    Anything::DecodeStatus status = Anything::decodeBounded(memory.data(), memory.size(), bounded);
    ASSERT_TRUE(status.ok) << status.reason << " at " << status.errorOffset;
    EXPECT_EQ(status.used, memory.size());
    EXPECT_TRUE(bounded == value);
    // Decoded values write the same bytes again: keys, comments and order survive.
    EXPECT_EQ(viaBuffer(bounded), written);
    EXPECT_EQ(viaBuffer(fromMemory), written);
    EXPECT_EQ(viaBuffer(fromStream), written);
  }
}

// A stream buffer that cannot seek: container lengths are measured beforehand.
class AppendOnly : public std::streambuf {
 public:
  std::string data;

 protected:
  // Only appending is supported. streambuf's default seekoff and seekpos fail, so a writer that
  // seeks back to patch a container length would fail here.
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) data.push_back(static_cast<char>(c));
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    data.append(s, static_cast<size_t>(n));
    return n;
  }
};

TEST(BinaryForm, ContainersPrintToStreamsThatCannotSeek) {
  AppendOnly sink;
  std::ostream out(&sink);
  Anything value = everyKind();
  value->binaryPrint(out);
  EXPECT_TRUE(out.good());
  // The stream form must equal the buffer form byte for byte, even without seeking.
  EXPECT_EQ(sink.data, asString(viaBuffer(value)));
}

TEST(BinaryForm, SeveralRecordsFollowOneAnotherOnAStream) {
  std::stringstream out;
  // Each binaryPrint appends one record straight after the last, with nothing in between.
  everyKind()->binaryPrint(out);
  Anything(3)->binaryPrint(out);
  AnySequence()->binaryPrint(out);
  EXPECT_EQ(out.str(), asString(concat({viaBuffer(everyKind()), viaBuffer(Anything(3)),
                                        viaBuffer(AnySequence())})));
}

TEST(BinaryForm, KeysAndCommentsTooLongForTheFormatThrowBeforeWriting) {
  // 127 characters plus the zero byte need 128, one more than a length byte may hold.
  std::string longText(127, 'k');
  for (bool inKey : {true, false}) {
    AnyMap map;
    map["a"] = Anything(1);
    if (inKey) {
      map[longText.c_str()] = Anything(2);
    } else {
      map->setComment("b", longText.c_str());
    }
    int size = 0;
    EXPECT_THROW(map->binarySize(size), std::length_error);
    std::vector<char> buffer(4096, '\0');
    char* cursor = buffer.data();
    // binaryWrite throws with the cursor past what it already wrote: the 12-byte map header and
    // entry "a". That entry is 3 bytes of key, a 12-byte int and a 2-byte empty comment.
    EXPECT_THROW(map->binaryWrite(cursor), std::length_error);
    // The entry "a" was written; nothing of the long entry was.
    Bytes entryA = {2, 'a', 0, 3, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 1, 0};
    EXPECT_EQ(cursor - buffer.data(), 12 + static_cast<ptrdiff_t>(entryA.size()));
    std::stringstream out;
    EXPECT_THROW(map->binaryPrint(out), std::length_error);
    // The deep copy keeps them all the same.
    Anything copy = map->clone();
    EXPECT_TRUE(copy == map);
    // A key that is not in the map has the empty comment.
    EXPECT_STREQ(copy->getComment("b"), inKey ? "" : longText.c_str());
  }
}

Bytes nestedSequences(int levels) {
  // The innermost record is a null. Each level wraps the previous one in a sequence record whose
  // count is 1.
  Bytes inner = record(1, {});
  for (int i = 0; i < levels; ++i) inner = record(100, concat({le32(1), inner}));
  return inner;
}

int depthOf(Anything value) {
  int depth = 0;
  // This follows element 0 while it is a sequence, counting the sequences on the way.
  while (value->getType() == Anything::ANY_SEQUENCE) {
    ++depth;
    value = value->byIndex(0);
  }
  return depth;
}

TEST(BinaryForm, NestingDepthIsLimitedEverywhere) {
  // The three depths are just under, at and just past the limit.
  for (int levels : {Anything::kMaxDepth - 1, Anything::kMaxDepth, Anything::kMaxDepth + 1}) {
    bool accepted = levels <= Anything::kMaxDepth;
    Bytes bytes = nestedSequences(levels);
    std::vector<char> memory(bytes.begin(), bytes.end());
    char* cursor = memory.data();
    // Even past the limit, the memory decoder steps over the whole input.
    Anything fromMemory(&cursor, true);
    EXPECT_EQ(cursor - memory.data(), static_cast<ptrdiff_t>(memory.size()));
    std::istringstream in(asString(bytes));
    Anything fromStream(in, true);
    Anything bounded;
    Anything::DecodeStatus status = Anything::decodeBounded(memory.data(), memory.size(), bounded);
    EXPECT_EQ(status.ok, accepted);
    if (accepted) {
      EXPECT_EQ(depthOf(fromMemory), levels);
      EXPECT_EQ(depthOf(fromStream), levels);
      EXPECT_EQ(depthOf(bounded), levels);
      EXPECT_EQ(viaBuffer(fromMemory), bytes);
    } else {
      // The innermost container that is too deep becomes null.
      EXPECT_EQ(depthOf(fromMemory), Anything::kMaxDepth);
      EXPECT_EQ(depthOf(fromStream), Anything::kMaxDepth);
      // Every level adds a 12-byte header of code, length and count. The container past the limit
      // therefore starts at 12 * kMaxDepth, where the bounded decoder reports it.
      EXPECT_EQ(status.errorOffset, 12u * Anything::kMaxDepth);
    }
  }
  Anything deep;
  Anything* level = &deep;
  // Each [0] on a null makes it a sequence. This builds kMaxDepth + 1 levels, one too many.
  for (int i = 0; i <= Anything::kMaxDepth; ++i) level = &(*level)[0];
  int size = 0;
  EXPECT_THROW(deep->binarySize(size), std::length_error);
  EXPECT_THROW(deep->clone(), std::length_error);
  EXPECT_THROW(static_cast<void>(deep == deep), std::length_error);
  std::ostringstream text;
  EXPECT_THROW(text << deep, std::length_error);
}

TEST(BinaryForm, ValuesNestedAMillionLevelsAreDestroyedWithoutRecursion) {
  Anything root = AnySequence();
  Anything level = root;
  for (int i = 0; i < 1000000; ++i) {
    // Maps and sequences alternate, starting with a map below the sequence at the root.
    Anything next = i % 2 ? Anything(AnySequence()) : Anything(AnyMap());
    if (level->getType() == Anything::ANY_SEQUENCE) {
      level->append(next);
    } else {
      level["k"] = next;
    }
    level = next;
  }
  // Dropping `level` leaves the root's chain as the only owner of each node.
  level = Anything();
  int depth = 0;
  // byIndex(0) works on maps too. Each level holds one element except the last, which is empty.
  // The root plus the first 999999 levels made give 1000000.
  for (Anything walk = root; walk->getSize() == 1; walk = walk->byIndex(0)) ++depth;
  EXPECT_EQ(depth, 1000000);
  root = Anything();  // would overflow the stack if destruction recursed
  EXPECT_EQ(root->getType(), Anything::ANY_NULL);
}

TEST(StreamDecoder, RefusesOrYieldsNullOnBadInput) {
  Bytes intRecord = viaBuffer(Anything(5));
  struct {
    const char* what;
    Bytes input;
    std::streamoff startAt;
    int type;
    std::streamoff endsAt;  // -1: the stream is in a failed state
  } cases[] = {
      {"two records from offset 0", concat({intRecord, intRecord}), 0, 1, 8},
      {"unknown code 10", concat({{0}, record(10, {1, 2, 3})}), 1, 1, 9},
      {"unknown code 99", concat({{0}, record(99, {1, 2, 3})}), 1, 1, 9},
      {"unknown code 0", concat({{0}, record(0, {1, 2, 3})}), 1, 1, 9},
      {"unknown code 102", concat({{0}, record(102, {1, 2, 3})}), 1, 1, 9},
      {"negative code", concat({{0}, record(-100, {1, 2, 3})}), 1, 1, 9},
      {"container without its count", concat({{0}, le32(101), le32(4), {1, 2}}), 1, 1, -1},
      {"string longer than the stream",
       concat({{0}, le32(7), le32(200000), Bytes(70000, 'x')}), 1, 1, -1},
      {"null with a payload", concat({{0}, record(1, {1, 2, 3}), {0}}), 1, 1, 9},
      {"short header", {3, 0, 0, 0, 4}, 0, 1, -1},
      {"short payload", {0, 3, 0, 0, 0, 4, 0, 0, 0, 5}, 1, 1, -1},
      {"short string", concat({{0}, le32(7), le32(10), {'a', 'b'}}), 1, 1, -1},
      {"negative length at the start", concat({le32(9), le32(-8)}), 0, 1, 8},
  };
  for (const auto& c : cases) {
    std::istringstream in(asString(c.input));
    // The start offset is what the decoder sees as the stream's position.
    in.seekg(c.startAt);
    Anything value(in, true);
    EXPECT_EQ(value->getType(), c.type) << c.what;
    if (c.endsAt < 0) {
      EXPECT_TRUE(in.fail()) << c.what;
    } else {
      EXPECT_EQ(in.tellg(), std::streampos(c.endsAt)) << c.what;
    }
  }
}

// Serves the first `available` bytes of `bytes`, then throws from underflow.
class FailingBuffer : public std::streambuf {
 public:
  FailingBuffer(std::string bytes, size_t available) : bytes_(std::move(bytes)) {
    // Only the first `available` bytes are readable. Reading past them calls underflow, which
    // throws.
    setg(&bytes_[0], &bytes_[0], &bytes_[0] + available);
  }

 protected:
  int_type underflow() override { throw std::runtime_error("device failed"); }

 private:
  std::string bytes_;
};

// How the read ended: it returned, the buffer threw its own error, or the stream threw because the
// exception mask covered the state set.
enum class Outcome { kReturned, kBufferException, kStreamFailure };

// What leaving `read` did, and the state it left the stream in.
std::pair<Outcome, std::ios::iostate> observe(std::istream& in,
                                              const std::function<void()>& read) {
  Outcome outcome = Outcome::kReturned;
  try {
    read();
  } catch (const std::ios::failure&) {
    outcome = Outcome::kStreamFailure;
  } catch (const std::runtime_error&) {
    outcome = Outcome::kBufferException;
  }
  return {outcome, in.rdstate()};
}

TEST(StreamDecoder, BufferFailuresLeaveTheStreamAsIstreamReadDoes) {
  // Twelve bytes served are the 8-byte header and 4 characters. The string is cut there.
  std::string bytes = asString(viaBuffer(Anything("a text longer than what is served")));
  for (std::ios::iostate mask : {std::ios::goodbit, std::ios::failbit, std::ios::badbit,
                                 std::ios::badbit | std::ios::failbit}) {
    FailingBuffer referenceBuffer(bytes, 12);
    std::istream reference(&referenceBuffer);
    reference.exceptions(mask);
    char sink[64];
    // istream::read on the same failing buffer and mask is the reference. The decoder must leave
    // the same outcome and state flags for each mask.
    auto expected = observe(reference, [&] { reference.read(sink, sizeof sink); });

    FailingBuffer buffer(bytes, 12);
    std::istream in(&buffer);
    in.exceptions(mask);
    Anything value;
    auto actual = observe(in, [&] { value = Anything(in, true); });
    EXPECT_EQ(actual, expected) << "exception mask " << mask;
    if (actual.first == Outcome::kReturned) {
      // When nothing is thrown, the cut record yields null.
      EXPECT_EQ(value->getType(), Anything::ANY_NULL);
    }
  }
}

TEST(StreamDecoder, DecodesRecordsAfterTheStartOneByOne) {
  Bytes intRecord = viaBuffer(Anything(5));
  Bytes textRecord = viaBuffer(Anything("ab"));
  std::istringstream in(asString(concat({{0}, intRecord, textRecord})));
  // Skipping one byte moves past offset 0 and its check against the stream's length.
  in.get();
  Anything first(in, true);
  Anything second(in, true);
  EXPECT_EQ(static_cast<int>(first), 5);
  EXPECT_STREQ(static_cast<const char*>(second), "ab");
  // peek at the end sets eofbit before the next decode.
  in.peek();
  Anything atEnd(in, false);  // end of file: null, and no message
  EXPECT_EQ(atEnd->getType(), Anything::ANY_NULL);
  // The null value still has an object behind it.
  EXPECT_NE(atEnd.get(), nullptr);
}

// Serves `bytes` as the part of a larger stream that begins at position `base`.
class FarAlongBuffer : public std::streambuf {
 public:
  // Positions are reported as base_ plus the offset into bytes_. The stream therefore appears to
  // lie far along a larger one.
  FarAlongBuffer(std::string bytes, std::streamoff base) : bytes_(std::move(bytes)), base_(base) {
    setg(&bytes_[0], &bytes_[0], &bytes_[0] + bytes_.size());
  }

 protected:
  pos_type seekoff(off_type offset, std::ios::seekdir from, std::ios::openmode which) override {
    // This computes the offset's origin as an absolute position, then lets seekpos map it into the
    // buffer.
    off_type origin = from == std::ios::beg   ? 0
                      : from == std::ios::cur ? base_ + (gptr() - eback())
                                              : base_ + static_cast<off_type>(bytes_.size());
    return seekpos(pos_type(origin + offset), which);
  }
  pos_type seekpos(pos_type position, std::ios::openmode) override {
    off_type at = static_cast<off_type>(position) - base_;
    // A position outside the served bytes fails with -1, as streambuf's seek functions do.
    if (at < 0 || at > static_cast<off_type>(bytes_.size())) return pos_type(off_type(-1));
    setg(eback(), eback() + at, egptr());
    return position;
  }

 private:
  std::string bytes_;
  std::streamoff base_;
};

TEST(StreamDecoder, APositionThatIsAMultipleOf4GiBIsNotTheStart) {
  const std::streamoff fourGiB = std::streamoff{1} << 32;
  Bytes first = viaBuffer(Anything(1)), second = viaBuffer(Anything(2));
  // The first record occupies [2^32 - 12, 2^32), so the second starts exactly at 2^32. The low 32
  // bits of that position are all zero.
  std::streamoff base = fourGiB - static_cast<std::streamoff>(first.size());
  FarAlongBuffer buffer(asString(concat({first, second})), base);
  std::istream in(&buffer);
  in.seekg(base);
  std::vector<int> values;
  // A reader of every record until the stream says no more; bounded, so that a decoder
  // that takes 4 GiB for the start fails here instead of looping.
  while (in.good() && values.size() < 3) {
    Anything value(in, true);
    // Only a read that leaves the stream good counts. The third read hits the end, sets eof and
    // stops the loop.
    if (in.good()) values.push_back(static_cast<int>(value));
  }
  EXPECT_EQ(values, (std::vector<int>{1, 2}));
  EXPECT_TRUE(in.eof());
}

TEST(StreamDecoder, StringsCutAtTheirFirstZeroAndPayloadsWithoutOne) {
  // The first payload "ab\0c\0" reads as "ab". The second, "xy" with no zero byte, reads as "xy".
  // In both cases the length field decides how many bytes are used.
  Bytes input = concat({record(7, {'a', 'b', 0, 'c', 0}), record(7, {'x', 'y'})});
  for (bool fromStream : {true, false}) {
    Anything first, second;
    size_t consumed;
    std::vector<char> memory(input.begin(), input.end());
    if (fromStream) {
      // Offset 0 holds two records, so read from a stream that starts one byte in.
      std::istringstream shifted("\x01" + asString(input));
      shifted.get();
      first = Anything(shifted, true);
      second = Anything(shifted, true);
      // The leading byte is taken off, so `consumed` counts only the two records.
      consumed = static_cast<size_t>(static_cast<std::streamoff>(shifted.tellg())) - 1;
    } else {
      char* cursor = memory.data();
      first = Anything(&cursor, true);
      second = Anything(&cursor, true);
      consumed = static_cast<size_t>(cursor - memory.data());
    }
    EXPECT_STREQ(static_cast<const char*>(first), "ab");
    EXPECT_STREQ(static_cast<const char*>(second), "xy");
    EXPECT_EQ(consumed, input.size());
  }
}

Bytes entry(const std::string& key, const Bytes& value, const std::string& comment) {
  Bytes keyBytes(key.begin(), key.end());
  Bytes commentBytes(comment.begin(), comment.end());
  // Both length bytes count the text's zero byte. entry("a", r, ""), for example, is {2,'a',0},
  // then r, then {1,0}.
  return concat({{static_cast<unsigned char>(key.size() + 1)}, keyBytes, {0}, value,
                 {static_cast<unsigned char>(comment.size() + 1)}, commentBytes, {0}});
}

Bytes mapRecord(int32_t count, const Bytes& entries) {
  return record(101, concat({le32(count), entries}));
}

TEST(Decoders, MapKeysDifferingInCaseMergeIntoTheFirstSpelling) {
  // The two keys differ only in case. The stream and memory decoders merge them into the first
  // spelling, with the second value and comment. The bounded decoder rejects them.
  Bytes input = mapRecord(2, concat({entry("Key", record(3, le32(1)), "first"),
                                     entry("KEY", record(3, le32(2)), "second")}));
  std::vector<char> memory(input.begin(), input.end());
  char* cursor = memory.data();
  std::istringstream in(asString(input));
  for (Anything map : {Anything(&cursor, true), Anything(in, true)}) {
    ASSERT_EQ(map->getSize(), 1);
    EXPECT_STREQ(map->keyAt(0), "Key");
    EXPECT_EQ(static_cast<int>(map["key"]), 2);
    EXPECT_STREQ(map->getComment("key"), "second");
  }
  Anything bounded;
  Anything::DecodeStatus status = Anything::decodeBounded(memory.data(), memory.size(), bounded);
  EXPECT_FALSE(status.ok);
  EXPECT_STREQ(status.reason, "map keys out of order or repeated");
}

TEST(Decoders, BadKeyLengthEndsTheMapWithWhatWasDecoded) {
  // 0 leaves no room for the zero byte. 128 and 200 go over the limit of 127.
  for (unsigned char badLength : {0, 128, 200}) {
    Bytes good = entry("a", record(3, le32(1)), "");
    Bytes bad = concat({{badLength}, {'b', 0}, record(3, le32(2)), {1, 0}});
    Bytes input = concat({mapRecord(2, concat({good, bad})), viaBuffer(Anything(9))});
    std::vector<char> memory(input.begin(), input.end());
    char* cursor = memory.data();
    Anything fromMemory(&cursor, true);
    EXPECT_EQ(fromMemory->getSize(), 1);
    EXPECT_EQ(static_cast<int>(fromMemory["a"]), 1);
    // The memory decoder steps to the end of the map record, so the next one decodes.
    EXPECT_EQ(static_cast<int>(Anything(&cursor, true)), 9);

    std::istringstream in("\x01" + asString(input));
    in.get();
    Anything fromStream(in, true);
    EXPECT_EQ(fromStream->getSize(), 1);
    // The stream decoder ends the map and leaves the stream failed, instead of stepping to the
    // next record.
    EXPECT_TRUE(in.fail());
  }
}

TEST(Decoders, ASequenceCutShortByTheEndOfAStreamEndsThere) {
  struct {
    const char* what;
    Bytes input;
    // Each count claims more elements than follow. The decoder stops at the first read that fails,
    // and does not fill the claimed count with nulls.
    int elements;  // the one element read, then the null of the read that failed
  } cases[] = {
      {"count 4, one element present", record(100, concat({le32(4), viaBuffer(Anything(1))})), 2},
      // Twelve bytes that claim 2^31 - 1 elements must not make billions of nulls.
      {"count 2^31 - 1, one element present",
       record(100, concat({le32(0x7FFFFFFF), viaBuffer(Anything(1))})), 2},
  };
  for (const auto& c : cases) {
    std::istringstream in("\x01" + asString(c.input));
    in.get();
    Anything sequence(in, true);
    ASSERT_EQ(sequence->getSize(), c.elements) << c.what;
    EXPECT_EQ(static_cast<int>(sequence[0]), 1) << c.what;
    EXPECT_TRUE(sequence[1]->isNull()) << c.what;
    EXPECT_TRUE(in.fail()) << c.what;
  }
}

TEST(StreamDecoder, AMapEntryCutShortByTheEndOfTheStreamEndsTheMap) {
  // Entry "b" has an int header that claims 4 bytes, but only one byte, 9, follows.
  Bytes input = mapRecord(2, concat({entry("a", record(3, le32(1)), "note"), {2, 'b', 0},
                                     le32(3), le32(4), {9}}));
  std::istringstream in("\x01" + asString(input));
  in.get();
  Anything map(in, true);
  ASSERT_EQ(map->getSize(), 2);
  EXPECT_EQ(static_cast<int>(map["a"]), 1);
  EXPECT_STREQ(map->getComment("a"), "note");
  EXPECT_TRUE(map["b"]->isNull());  // its value could not be read
  EXPECT_TRUE(in.fail());
}

TEST(Decoders, KeyLengthCountsTheZeroByteEvenWhenTheInputHasNone) {
  // A length byte of 127 whose last byte is not zero: the key keeps 126 characters, so
  // the decoded map can be written again.
  std::string text(127, 'k');
  Bytes keyBytes(text.begin(), text.end());
  // 127 'k' and no zero byte, then the value record and an empty comment.
  Bytes input = mapRecord(1, concat({{127}, keyBytes, record(3, le32(5)), {1, 0}}));
  std::vector<char> memory(input.begin(), input.end());
  char* cursor = memory.data();
  std::istringstream in(asString(input));
  for (Anything map : {Anything(&cursor, true), Anything(in, true)}) {
    ASSERT_EQ(map->getSize(), 1);
    EXPECT_EQ(std::string(map->keyAt(0)), std::string(126, 'k'));
    EXPECT_EQ(static_cast<int>(map->byIndex(0)), 5);
    int size = 0;
    // A key of 126 characters fits the format, so measuring the decoded map succeeds.
    EXPECT_NO_THROW(map->binarySize(size));
  }
}

TEST(StreamDecoder, LargePayloadsAreReadInSteps) {
  std::vector<char> block(200000);
  // The bytes follow the pattern i * 7 mod 256. A step that lands bytes in the wrong place would
  // then show up in the comparison.
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7);
  Anything value(block.data(), static_cast<int>(block.size()));
  std::istringstream in(asString(viaBuffer(value)));
  Anything decoded(in, true);
  EXPECT_TRUE(decoded == value);
}

TEST(Decoders, AMapEntryCutShortEndsTheMapWithWhatWasDecoded) {
  Bytes first = entry("a", record(3, le32(1)), "one");
  Bytes keyAndValue = concat({{2, 'b', 0}, record(3, le32(2))});
  struct {
    const char* what;
    Bytes rest;       // what follows the first entry
    int size;         // entries decoded
    // The memory decoder cannot see where its input ends, so it is checked only for the faults in
    // the bytes themselves.
    bool fromMemory;  // the memory decoder sees the fault too (it cannot see cuts)
  } cases[] = {
      {"stream ends in a key", {3, 'b'}, 1, false},
      {"stream ends before a comment", keyAndValue, 2, false},
      {"stream ends in a comment", concat({keyAndValue, {4, 't'}}), 2, false},
      {"comment length 0", concat({keyAndValue, {0}}), 2, true},
      {"comment length 200", concat({keyAndValue, {200, 't', 0}}), 2, true},
  };
  for (const auto& c : cases) {
    Bytes input = mapRecord(2, concat({first, c.rest}));
    std::istringstream in("\x01" + asString(input));
    in.get();
    Anything fromStream(in, true);
    EXPECT_TRUE(in.fail()) << c.what;
    ASSERT_EQ(fromStream->getSize(), c.size) << c.what;
    EXPECT_STREQ(fromStream->getComment("a"), "one") << c.what;
    if (c.size == 2) {
      EXPECT_EQ(static_cast<int>(fromStream["b"]), 2) << c.what;
      EXPECT_STREQ(fromStream->getComment("b"), "") << c.what;
    }
    if (c.fromMemory) {
      std::vector<char> memory(input.begin(), input.end());
      char* cursor = memory.data();
      Anything fromMemory(&cursor, true);
      EXPECT_TRUE(fromMemory == fromStream) << c.what;
      EXPECT_EQ(cursor - memory.data(), static_cast<ptrdiff_t>(memory.size())) << c.what;
    }
  }
}

TEST(Decoders, NegativePayloadLengthsFailAsAllocations) {
  for (int32_t code : {Anything::ANY_STRING, Anything::ANY_MEMORY}) {
    // A length of -1 makes both decoders throw bad_alloc. The memory decoder's cursor does not
    // move.
    Bytes input = concat({le32(code), le32(-1), {'a', 0}});
    std::vector<char> memory(input.begin(), input.end());
    char* cursor = memory.data();
    EXPECT_THROW(Anything(&cursor, true), std::bad_alloc) << code;
    EXPECT_EQ(cursor, memory.data()) << code;
    // Past offset 0, where the stream's length is not compared with the record's.
    std::istringstream in("\x01" + asString(input));
    in.get();
    EXPECT_THROW(Anything(in, true), std::bad_alloc) << code;
  }
}

TEST(StreamDecoder, AContainerPastTheDepthLimitSkipsOnlyThePayloadItsLengthNames) {
  // The innermost sequence lies past the limit; its length field decides how much of
  // the stream is stepped over before the next record.
  for (int32_t length : {0, -4, 4}) {
    // A length of 0 or -4 steps over nothing. A length of 4 steps over its 4-byte count of 0.
    // Either way the int 9 that follows must decode next.
    Bytes tooDeep = concat({le32(Anything::ANY_SEQUENCE), le32(length),
                            length > 0 ? le32(0) : Bytes()});
    Bytes inner = tooDeep;
    for (int i = 0; i < Anything::kMaxDepth; ++i) inner = record(100, concat({le32(1), inner}));
    Bytes input = concat({{0}, inner, viaBuffer(Anything(9))});
    std::istringstream in(asString(input));
    in.get();
    Anything nested(in, true);
    EXPECT_EQ(depthOf(nested), Anything::kMaxDepth) << length;
    EXPECT_EQ(static_cast<int>(Anything(in, true)), 9) << length;
  }
}

TEST(Decoders, SequenceCountsOfMinus32OrLessThrowLengthError) {
  for (int32_t count : {-1, -31, -32, INT32_MIN}) {
    // -1 and -31 decode as empty sequences. -32 and below throw length_error, and the memory
    // cursor stays at the start.
    bool rejected = count <= -32;
    Bytes input = record(100, le32(count));
    std::vector<char> memory(input.begin(), input.end());
    char* cursor = memory.data();
    std::istringstream in(asString(input));
    if (rejected) {
      EXPECT_THROW(Anything(&cursor, true), std::length_error) << count;
      EXPECT_EQ(cursor, memory.data()) << count;
      EXPECT_THROW(Anything(in, true), std::length_error) << count;
    } else {
      Anything fromMemory(&cursor, true);
      Anything fromStream(in, true);
      EXPECT_EQ(fromMemory->getType(), Anything::ANY_SEQUENCE) << count;
      EXPECT_EQ(fromMemory->getSize(), 0) << count;
      EXPECT_TRUE(fromStream == fromMemory) << count;
    }
  }
}

TEST(MemoryDecoder, StepsOverUnknownRecordsAndMovesTheCursor) {
  Bytes input = concat({record(50, {1, 2, 3, 4, 5}), viaBuffer(Anything("x")), viaBuffer(Anything(2))});
  std::vector<char> memory(input.begin(), input.end());
  char* cursor = memory.data();
  EXPECT_TRUE(Anything(&cursor, true)->isNull());
  // The unknown code 50 is stepped over with its 5-byte payload, 8 + 5 = 13 bytes. The stream
  // decoder, by contrast, leaves the payload unread.
  EXPECT_EQ(cursor - memory.data(), 13);
  EXPECT_STREQ(static_cast<const char*>(Anything(&cursor, true)), "x");
  EXPECT_EQ(static_cast<int>(Anything(&cursor, true)), 2);
  EXPECT_EQ(cursor - memory.data(), static_cast<ptrdiff_t>(memory.size()));
  char* unchanged = memory.data();
  // With false, the memory decoder gives no object at all and leaves the cursor where it was.
  Anything text(&unchanged, false);
  EXPECT_EQ(text.get(), nullptr);
  EXPECT_EQ(unchanged, memory.data());
}

TEST(BoundedDecoder, RejectsEveryTruncationOfAValidRecord) {
  Bytes bytes = viaBuffer(everyKind());
  std::vector<char> memory(bytes.begin(), bytes.end());
  for (size_t length = 0; length < memory.size(); ++length) {
    // A copy of exactly `length` bytes, so that a read past it is caught by sanitizers.
    std::vector<char> prefix(memory.begin(), memory.begin() + static_cast<ptrdiff_t>(length));
    // The value starts as 1, so the check below shows that each failure resets it to null.
    Anything value(1);
    Anything::DecodeStatus status = Anything::decodeBounded(prefix.data(), prefix.size(), value);
    EXPECT_FALSE(status.ok) << length;
    EXPECT_LE(status.errorOffset, length);
    EXPECT_NE(status.reason, nullptr);
    EXPECT_TRUE(value->isNull());
  }
}

TEST(BoundedDecoder, NamesTheFirstFault) {
  struct {
    const char* what;
    Bytes input;
    size_t offset;
    const char* reason;
  } cases[] = {
      {"unknown type", record(10, {}), 0, "unknown type code"},
      {"length past the end", concat({le32(3), le32(5), le32(1)}), 4,
       "record length runs past the end of its container or input"},
      {"negative length", concat({le32(9), le32(-1)}), 4,
       "record length runs past the end of its container or input"},
      {"int of 3 bytes", record(3, {1, 2, 3}), 4, "wrong payload length for the type"},
      {"null with payload", record(1, {0}), 4, "wrong payload length for the type"},
      {"string without zero", record(7, {'a'}), 8, "string is not one zero-terminated text"},
      {"string with inner zero", record(7, {'a', 0, 'b', 0}), 8,
       "string is not one zero-terminated text"},
      {"empty string payload", record(7, {}), 8, "string is not one zero-terminated text"},
      {"count too large", record(100, le32(1)), 8, "count larger than its record can hold"},
      {"negative count", record(100, le32(-1)), 8, "count larger than its record can hold"},
      {"huge map count", record(101, concat({le32(0x7FFFFFFF), Bytes(12)})), 8,
       "count larger than its record can hold"},
      {"container without count", record(100, {0, 0}), 4, "container too short for its count"},
      {"trailing bytes in container", record(100, concat({le32(0), {0}})), 12,
       "container length does not match its contents"},
      {"element past its container",
       concat({record(100, concat({le32(1), le32(1), le32(4)})), le32(0)}), 16,
       "record length runs past the end of its container or input"},
      {"key length 0", mapRecord(1, concat({{0}, record(1, {}), {1, 0}, Bytes(4)})), 12,
       "key or comment length out of range"},
      {"key length 200", mapRecord(1, concat({{200}, record(1, {}), {1, 0}, Bytes(4)})), 12,
       "key or comment length out of range"},
      {"key without zero", mapRecord(1, concat({{2, 'a', 'b'}, record(1, {}), {1, 0}})), 13,
       "key or comment is not one zero-terminated text"},
      {"comment length 0", mapRecord(1, concat({{2, 'a', 0}, record(1, {}), {0}, Bytes(1)})), 23,
       "key or comment length out of range"},
      {"keys out of order",
       mapRecord(2, concat({entry("b", record(1, {}), ""), entry("A", record(1, {}), "")})), 25,
       "map keys out of order or repeated"},
      {"key past its record", mapRecord(1, concat({{100}, Bytes(11, 'k')})), 12,
       "key or comment runs past its record"},
      {"bad element in a map", mapRecord(1, concat({{2, 'a', 0}, record(10, {}), {1, 0}})), 15,
       "unknown type code"},
      {"comment missing after the value", mapRecord(1, concat({{3, 'a', 'b', 0}, record(1, {})})),
       24, "truncated map entry"},
  };
  // Offsets are traced from each input. In "element past its container", the count is at 8, the
  // element's code at 12 and its length at 16. That length reaches beyond the container's end at
  // 20. In "keys out of order", entry "b" takes 13 bytes from offset 12, so entry "A" starts at
  // 25.
  for (const auto& c : cases) {
    std::vector<char> memory(c.input.begin(), c.input.end());
    Anything value;
    Anything::DecodeStatus status = Anything::decodeBounded(memory.data(), memory.size(), value);
    EXPECT_FALSE(status.ok) << c.what;
    EXPECT_EQ(status.errorOffset, c.offset) << c.what;
    EXPECT_STREQ(status.reason, c.reason) << c.what;
  }
}

TEST(BoundedDecoder, TreatsNullDataAsNoBytes) {
  for (size_t size : {size_t{0}, size_t{12}}) {
    Anything value(3);
    // A null pointer is read as zero bytes even when the size given is 12, so the header counts as
    // truncated at offset 0.
    Anything::DecodeStatus status = Anything::decodeBounded(nullptr, size, value);
    EXPECT_FALSE(status.ok);
    EXPECT_EQ(status.errorOffset, 0u);
    EXPECT_STREQ(status.reason, "truncated record header");
    EXPECT_TRUE(value->isNull());
  }
}

TEST(BoundedDecoder, LeavesBytesAfterTheRecordToTheCaller) {
  Bytes input = concat({viaBuffer(Anything(4)), viaBuffer(Anything("next"))});
  std::vector<char> memory(input.begin(), input.end());
  Anything value;
  Anything::DecodeStatus first = Anything::decodeBounded(memory.data(), memory.size(), value);
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(first.used, 12u);
  EXPECT_EQ(static_cast<int>(value), 4);
  Anything::DecodeStatus second =
      Anything::decodeBounded(memory.data() + first.used, memory.size() - first.used, value);
  ASSERT_TRUE(second.ok);
  EXPECT_STREQ(static_cast<const char*>(value), "next");
}

TEST(Clone, IsADeepIndependentCopy) {
  for (const Anything& value : sampleValues()) {
    Anything copy = value->clone();
    EXPECT_TRUE(copy == value);
    EXPECT_EQ(viaBuffer(copy), viaBuffer(value));
    // The copy is a separate object, not a second hold on the source.
    EXPECT_NE(copy.get(), value.get());
  }
  Anything source = everyKind();
  Anything copy = source->clone();
  // Each change below is made on the copy alone, and the source must still equal a fresh
  // everyKind().
  copy["list"][0]["inner"] = Anything(2.0);
  copy["string"]->append(Anything("changed"));
  copy["memory"]->append(Anything());
  copy->removeKey("int");
  EXPECT_TRUE(source == everyKind());
  // The lookup finds "list" whatever the case, and its 126-character comment came through the
  // copy.
  EXPECT_STREQ(copy->getComment("LIST"), std::string(126, 'c').c_str());
  // In the map's order, "", "char", "double" and "empty" come before "Empty map", and "int" comes
  // after it. Removing "int" therefore leaves "Empty map" at index 4.
  EXPECT_STREQ(copy->keyAt(4), "Empty map");

  int target = 0;
  Anything constPointer(static_cast<const void*>(&target));
  Anything pointerCopy = constPointer->clone();
  EXPECT_EQ(pointerCopy->asVoidPtr(), &target);
  // The copy is a mutable pointer: its const view is the pointer itself.
  EXPECT_EQ(pointerCopy->asConstVoidPtr(), &target);
}

}  // namespace
