// Values made on one thread and dropped on another, as a program hands work from
// producers to consumers: the objects of every tree go back to memory of the thread that
// drops them, many times over, while the producers keep making new ones. Each consumer
// checks every tree against one it makes itself, so that an object handed out twice, or
// reused while still in use, shows as a difference. Built again under ThreadSanitizer
// (the tsan preset).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "qzutil/Anything.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <unistd.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define QZUTIL_TEST_ADDRESS_SANITIZED
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QZUTIL_TEST_ADDRESS_SANITIZED
#endif
#endif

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

// kPairs threads that take trees from a handoff until each takes the null value, check
// each against the tree made again from its seed, and drop it on their own thread.
class Consumers {
 public:
  explicit Consumers(Handoff& handoff) : handoff(handoff) {
    for (int c = 0; c < kPairs; ++c) {
      threads.emplace_back([this, c] {
        for (Anything tree = this->handoff.take(); !tree->isNull(); tree = this->handoff.take()) {
          if (!(tree == makeTree(tree["seed"]->asInt()))) ++wrong[c];
          ++received[c];
        }  // each tree is dropped here, on the consumer's thread
      });
    }
  }
  // Ends the consumers, expects every tree they took to be right, and returns how many
  // they took.
  int finish() {
    for (int c = 0; c < kPairs; ++c) handoff.put(Anything());
    for (std::thread& thread : threads) thread.join();
    int total = 0;
    for (int c = 0; c < kPairs; ++c) {
      EXPECT_EQ(wrong[c], 0) << "consumer " << c;
      total += received[c];
    }
    return total;
  }

 private:
  Handoff& handoff;
  int wrong[kPairs] = {};
  int received[kPairs] = {};
  std::vector<std::thread> threads;
};

TEST(ValuesAcrossThreads, MadeOnOneThreadAndDroppedOnAnother) {
  Handoff handoff;
  Consumers consumers(handoff);
  std::vector<std::thread> producers;
  for (int p = 0; p < kPairs; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kTreesPerProducer; ++i) handoff.put(makeTree(p * kTreesPerProducer + i));
    });
  }
  for (std::thread& producer : producers) producer.join();
  EXPECT_EQ(consumers.finish(), kPairs * kTreesPerProducer);
}

// A tree that the system drops when the calling thread ends, after the library has
// given the thread's cache back (its own call at thread exit was registered first, when
// the process made its first value, and the system makes these calls in that order: a
// fiber-local storage callback on Windows, a POSIX thread key's destructor elsewhere).
// The C runtime's thread_local objects are no way to test this: mingw-w64's runtime frees
// their storage before it runs their destructors.
#ifdef _WIN32
void WINAPI dropTree(void* tree) { delete static_cast<Anything*>(tree); }
void dropAtThreadExit(Anything tree) {
  static const DWORD slot = FlsAlloc(dropTree);
  FlsSetValue(slot, new Anything(std::move(tree)));
}
#else
void dropTree(void* tree) { delete static_cast<Anything*>(tree); }
void dropAtThreadExit(Anything tree) {
  static const pthread_key_t key = [] {
    pthread_key_t made;
    pthread_key_create(&made, dropTree);
    return made;
  }();
  pthread_setspecific(key, new Anything(std::move(tree)));
}
#endif

// Short-lived threads that make trees and end while the consumers still drop what they
// made: each thread's cache goes back to the pages when it ends, also while objects
// from it are being freed on other threads, and a tree that each thread leaves behind is
// dropped after that, on the ending thread.
TEST(ValuesAcrossThreads, ThreadsThatEndWhileOthersStillDropWhatTheyMade) {
#ifdef _WIN32
  constexpr int kWaves = 15;  // thread starts are slow under Wine
#else
  constexpr int kWaves = 60;
#endif
  constexpr int kProducersPerWave = 4;
  constexpr int kTreesPerProducer = 25;
  Handoff handoff;
  Consumers consumers(handoff);
  std::atomic<int> keptWrong{0};
  for (int wave = 0; wave < kWaves; ++wave) {
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducersPerWave; ++p) {
      int first = (wave * kProducersPerWave + p) * kTreesPerProducer;
      producers.emplace_back([&handoff, &keptWrong, first] {
        Anything keptToTheEnd = makeTree(first);
        for (int i = 0; i < kTreesPerProducer; ++i) handoff.put(makeTree(first + i));
        if (!(keptToTheEnd == makeTree(first))) ++keptWrong;
        dropAtThreadExit(std::move(keptToTheEnd));
      });
    }
    // The next wave starts while the consumers still drop this one's trees.
    for (std::thread& producer : producers) producer.join();
  }
  EXPECT_EQ(consumers.finish(), kWaves * kProducersPerWave * kTreesPerProducer);
  EXPECT_EQ(keptWrong.load(), 0);
}

#ifndef _WIN32
// A server that forks while its other threads make and drop values: each child makes and
// checks values of every size at once, which needs the pages that another thread of the
// parent may have been taking objects from, or giving back, at the instant of the fork.
TEST(ValuesAcrossThreads, AChildForkedWhileOtherThreadsMakeValuesMakesValuesAtOnce) {
#ifdef QZUTIL_TEST_ADDRESS_SANITIZED
  // The children also take strings and arrays from malloc, which AddressSanitizer of
  // clang 14 replaces with an allocator that does not guard its own locks around fork.
  GTEST_SKIP() << "AddressSanitizer's allocator may be locked in a forked child";
#endif
  constexpr int kForks = 30;
  std::atomic<bool> stop{false};
  std::vector<std::thread> busy;
  for (int t = 0; t < kPairs; ++t) {
    busy.emplace_back([t, &stop] {
      // Batches of trees larger than what a thread keeps of freed memory, so that the
      // threads take objects from the pages and give them back all the time.
      std::vector<Anything> batch;
      for (int i = 0; !stop.load(); ++i) {
        batch.push_back(makeTree(t * 100 + i % 100));
        if (batch.size() == 100) batch.clear();
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  int failed = 0;
  for (int i = 0; i < kForks && failed < 3; ++i) {
    pid_t pid = fork();
    if (pid == 0) {
      for (int seed = 0; seed < 200; ++seed) {
        if (!(makeTree(seed) == makeTree(seed))) _exit(1);
      }
      _exit(0);
    }
    if (pid < 0 || !qztest::forkedChildEndsWell(pid)) ++failed;
    std::this_thread::sleep_for(std::chrono::microseconds(300 * (i % 7)));
  }
  stop = true;
  for (std::thread& thread : busy) thread.join();
  EXPECT_EQ(failed, 0) << "children that hung or failed";
}
#endif

}  // namespace
