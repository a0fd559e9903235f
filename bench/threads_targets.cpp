// Threads that make values at once, each from its own copy of a document, beside
// nlohmann::json built by the same compiler, on whichever target this is built for:
// scripts/bench.sh runs it on Linux and, built with mingw-w64, on the DLL under Wine.
//
//   bench_threads_targets DOCUMENT [THREADS [fragmented]]
//
// Each of THREADS threads (default 1) reads the document of the JSON corpus, makes its
// own tree, that tree's binary form, nlohmann's tree and its MessagePack bytes. Then, round
// by round and all threads at once, each runs the same operation on its own copy for
// about 60 ms: the memory decoder beside nlohmann::json::from_msgpack, clone beside
// nlohmann's copy constructor, every result dropped at once. A round's time is the
// slowest thread's mean per call; the figure is the best of 7 rounds. "fragmented" first
// leaves the heap as a client that has run a while leaves it (bench_binary's warm-up:
// nlohmann trees decoded and copied, strings of many sizes, a random half of it all
// freed and the rest kept). One document per process, so that each starts from a fresh
// heap.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "BuildConfig.h"
#include "TestFiles.h"
#include "bench/timing.h"
#include "qzutil/Anything.h"
#include "qzutil/Json.h"

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// One thread's copy of the document in every form the operations start from.
struct Document {
  std::vector<char> bytes;  // our binary form
  Anything tree;
  Json json;
  std::vector<std::uint8_t> msgpack;
};

Anything decode(const std::vector<char>& bytes) {
  char* cursor = const_cast<char*>(bytes.data());  // the memory decoder only reads
  return Anything(&cursor, true);
}

void makeDocument(const std::string& text, Document& document) {
  Anything parsed = qzutil::valueFromJson(text);
  int size = 0;
  parsed->binarySize(size);
  document.bytes.resize(static_cast<size_t>(size));
  char* end = document.bytes.data();
  parsed->binaryWrite(end);
  document.tree = decode(document.bytes);
  document.json = Json::parse(text);
  Json::to_msgpack(document.json, document.msgpack);
}

enum Operation { kDecodeOurs, kDecodeNlohmann, kCloneOurs, kCopyNlohmann, kOperationCount };

// Runs `calls` of an operation on its own document; the mean time of one, in ms.
double runOperation(Operation operation, const Document& document, int calls) {
  volatile const void* kept = nullptr;  // each result is looked at, so none is left out
  Clock::time_point start = Clock::now();
  for (int call = 0; call < calls; ++call) {
    switch (operation) {
      case kDecodeOurs: { Anything tree = decode(document.bytes); kept = tree.get(); break; }
      case kDecodeNlohmann: { Json tree = Json::from_msgpack(document.msgpack); kept = &tree; break; }
      case kCloneOurs: { Anything copy = document.tree->clone(); kept = copy.get(); break; }
      case kCopyNlohmann: { Json copy = document.json; kept = &copy; break; }
      case kOperationCount: break;
    }
  }
  (void)kept;
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / calls;
}

// Threads that each keep a document and run what they are given, all at once.
class Workers {
 public:
  Workers(int count, const std::string& text) : means(static_cast<size_t>(count)) {
    for (int i = 0; i < count; ++i) threads.emplace_back([this, i, &text] { work(i, text); });
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return finished == threads.size(); });
  }
  ~Workers() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
      ++generation;
    }
    changed.notify_all();
    for (std::thread& thread : threads) thread.join();
  }

  // The slowest thread's mean time of one call, every thread running `calls` at once.
  double runAtOnce(Operation operation, int calls) {
    std::unique_lock<std::mutex> lock(mutex);
    current = operation;
    currentCalls = calls;
    finished = 0;
    ++generation;
    changed.notify_all();
    changed.wait(lock, [&] { return finished == threads.size(); });
    double slowest = 0;
    for (double mean : means) slowest = std::max(slowest, mean);
    return slowest;
  }

 private:
  void work(int index, const std::string& text) {
    Document document;
    makeDocument(text, document);
    unsigned seen = 0;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      ++finished;
      changed.notify_all();
      changed.wait(lock, [&] { return generation != seen; });
      seen = generation;
      if (stopping) return;
      Operation operation = current;
      int calls = currentCalls;
      lock.unlock();
      double mean = runOperation(operation, document, calls);
      lock.lock();
      means[static_cast<size_t>(index)] = mean;
    }
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::thread> threads;
  std::vector<double> means;
  unsigned generation = 0;
  size_t finished = 0;
  bool stopping = false;
  Operation current = kDecodeOurs;
  int currentCalls = 0;
};

// What the warm-up of "fragmented" leaves alive, to the end of the process.
struct HeapDebris {
  std::vector<Json> trees;
  std::vector<std::string> strings;
};

void fragmentHeap(const Document& document, HeapDebris& debris) {
  std::mt19937 random(22);
  std::uniform_int_distribution<size_t> stringSize(1, 300);
  for (int round = 0; round < 4; ++round) {
    debris.trees.push_back(Json::from_msgpack(document.msgpack));
    debris.trees.push_back(document.json);
    for (int i = 0; i < 50000; ++i) debris.strings.emplace_back(stringSize(random), 'x');
  }
  std::shuffle(debris.trees.begin(), debris.trees.end(), random);
  std::shuffle(debris.strings.begin(), debris.strings.end(), random);
  debris.trees.resize(debris.trees.size() / 2);
  debris.strings.resize(debris.strings.size() / 2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_threads_targets DOCUMENT [THREADS [fragmented]]\n");
    return 2;
  }
  std::string name = argv[1];
  int threadCount = argc > 2 ? std::atoi(argv[2]) : 1;
  bool fragmented = argc > 3 && std::string(argv[3]) == "fragmented";
  if (threadCount < 1) threadCount = 1;
  std::string text = qztest::readFile(std::string(QZUTIL_CORPUS_DIR) + "/" + name + ".json");
  if (text.empty()) {
    std::fprintf(stderr, "bench_threads_targets: cannot read %s.json of the corpus\n", name.c_str());
    return 1;
  }
  Document probe;
  makeDocument(text, probe);
  if (!(decode(probe.bytes) == probe.tree) || !(probe.tree->clone() == probe.tree) ||
      Json::from_msgpack(probe.msgpack) != probe.json) {
    std::fprintf(stderr, "bench_threads_targets: %s does not come back as it was\n", name.c_str());
    return 1;
  }
  HeapDebris debris;
  if (fragmented) fragmentHeap(probe, debris);
  // As many calls per round as fill about 60 ms on one thread.
  int calls[kOperationCount];
  for (int operation = 0; operation < kOperationCount; ++operation) {
    double once = runOperation(static_cast<Operation>(operation), probe, 1);
    calls[operation] = static_cast<int>(60 / (once + 1e-6)) + 1;
  }
  probe = Document();

  Workers workers(threadCount, text);
  double best[kOperationCount];
  for (double& time : best) time = 1e300;
  for (int round = 0; round < 7; ++round) {
    for (int operation = 0; operation < kOperationCount; ++operation) {
      double time = workers.runAtOnce(static_cast<Operation>(operation), calls[operation]);
      best[operation] = std::min(best[operation], time);
    }
  }
  std::printf("%s, %s, %d thread%s, %s heap: ms per call of the slowest thread, best of 7 "
              "rounds; the last column is nlohmann's time / ours\n",
              qzbench::targetName(), name.c_str(), threadCount, threadCount == 1 ? "" : "s",
              fragmented ? "fragmented" : "fresh");
  qzbench::printComparison("memory decode / from_msgpack", best[kDecodeOurs], best[kDecodeNlohmann]);
  qzbench::printComparison("clone / copy", best[kCloneOurs], best[kCopyNlohmann]);
  return 0;
}
