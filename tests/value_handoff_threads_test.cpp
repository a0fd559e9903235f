// Values made on one thread and dropped on another, as a program hands work from
// producers to consumers: the objects of every tree go back to memory of the thread that
// drops them, many times over, while the producers keep making new ones. Each consumer
// checks every tree against one it makes itself, so that an object handed out twice, or
// reused while still in use, shows as a difference. Built again under ThreadSanitizer
// (the tsan preset).
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qzutil/Anything.h"

namespace {

constexpr int kPairs = 3;  // producer and consumer threads each
#ifdef _WIN32
constexpr int kTreesPerProducer = 300;  // thread switches are slow under Wine
#else
constexpr int kTreesPerProducer = 2000;
#endif

// A tree that depends on `seed`: objects of many sizes (scalars, short and long strings,
// sequences and maps of several lengths).
Anything makeTree(int seed) {
  Anything tree;
  tree["seed"] = Anything(seed);
  tree["half"] = Anything(seed * 0.5);
  tree["name"] = Anything(std::string(static_cast<size_t>(seed % 200), 'n'));
  for (int i = 0; i < seed % 40; ++i) {
    tree["list"][i] = Anything(i);
    tree["maps"][i]["key" + std::to_string(i)] = Anything(std::to_string(seed + i));
  }
  return tree;
}

// Trees on their way from the producers to the consumers; the null value ends a
// consumer.
class Handoff {
 public:
  void put(Anything tree) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      trees.push_back(std::move(tree));
    }
    ready.notify_one();
  }
  Anything take() {
    std::unique_lock<std::mutex> lock(mutex);
    ready.wait(lock, [this] { return !trees.empty(); });
    Anything tree = std::move(trees.front());
    trees.pop_front();
    return tree;
  }

 private:
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<Anything> trees;
};

TEST(ValuesAcrossThreads, MadeOnOneThreadAndDroppedOnAnother) {
  Handoff handoff;
  std::vector<int> wrong(kPairs, 0);
  std::vector<int> received(kPairs, 0);
  std::vector<std::thread> consumers;
  for (int c = 0; c < kPairs; ++c) {
    consumers.emplace_back([&, c] {
      for (Anything tree = handoff.take(); !tree->isNull(); tree = handoff.take()) {
        int seed = tree["seed"]->asInt();
        if (!(tree == makeTree(seed))) ++wrong[static_cast<size_t>(c)];
        ++received[static_cast<size_t>(c)];
      }  // each tree is dropped here, on the consumer's thread
    });
  }
  std::vector<std::thread> producers;
  for (int p = 0; p < kPairs; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kTreesPerProducer; ++i) handoff.put(makeTree(p * kTreesPerProducer + i));
    });
  }
  for (std::thread& producer : producers) producer.join();
  for (int c = 0; c < kPairs; ++c) handoff.put(Anything());
  for (std::thread& consumer : consumers) consumer.join();

  int total = 0;
  for (int c = 0; c < kPairs; ++c) {
    EXPECT_EQ(wrong[static_cast<size_t>(c)], 0) << "consumer " << c;
    total += received[static_cast<size_t>(c)];
  }
  EXPECT_EQ(total, kPairs * kTreesPerProducer);
}

}  // namespace
