// A sequence of value operations read from the input, applied to a few handles:
// construct, share, subscript, store, append, insert, remove, comments, clone, compare,
// conversions, the text form and the binary form. Sanitizers watch every step. The
// target never lets a value contain itself (that would leak by design); it checks
// that tree walks succeed within Anything::kMaxDepth and throw std::length_error beyond
// it, and that a few properties hold for any value.
#include <cstring>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "FuzzTarget.h"

namespace {

constexpr int kHandles = 4;
// Walks of values whose trees, counting shared parts once per path, exceed this many
// nodes are skipped: sharing makes trees exponential in the number of operations.
constexpr long kMaxWalkedNodes = 2000;

class Input {
 public:
  Input(const uint8_t* data, size_t size) : at_(data), end_(data + size) {}
  bool empty() const { return at_ == end_; }
  uint8_t byte() { return at_ < end_ ? *at_++ : 0; }
  int32_t word() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | byte();
    return static_cast<int32_t>(value);
  }
  int handle() { return byte() % kHandles; }
  // Mostly valid positions, some past the end, a few negative.
  int index() { return static_cast<int>(byte() % 40) - 4; }
  // Up to 31 bytes.
  std::string bytes() {
    size_t length = byte() % 32;
    std::string result;
    while (result.size() < length && !empty()) result.push_back(static_cast<char>(byte()));
    return result;
  }
  // Up to 31 bytes, cut at a zero byte.
  std::string text() {
    std::string result = bytes();
    return result.substr(0, std::strlen(result.c_str()));
  }

 private:
  const uint8_t* at_;
  const uint8_t* end_;
};

bool isContainer(const Anything& value) {
  int type = value->getType();
  return type == Anything::ANY_SEQUENCE || type == Anything::ANY_MAP;
}

// Node count of the tree (each shared part counted once per path, capped) and the
// number of containers on the longest path: what a tree walk visits and how deep the
// nesting guard goes.
struct Shape {
  long nodes;
  int depth;
};

class ShapeMeter {
 public:
  Shape of(const Anything& value) {
    if (!isContainer(value)) return Shape{1, 0};
    auto known = shapes_.find(value.get());
    if (known != shapes_.end()) return known->second;
    Shape shape{1, 1};
    for (int i = 0; i < value->getSize(); ++i) {
      Shape element = of(value->byIndex(i));
      shape.nodes = std::min(shape.nodes + element.nodes, kMaxWalkedNodes + 1);
      shape.depth = std::max(shape.depth, element.depth + 1);
    }
    shapes_.emplace(value.get(), shape);
    return shape;
  }

 private:
  std::unordered_map<const void*, Shape> shapes_;
};

// Whether `container` can be reached from `from` (is it, or lies inside it).
bool reaches(const Anything& from, const refc_Anything* container) {
  std::vector<Anything> pending{from};
  std::unordered_set<const void*> seen;
  while (!pending.empty()) {
    Anything value = pending.back();
    pending.pop_back();
    if (value.get() == container) return true;
    if (!isContainer(value) || !seen.insert(value.get()).second) continue;
    for (int i = 0; i < value->getSize(); ++i) pending.push_back(value->byIndex(i));
  }
  return false;
}

// Runs a walk of `value` if it is small enough, and checks that it throws
// std::length_error exactly when the value nests deeper than the limit. A walk that
// may stop early (equality) need not reach the deep part. Returns whether it completed.
template <class Walk>
bool walk(const Anything& value, bool mayStopEarly, Walk run) {
  Shape shape = ShapeMeter().of(value);
  if (shape.nodes > kMaxWalkedNodes) return false;
  bool tooDeep = shape.depth > Anything::kMaxDepth;
  try {
    run();
  } catch (const std::length_error&) {
    QZUTIL_FUZZ_CHECK(tooDeep);
    return false;
  }
  QZUTIL_FUZZ_CHECK(!tooDeep || mayStopEarly);
  return true;
}

// The value to store into `container`: itself, or a deep copy when it holds the
// container already, so that no value ever contains itself.
bool storable(const Anything& value, const refc_Anything* container, Anything& result) {
  if (!reaches(value, container)) {
    result = value;
    return true;
  }
  return walk(value, false, [&] { result = value->clone(); });
}

Anything makeScalar(Input& input) {
  switch (input.byte() % 8) {
    case 0: return Anything();
    case 1: return Anything(static_cast<char>(input.byte()));
    case 2: return Anything(static_cast<int>(input.word()));
    case 3: return Anything(static_cast<short>(input.word()));
    case 4: {
      int32_t bits = input.word();
      float number;
      std::memcpy(&number, &bits, sizeof number);
      return Anything(number);
    }
    case 5: return Anything(static_cast<double>(input.word()) / 7.0);
    case 6: return Anything(reinterpret_cast<void*>(static_cast<intptr_t>(input.word())));
    default: return Anything(reinterpret_cast<const void*>(static_cast<intptr_t>(input.word())));
  }
}

void exerciseConversions(const Anything& value, Input& input) {
  const iface_Anything& object = *value.operator->();
  (void)object.asBool();
  (void)object.asInt();
  (void)object.asShort();
  (void)object.asFloat();
  (void)object.asDouble();
  (void)object.asVoidPtr();
  (void)object.asConstVoidPtr();
  (void)object.asCharPtr();
  QZUTIL_FUZZ_CHECK(object.asString() != nullptr);
  (void)std::strlen(object.asString());
  QZUTIL_FUZZ_CHECK(object.isNull() == (object.getType() == Anything::ANY_NULL));
  QZUTIL_FUZZ_CHECK(object.isNotNull() == (object.getType() != Anything::ANY_NULL));
  QZUTIL_FUZZ_CHECK(object.getSize() >= 0);
  (void)std::strlen(object.keyAt(input.index()));
}

class Interpreter {
 public:
  explicit Interpreter(Input& input) : input_(input) {}

  void step() {
    int a = input_.handle();
    int b = input_.handle();
    switch (input_.byte() % 19) {
      case 0: handles_[a] = makeScalar(input_); break;
      case 1: handles_[a] = Anything(input_.text().c_str()); break;
      case 2: {
        std::string bytes = input_.bytes();
        handles_[a] = Anything(&bytes[0], static_cast<int>(bytes.size()));
        break;
      }
      case 3:
        handles_[a] =
            input_.byte() % 2 ? Anything(AnySequence(input_.index())) : Anything(AnyMap());
        break;
      case 4: handles_[a] = handles_[b]; break;
      case 5: takeElement(handles_[a][input_.index()], b); break;
      case 6: takeElement(handles_[a][input_.text().c_str()], b); break;
      case 7: storeElement(handles_[a][input_.index()], a, b); break;
      case 8: storeElement(handles_[a][input_.text().c_str()], a, b); break;
      case 9: append(a, b); break;
      case 10: insert(a, b); break;
      case 11: remove(a); break;
      case 12: comment(a); break;
      case 13: walk(handles_[b], false, [&] { handles_[a] = handles_[b]->clone(); }); break;
      case 14: compare(a, b); break;
      case 15: walk(handles_[a], false, [&] { qzutil_fuzz::checkTextForm(handles_[a]); }); break;
      case 16: walk(handles_[a], false, [&] { binaryRoundTrip(handles_[a]); }); break;
      case 17: exerciseConversions(handles_[a], input_); break;
      default: {
        AnySequence wrapper;
        wrapper->append(handles_[a]);
        handles_[a] = wrapper;
        break;
      }
    }
  }

 private:
  void takeElement(const Anything& element, int into) {
    // Never hold the process-wide invalid value: changing it would outlive the input.
    if (&element != &invalidAnything) handles_[into] = element;
  }

  void storeElement(Anything& element, int container, int source) {
    if (&element == &invalidAnything) return;
    Anything value;
    if (storable(handles_[source], handles_[container].get(), value)) element = value;
  }

  void append(int a, int b) {
    Anything value;
    if (!storable(handles_[b], handles_[a].get(), value)) return;
    bool isSequence = handles_[a]->getType() == Anything::ANY_SEQUENCE;
    int before = handles_[a]->getSize();
    handles_[a]->append(value);
    if (isSequence) {
      QZUTIL_FUZZ_CHECK(handles_[a]->getSize() == before + 1);
      QZUTIL_FUZZ_CHECK(handles_[a]->byIndex(before).get() == value.get());
    }
  }

  void insert(int a, int b) {
    Anything value;
    if (!storable(handles_[b], handles_[a].get(), value)) return;
    int index = input_.index();
    bool fits = handles_[a]->getType() == Anything::ANY_SEQUENCE && index >= 0 &&
                index <= handles_[a]->getSize();
    int before = handles_[a]->getSize();
    handles_[a]->insertAt(index, value);
    if (fits) {
      QZUTIL_FUZZ_CHECK(handles_[a]->getSize() == before + 1);
      QZUTIL_FUZZ_CHECK(handles_[a]->byIndex(index).get() == value.get());
    }
  }

  void remove(int a) {
    Anything& value = handles_[a];
    int before = value->getSize();
    bool holdsEntries = isContainer(value);
    if (input_.byte() % 2) {
      int index = input_.index();
      value->removeAt(index);
      // A map treats positions below 0 as its first entry.
      bool removes = holdsEntries && before > 0 && index < before &&
                     (index >= 0 || value->getType() == Anything::ANY_MAP);
      QZUTIL_FUZZ_CHECK(value->getSize() == before - (removes ? 1 : 0));
    } else {
      value->removeKey(input_.text().c_str());
      QZUTIL_FUZZ_CHECK(value->getSize() <= before);
    }
  }

  void comment(int a) {
    std::string key = input_.text();
    std::string text = input_.text();
    Anything& value = handles_[a];
    value->setComment(key.c_str(), text.c_str());
    if (value->getType() == Anything::ANY_MAP) {
      QZUTIL_FUZZ_CHECK(text == value->getComment(key.c_str()));
    }
  }

  void compare(int a, int b) {
    const Anything& left = handles_[a];
    const Anything& right = handles_[b];
    bool equal = false;
    if (!walk(left, true, [&] { equal = left == right; })) return;
    bool unequal = !equal;
    walk(left, true, [&] { unequal = left != right; });
    QZUTIL_FUZZ_CHECK(unequal == !equal);
    // A deep copy compares to its source as the source compares to itself.
    Anything copy;
    bool reflexive = false;
    if (walk(left, false, [&] { copy = left->clone(); }) &&
        walk(left, true, [&] { reflexive = left == left; })) {
      walk(left, true, [&] { QZUTIL_FUZZ_CHECK((left == copy) == reflexive); });
    }
  }

  void binaryRoundTrip(const Anything& value) {
    std::string bytes = qzutil_fuzz::writtenBytes(value);
    QZUTIL_FUZZ_CHECK(qzutil_fuzz::printedBytes(value) == bytes);
    Anything decoded;
    Anything::DecodeStatus status = Anything::decodeBounded(bytes.data(), bytes.size(), decoded);
    QZUTIL_FUZZ_CHECK(status.ok && status.used == bytes.size());
    QZUTIL_FUZZ_CHECK(qzutil_fuzz::writtenBytes(decoded) == bytes);
  }

  Input& input_;
  Anything handles_[kHandles];
};

}  // namespace

QZUTIL_FUZZ_TARGET(value_operations) {
  Input input(data, size);
  Interpreter interpreter(input);
  while (!input.empty()) interpreter.step();
}
