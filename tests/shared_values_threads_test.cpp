// One value shared by many threads, as std::shared_ptr is shared: every thread copies,
// walks, reads, compares, prints, encodes and drops handles to the same tree at once,
// and the last handle to go, on whichever thread, takes the tree down. Built again
// under ThreadSanitizer (the tsan preset), which sees any unsynchronised hold count.
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qzutil/Anything.h"
#include "qzutil/Iteration.h"

namespace {

constexpr int kThreads = 8;
#ifdef _WIN32
constexpr int kRounds = 60;  // thread switches are slow under Wine
#else
constexpr int kRounds = 200;
#endif

// {name: "tree", sizes: [0 .. 19 as ints], points: [{x: 0.5, y: "0"} ..], nested:
// {inner: {leaf: 7}}} with a comment on "name".
Anything makeTree() {
  Anything tree;
  tree["name"] = Anything("tree");
  tree->setComment("name", "shared by every thread");
  for (int i = 0; i < 20; ++i) tree["sizes"][i] = Anything(i);
  for (int i = 0; i < 10; ++i) {
    Anything& point = tree["points"][i];
    point["x"] = Anything(i + 0.5);
    point["y"] = Anything(std::to_string(i));
  }
  tree["nested"]["inner"]["leaf"] = Anything(7);
  return tree;
}

std::string textFormOf(const Anything& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

std::vector<char> encodingOf(const Anything& value) {
  int size = 0;
  value->binarySize(size);
  std::vector<char> bytes(static_cast<size_t>(size));
  char* cursor = bytes.data();
  value->binaryWrite(cursor);
  return bytes;
}

// Lets `count` threads go on only once all of them have arrived.
class StartingLine {
 public:
  explicit StartingLine(int count) : waiting(count) {}
  void arriveAndWait() {
    waiting.fetch_sub(1);
    while (waiting.load() > 0) std::this_thread::yield();
  }

 private:
  std::atomic<int> waiting;
};

// One thread's work on its own handle to the shared tree; returns how many results
// were not what the unshared tree gave.
int readSharedTree(Anything tree, const Anything& reference, const std::string& expectedText,
                   const std::vector<char>& expectedBytes, StartingLine& start) {
  int wrong = 0;
  start.arriveAndWait();
  for (int round = 0; round < kRounds; ++round) {
    Anything copy = tree;  // copies and drops of handles to one value, on every thread
    std::vector<Anything> kept;
    int sum = 0;
    for (auto entry : qzutil::entriesOf(copy)) {
      kept.push_back(entry.value);
      for (const Anything& element : qzutil::elementsOf(entry.value)) {
        kept.push_back(element);
        if (element.isNumber()) sum += *element.toInt();
      }
    }
    if (sum != 190 || kept.size() != 34) ++wrong;
    const Anything& readOnly = copy;
    const Anything* leaf = readOnly.find("nested");
    if (!leaf || leaf->get("inner").get("LEAF").toInt() != 7) ++wrong;
    if (readOnly.get("points").get(3).get("y").toString() != "3") ++wrong;
    if (readOnly["sizes"][19].toInt() != 19) ++wrong;  // finds; creates nothing
    if (!(copy == reference)) ++wrong;
    if (round % 8 == 0) {
      if (textFormOf(copy) != expectedText) ++wrong;
      if (encodingOf(copy) != expectedBytes) ++wrong;
      Anything decoded;
      if (!Anything::decodeBounded(expectedBytes.data(), expectedBytes.size(), decoded).ok ||
          !(decoded == copy)) {
        ++wrong;
      }
      if (!(copy->clone() == tree)) ++wrong;
    }
    // A failed lookup hands out invalidAnything, which every thread copies.
    Anything missing = copy->byKey("sizes")->byIndex(-1);
    if (missing.get() != invalidAnything.get()) ++wrong;
  }
  return wrong;  // the thread's handle goes here; the last one takes the tree down
}

TEST(ThreadsSharingOneValue, CopyWalkReadCompareEncodeAndDropItAtOnce) {
  const Anything reference = makeTree();
  const std::string expectedText = textFormOf(reference);
  const std::vector<char> expectedBytes = encodingOf(reference);
  const int invalidHolds = invalidAnything.get()->holdCount();

  Anything tree = makeTree();
  StartingLine start(kThreads + 1);
  std::vector<int> wrong(kThreads, -1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t, handle = tree] {
      wrong[static_cast<size_t>(t)] =
          readSharedTree(handle, reference, expectedText, expectedBytes, start);
    });
  }
  start.arriveAndWait();
  tree = Anything();  // the threads' handles are the last ones
  for (std::thread& thread : threads) thread.join();

  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[static_cast<size_t>(t)], 0) << "thread " << t;
  // Every hold the threads took on the invalid value was given back.
  EXPECT_EQ(invalidAnything.get()->holdCount(), invalidHolds);
  EXPECT_STREQ(static_cast<const char*>(invalidAnything), "This is THE invalid Anything()!");
}

}  // namespace
